#pragma once
// A folder only its owner may enter, for data such as a web session's cookies.
#include <filesystem>

namespace ovrana::private_folder {

// Creates `path` (and missing parents) with mode 0700, or narrows an existing
// folder of ours to 0700. 0, or the error number.
int make(const std::filesystem::path& path);

}  // namespace ovrana::private_folder
