/*
 * Finds a `chromium` executable on PATH and runs it headless in a process group of its own, with a
 * throwaway profile folder and two socket pairs whose far ends become the browser's descriptors 3
 * and 4. The constructor creates the folder and the sockets, then spawns. Only after the spawn
 * succeeds does it keep the folder and take over the near ends, so a throw before that point
 * leaves no folder and no open descriptor behind. `stop` closes the command socket, may wait on a
 * pidfd, then kills the group and reaps the leader. The destructor stops with no grace and removes
 * the folder, which also holds the browser's stderr log read by `stderr_tail`.
 */
#include "web/cdp/chromium_process.h"

#include "platform/spawn.h"
#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string_view>
#include <vector>

namespace ovrana::chromium {
namespace fs = std::filesystem;

namespace {

// Debian's /usr/bin/chromium is a shell launcher for this binary.
constexpr const char* DEBIAN_LAUNCHER = "/usr/bin/chromium";
constexpr const char* DEBIAN_BINARY = "/usr/lib/chromium/chromium";

// A missing or unreadable path counts as not executable: the error_code overload returns false
// instead of throwing.
bool is_executable_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec) && ::access(path.c_str(), X_OK) == 0;
}

std::string errno_text(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Moves a descriptor above the three standard ones and the two the browser
// expects, so placing the pipe ends on 3 and 4 cannot overwrite each other.
int move_high(int fd) {
  // The result is the lowest free descriptor at 10 or above, with close-on-exec set; errno is
  // saved at once because the following close may change it.
  const int high = ::fcntl(fd, F_DUPFD_CLOEXEC, 10);
  const int error = errno;
  ::close(fd);
  if (high < 0) throw LaunchError(errno_text("fcntl", error));
  return high;
}

struct SocketPair {
  UniqueFd ours;
  UniqueFd theirs;
};

// Only our end is made non-blocking, for the reader and writer of the Pipe; the browser's end
// keeps blocking mode, since the two ends are separate sockets.
SocketPair make_pair_for_child() {
  int fds[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0)
    throw LaunchError(errno_text("socketpair", errno));
  // Our end is wrapped before move_high runs, so a throw from it still closes fds[0]; move_high
  // closes fds[1] itself, on failure too.
  SocketPair pair{UniqueFd(fds[0]), {}};
  pair.theirs.reset(move_high(fds[1]));
  ::fcntl(pair.ours.get(), F_SETFL, ::fcntl(pair.ours.get(), F_GETFL) | O_NONBLOCK);
  return pair;
}

// Removes the folder unless kept: a launch that fails leaves nothing behind.
class TempDirGuard {
 public:
  explicit TempDirGuard(const fs::path& dir) : dir_(dir) {}
  ~TempDirGuard() {
    if (dir_.empty()) return;
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  TempDirGuard(const TempDirGuard&) = delete;
  TempDirGuard& operator=(const TempDirGuard&) = delete;
  // Clearing the path makes the destructor skip removal; the folder then belongs to the
  // BrowserProcess.
  void keep() { dir_.clear(); }

 private:
  fs::path dir_;
};

fs::path make_temp_dir() {
  // mkdtemp replaces the trailing XXXXXX in place, which is why it gets the string's own buffer.
  std::string pattern = (fs::temp_directory_path() / "ovrana-chromium-XXXXXX").string();
  if (!::mkdtemp(pattern.data())) throw LaunchError(errno_text("mkdtemp", errno));
  return pattern;
}

std::vector<std::string> browser_arguments(const fs::path& executable, const fs::path& profile) {
  std::vector<std::string> args{executable.string(),
                                "--headless=new",
                                "--remote-debugging-pipe",
                                "--user-data-dir=" + profile.string(),
                                "--disable-gpu",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--no-first-run"};
  // Chromium refuses to run as root with its sandbox; everyone else keeps it.
  if (::geteuid() == 0) args.emplace_back("--no-sandbox");
  return args;
}

}  // namespace

// An empty PATH entry means the current directory, so "/opt/bin::/usr/bin" tries
// /opt/bin/chromium, ./chromium and /usr/bin/chromium, stopping at the first executable one. An
// unset PATH falls back to the fixed list.
std::optional<fs::path> find_executable() {
  const char* path_env = std::getenv("PATH");
  std::string_view path = path_env ? path_env : "/usr/local/bin:/usr/bin:/bin";
  while (true) {
    const size_t colon = path.find(':');
    const std::string_view entry = path.substr(0, colon);
    const fs::path candidate = fs::path(entry.empty() ? "." : std::string(entry)) / "chromium";
    if (is_executable_file(candidate)) {
      std::error_code ec;
      // canonical resolves symlinks, so a link pointing at the Debian launcher is swapped too; on
      // error it returns an empty path, which never compares equal, and the candidate is kept.
      if (fs::canonical(candidate, ec) == DEBIAN_LAUNCHER && is_executable_file(DEBIAN_BINARY))
        return fs::path(DEBIAN_BINARY);
      return candidate;
    }
    if (colon == std::string_view::npos) return std::nullopt;
    path.remove_prefix(colon + 1);
  }
}

BrowserProcess::BrowserProcess(const fs::path& executable) {
  temp_dir_ = make_temp_dir();
  TempDirGuard temp_dir_guard(temp_dir_);
  // The browser's ends are closed when these pairs go out of scope at the end of the constructor,
  // so the child holds the only copies and a browser exit shows up as end of file on our side.
  SocketPair commands = make_pair_for_child();
  SocketPair events = make_pair_for_child();

  const fs::path profile = temp_dir_ / "profile";
  const std::string stderr_file = (temp_dir_ / "stderr.log").string();
  using spawn::ChildFd;
  // A group of its own lets `stop` kill every process the browser started through the negative
  // group id.
  const spawn::Spawned child = spawn::spawn_in_own_group(
      {.argv = browser_arguments(executable, profile),
       .fds = {ChildFd::opened(0, "/dev/null", O_RDONLY), ChildFd::opened(1, "/dev/null", O_WRONLY),
               ChildFd::opened(2, stderr_file, O_WRONLY | O_CREAT | O_TRUNC, 0600),
               ChildFd::placed(3, commands.theirs.get()), ChildFd::placed(4, events.theirs.get())}});
  // child.error carries the errno of the failed start; the message names the executable.
  if (child.error != 0) throw LaunchError(errno_text(executable.c_str(), child.error));
  pid_ = child.pid;
  temp_dir_guard.keep();
  command_fd_ = commands.ours.release();
  event_fd_ = events.ours.release();
  // When pidfd_open fails, pidfd_ stays negative and `stop` skips the grace wait, killing at once.
  pidfd_ = static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0));
}

