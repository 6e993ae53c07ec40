#include "core/single_instance.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

namespace ovrana::single_instance {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t MAX_LINE = 256;
constexpr int TALK_TIMEOUT_S = 5;

// A stable name for the app root: FNV-1a of its absolute path.
std::string root_key(const fs::path& app_root) {
  std::error_code ec;
  fs::path absolute = fs::weakly_canonical(app_root, ec);
  if (ec) absolute = fs::absolute(app_root);
  std::uint64_t hash = 1469598103934665603ull;
  for (const unsigned char c : absolute.string()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

fs::path lock_path(const fs::path& app_root) { return instance_dir() / ("instance-" + root_key(app_root) + ".lock"); }
fs::path socket_path(const fs::path& app_root) { return instance_dir() / ("instance-" + root_key(app_root) + ".sock"); }

bool fill_address(const fs::path& path, sockaddr_un& address) {
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  if (path.string().size() >= sizeof address.sun_path) return false;
  std::strcpy(address.sun_path, path.c_str());
  return true;
}

void set_timeouts(int fd) {
  const timeval limit{TALK_TIMEOUT_S, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

std::string read_line(int fd) {
  std::string line;
  char c;
  while (line.size() < MAX_LINE && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
  return line;
}

bool write_all(int fd, const std::string& text) {
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::send(fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Another user could have made the folder first: it must be ours, and then only ours.
bool make_private_folder(const fs::path& folder) {
  ::mkdir(folder.c_str(), 0700);
  struct stat st {};
  if (::lstat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) return false;
  return (st.st_mode & 077) == 0 || ::chmod(folder.c_str(), 0700) == 0;
}

}  // namespace

fs::path instance_dir() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime && *runtime) return fs::path(runtime) / "ovranacode";
  return fs::path("/tmp") / ("ovranacode-" + std::to_string(::getuid()));
}

Result<std::unique_ptr<InstanceLock>> InstanceLock::acquire(const fs::path& app_root) {
  const fs::path folder = instance_dir();
  if (!make_private_folder(folder)) return {.error = folder.string() + " is not a private folder of this user"};
  // Close-on-exec: a tool's child process must not keep the lock after we end.
  const int lock_fd = ::open(lock_path(app_root).c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0) return {.error = "cannot open " + lock_path(app_root).string() + ": " + std::strerror(errno)};
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    ::close(lock_fd);
    if (code == EWOULDBLOCK) return {};
    return {.error = "cannot lock " + lock_path(app_root).string() + ": " + std::strerror(code)};
  }
  // Holding the lock, a socket file left by an ended process is ours to replace.
  const fs::path path = socket_path(app_root);
  ::unlink(path.c_str());
  sockaddr_un address;
  const int listen_fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd < 0 || !fill_address(path, address) ||
      ::bind(listen_fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listen_fd, 4) != 0) {
    // The lock alone still keeps a second instance out; it only cannot be asked.
    if (listen_fd >= 0) ::close(listen_fd);
    return {.value = std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, -1))};
  }
  return {.value = std::unique_ptr<InstanceLock>(new InstanceLock(lock_fd, listen_fd))};
}

InstanceLock::~InstanceLock() {
  // A shut-down listening socket makes the blocked accept return.
  if (listen_fd_.valid()) ::shutdown(listen_fd_.get(), SHUT_RDWR);
  if (answering_.joinable()) answering_.join();
}

void InstanceLock::serve(std::function<std::string(const std::string& request)> answer) {
  if (!listen_fd_.valid() || answering_.joinable()) return;
  // Started before the entry routine takes SIGINT and SIGTERM with sigwait: the
  // thread must not inherit them open, or a stop signal could end the process here.
  sigset_t stop_signals, previous;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, &previous);
  answering_ = std::thread([fd = listen_fd_.get(), answer = std::move(answer)] {
    for (;;) {
      const int peer = ::accept4(fd, nullptr, nullptr, SOCK_CLOEXEC);
      if (peer < 0) {
        if (errno == EINTR || errno == ECONNABORTED) continue;
        return;
      }
      // Only this user's own processes may ask.
      ucred cred{};
      socklen_t size = sizeof cred;
      if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &cred, &size) == 0 && cred.uid == ::getuid()) {
        set_timeouts(peer);
        write_all(peer, answer(read_line(peer)) + "\n");
      }
      ::close(peer);
    }
  });
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
}

Result<std::string> ask_running(const fs::path& app_root, const std::string& request) {
  sockaddr_un address;
  if (!fill_address(socket_path(app_root), address)) return {.error = "the socket path is too long"};
  UniqueFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return {.error = std::string("socket: ") + std::strerror(errno)};
  set_timeouts(fd.get());
  if (::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return {.error = std::string("connect: ") + std::strerror(errno)};
  if (!write_all(fd.get(), request + "\n")) return {.error = "the request could not be sent"};
  std::string answer = read_line(fd.get());
  if (answer.empty()) return {.error = "no answer"};
  return {.value = std::move(answer)};
}

}  // namespace ovrana::single_instance
