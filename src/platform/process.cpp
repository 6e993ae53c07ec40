#include "platform/process.h"

#include "platform/unique_fd.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>

extern char** environ;

namespace ovrana::process {

namespace {

struct Pipe {
  UniqueFd read_end;
  UniqueFd write_end;
  int make() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return errno;
    read_end.reset(fds[0]);
    write_end.reset(fds[1]);
    return 0;
  }
};

// Spawn settings that free the child from what the parent changed: signals the
// parent ignores or blocks (a server ignores SIGPIPE) would be inherited.
class SpawnSetup {
 public:
  SpawnSetup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~SpawnSetup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  SpawnSetup(const SpawnSetup&) = delete;
  SpawnSetup& operator=(const SpawnSetup&) = delete;

  int prepare(const std::filesystem::path& cwd, int out_fd, int err_fd) {
    int rc = posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions_, out_fd, STDOUT_FILENO);
    if (!rc) rc = posix_spawn_file_actions_adddup2(&actions_, err_fd, STDERR_FILENO);
    if (!rc) rc = posix_spawn_file_actions_addchdir_np(&actions_, cwd.c_str());
    if (rc) return rc;
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, sig);
    rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    if (!rc) rc = posix_spawnattr_setpgroup(&attr_, 0);
    if (!rc) rc = posix_spawnattr_setsigmask(&attr_, &none);
    if (!rc) rc = posix_spawnattr_setsigdefault(&attr_, &defaults);
    return rc;
  }
  const posix_spawn_file_actions_t* actions() const { return &actions_; }
  const posix_spawnattr_t* attr() const { return &attr_; }

 private:
  posix_spawn_file_actions_t actions_;
  posix_spawnattr_t attr_;
};

int wait_status_code(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return -WTERMSIG(status);
  return -1;
}

// One read per readiness report, so a blocking descriptor never blocks here;
// closes the descriptor at end of stream or on a read error.
void drain(UniqueFd& fd, std::string& sink) {
  std::array<char, 65536> buffer;
  ssize_t n;
  do {
    n = ::read(fd.get(), buffer.data(), buffer.size());
  } while (n < 0 && errno == EINTR);
  if (n > 0) {
    sink.append(buffer.data(), static_cast<size_t>(n));
  } else {
    fd.reset();
  }
}

}  // namespace

CapturedRun run_captured(const std::vector<std::string>& argv, const std::filesystem::path& cwd,
                         std::chrono::milliseconds time_limit) {
  using Clock = std::chrono::steady_clock;
  const auto deadline = Clock::now() + time_limit;
  CapturedRun run;
  Pipe out, err;
  SpawnSetup setup;
  if ((run.error_number = out.make()) || (run.error_number = err.make()) ||
      (run.error_number = setup.prepare(cwd, out.write_end.get(), err.write_end.get()))) {
    return run;
  }
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  run.error_number = posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ);
  if (run.error_number) return run;
  out.write_end.reset();
  err.write_end.reset();

  // The child is reaped only at the end, so its id (and its group's) stays ours
  // until the group has been killed.
  UniqueFd exit_watch(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
  if (!exit_watch.valid()) {
    run.error_number = errno;
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return run;
  }
  bool exited = false;
  bool cut_short = false;  // time limit passed, or waiting failed
  while (out.read_end.valid() || err.read_end.valid() || !exited) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) {
      cut_short = true;
      break;
    }
    std::array<pollfd, 3> watched{{{out.read_end.get(), POLLIN, 0},
                                   {err.read_end.get(), POLLIN, 0},
                                   {exited ? -1 : exit_watch.get(), POLLIN, 0}}};
    const int ready = ::poll(watched.data(), watched.size(), static_cast<int>(std::min<long long>(left, 1 << 30)));
    if (ready < 0) {
      if (errno == EINTR) continue;
      run.error_number = errno;
      cut_short = true;
      break;
    }
    if (watched[0].revents) drain(out.read_end, run.out);
    if (watched[1].revents) drain(err.read_end, run.err);
    if (watched[2].revents) exited = true;
  }
  if (cut_short) {
    ::killpg(pid, SIGKILL);
    ::kill(pid, SIGKILL);  // in case the child left its group
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (cut_short) {
    run.outcome = run.error_number ? CapturedRun::Outcome::failed : CapturedRun::Outcome::timed_out;
    run.out.clear();
    run.err.clear();
    return run;
  }
  run.outcome = CapturedRun::Outcome::exited;
  run.exit_code = wait_status_code(status);
  return run;
}

}  // namespace ovrana::process