BrowserProcess::~BrowserProcess() {
  stop(std::chrono::milliseconds(0));
  std::error_code ec;
  fs::remove_all(temp_dir_, ec);
}

void BrowserProcess::stop(std::chrono::milliseconds grace) {
  // pid_ is set to -1 after reaping, which turns any later call into a no-op.
  if (pid_ < 0) return;
  if (command_fd_ >= 0) {
    // A closed pipe tells the browser to quit, if it was not told already.
    ::close(command_fd_);
    command_fd_ = -1;
  }
  // A pidfd becomes readable when the process exits; the poll result is ignored because the kill
  // follows either way.
  if (grace.count() > 0 && pidfd_ >= 0) {
    pollfd exited{pidfd_, POLLIN, 0};
    ::poll(&exited, 1, static_cast<int>(grace.count()));
  }
  // Until it is reaped the leader's PID cannot be reused, so the group id
  // still names only this browser's processes.
  ::kill(-pid_, SIGKILL);
  // Only an interrupted wait is retried; any other error ends the loop.
  while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  for (int* fd : {&event_fd_, &pidfd_}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

// Returns an empty string when the log cannot be opened.
std::string BrowserProcess::stderr_tail() const {
  std::ifstream in(temp_dir_ / "stderr.log");
  std::vector<std::string> lines;
  // Without a system bus Chromium logs D-Bus complaints that say nothing about the failure.
  for (std::string line; std::getline(in, line);)
    if (!line.empty() && line.find("dbus/") == std::string::npos) lines.push_back(line);
  std::ostringstream tail;
  const size_t keep = 3;
  // Keeps the last three lines that are neither empty nor D-Bus noise: with five such lines,
  // indices 2 to 4 are joined. The tellp check puts a newline only between lines.
  for (size_t i = lines.size() > keep ? lines.size() - keep : 0; i < lines.size(); ++i)
    tail << (tail.tellp() > 0 ? "\n" : "") << lines[i];
  return tail.str();
}

}  // namespace ovrana::chromium
