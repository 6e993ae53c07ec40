#include "platform/atomic_file.h"

#include "platform/secrets.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace ovrana::atomic_file {

namespace {

int write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return errno;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  return 0;
}

struct CreationMode {
  mode_t bits = 0;
  // Whether the bits must be set past the umask.
  bool exact = true;
  // The error number when the old file could not be looked at.
  int error = 0;
};

// `mode` or the old file's bits exactly; 0666 less the umask for a new file.
CreationMode creation_mode(int folder_fd, const std::string& name, std::optional<mode_t> mode) {
  if (mode) return {.bits = *mode};
  struct stat old;
  if (::fstatat(folder_fd, name.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0) return {.bits = old.st_mode & 07777};
  if (errno != ENOENT) return {.error = errno};
  return {.bits = 0666, .exact = false};
}

// ".<name>.<16 random hex digits>.tmp"; O_EXCL keeps it from taking over a file already there.
std::string temporary_name(const std::string& name) { return "." + name + "." + secrets::random_hex(8) + ".tmp"; }

}  // namespace

Status replace_at(int folder_fd, const std::string& name, std::string_view bytes, std::optional<mode_t> mode,
                  Replace replace) {
  const CreationMode new_mode = creation_mode(folder_fd, name, mode);
  if (new_mode.error) return Status::system_failure(new_mode.error);
  const std::string temp = temporary_name(name);
  const int flags = O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW;
  UniqueFd file(::openat(folder_fd, temp.c_str(), flags, new_mode.bits & 0777));
  if (!file.valid()) return Status::system_failure(errno);
  int error = write_all(file.get(), bytes);
  if (!error && new_mode.exact && ::fchmod(file.get(), new_mode.bits) != 0) error = errno;
  if (!error && ::fsync(file.get()) != 0) error = errno;
  if (!error && file.close() != 0) error = errno;
  if (!error) {
    const unsigned flags = replace == Replace::keep_old ? RENAME_NOREPLACE : 0;
    if (::renameat2(folder_fd, temp.c_str(), folder_fd, name.c_str(), flags) != 0) error = errno;
  }
  if (error) {
    ::unlinkat(folder_fd, temp.c_str(), 0);
    return Status::system_failure(error);
  }
  // The rename itself reaches the disk with the folder.
  ::fsync(folder_fd);
  return {};
}

Status replace(const std::filesystem::path& path, std::string_view bytes, std::optional<mode_t> mode, Replace replace) {
  const std::filesystem::path folder = path.has_parent_path() ? path.parent_path() : ".";
  UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return Status::system_failure(errno);
  return replace_at(folder_fd.get(), path.filename().string(), bytes, mode, replace);
}

}  // namespace ovrana::atomic_file
