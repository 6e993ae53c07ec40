#pragma once
// Reading a file the user or another program may have put anything in place
// of: a FIFO, a device or a folder is refused at once instead of blocking.
#include "platform/result.h"

#include <filesystem>
#include <string>

namespace ovrana::regular_file {

// The whole content of `path` (links followed) when it is a regular file of at
// most `max_bytes`. No value and an empty error: there is no such file; any
// other failure says why, in words that fit after "because ".
Result<std::string> read(const std::filesystem::path& path, size_t max_bytes);

}  // namespace ovrana::regular_file
