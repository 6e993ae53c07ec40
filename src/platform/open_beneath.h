#pragma once
// Opening a path below a folder in one step, so that a link or ".." swapped in
// after the path was checked cannot lead out of the folder.
#include <filesystem>

namespace ovrana::open_beneath {

// Opens `relative` below the folder `folder_fd` with `flags` (O_CLOEXEC added);
// an empty path or "." opens the folder itself. Links are followed only while
// they stay below the folder. The descriptor, or minus the error number: EXDEV
// for a step that would leave the folder.
int open(int folder_fd, const std::filesystem::path& relative, int flags);

}  // namespace ovrana::open_beneath
