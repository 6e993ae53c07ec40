#pragma once
// Replacing a file's whole content so that a reader, or the file after a crash,
// holds either the old content or the new one, never part of either.
#include "platform/result.h"

#include <sys/types.h>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace ovrana::atomic_file {

enum class Replace {
  overwrite,  // the new file takes the old one's place
  keep_old,   // an existing file stays as it is (EEXIST)
};

// Writes `bytes` to a temporary file beside `name` in the folder `folder_fd`,
// flushes it to disk and renames it over `name`. The new file gets `mode`, or,
// without one, the old file's permission bits (0666 less the umask for a new
// file). A failure carries the system's error number; the old file is then
// untouched and no temporary file is left.
Status replace_at(int folder_fd, const std::string& name, std::string_view bytes, std::optional<mode_t> mode,
                  Replace replace = Replace::overwrite);
// The same for a path; its folder must exist.
Status replace(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode,
               Replace replace = Replace::overwrite);

}  // namespace ovrana::atomic_file
