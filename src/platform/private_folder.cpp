#include "platform/private_folder.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>

namespace ovrana::private_folder {

int make(const std::filesystem::path& path) {
  std::error_code ec;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ec);
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) return errno;
  // Through a descriptor of the folder itself, so a link put in its place is not followed.
  UniqueFd folder(::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) return errno;
  return ::fchmod(folder.get(), 0700) == 0 ? 0 : errno;
}

}  // namespace ovrana::private_folder
