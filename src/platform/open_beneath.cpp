#include "platform/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>

namespace ovrana::open_beneath {

int open(int folder_fd, const std::filesystem::path& relative, int flags) {
  open_how how{};
  how.flags = static_cast<unsigned long long>(flags | O_CLOEXEC);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  const char* path = relative.empty() ? "." : relative.c_str();
  long fd;
  // EAGAIN: a rename elsewhere raced the walk; a few tries, not a loop a renamer can hold.
  int tries = 0;
  do {
    fd = ::syscall(SYS_openat2, folder_fd, path, &how, sizeof how);
  } while (fd < 0 && (errno == EINTR || errno == EAGAIN) && ++tries < 16);
  return fd < 0 ? -errno : static_cast<int>(fd);
}

}  // namespace ovrana::open_beneath
