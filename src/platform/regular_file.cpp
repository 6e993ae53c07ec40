#include "platform/regular_file.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace ovrana::regular_file {

namespace {

std::string kind_of(mode_t mode) {
  if (S_ISDIR(mode)) return "a folder";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  if (S_ISSOCK(mode)) return "a socket";
  return "not a regular file";
}

}  // namespace

Result<std::string> read(const std::filesystem::path& path, size_t max_bytes) {
  // Without O_NONBLOCK the open of a FIFO waits for a writer that may never come.
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!file.valid()) {
    // ENOTDIR: a part of the path is a plain file, so there is no such file either.
    if (errno == ENOENT || errno == ENOTDIR) return {};
    return {.error = std::string("it cannot be opened: ") + std::strerror(errno)};
  }
  struct stat st;
  if (::fstat(file.get(), &st) != 0) return {.error = std::string("it cannot be read: ") + std::strerror(errno)};
  if (!S_ISREG(st.st_mode)) return {.error = "it is " + kind_of(st.st_mode) + ", not a regular file"};
  if (static_cast<unsigned long long>(st.st_size) > max_bytes) {
    return {.error = "it holds more than " + std::to_string(max_bytes) + " bytes"};
  }
  std::string bytes;
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(file.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return {.error = std::string("it cannot be read: ") + std::strerror(errno)};
    if (n == 0) break;
    if (bytes.size() + static_cast<size_t>(n) > max_bytes) {
      return {.error = "it holds more than " + std::to_string(max_bytes) + " bytes"};
    }
    bytes.append(buffer, static_cast<size_t>(n));
  }
  return {.value = std::move(bytes)};
}

}  // namespace ovrana::regular_file
