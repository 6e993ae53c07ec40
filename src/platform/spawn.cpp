/*
 * Starts a child with posix_spawn from a Setup that holds its file actions and attributes. These
 * place the requested descriptors, close all others, set an optional working folder, a new process
 * group, default signals and an empty mask. spawn_in_own_group spawns directly. spawn_kept forks a
 * keeper that spawns instead, then waits on the report pipe for its first int, posix_spawn's
 * result, before handing over the pipe ends. Setup is kept alive until after the spawn or the
 * fork, since both use its actions and attributes.
 */
#include "platform/spawn.h"

#include "platform/subtree_keeper.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

extern char** environ;

namespace ovrana::spawn {

namespace {

class Setup {
 public:
  Setup() {
    posix_spawn_file_actions_init(&actions_);
    posix_spawnattr_init(&attr_);
  }
  ~Setup() {
    posix_spawn_file_actions_destroy(&actions_);
    posix_spawnattr_destroy(&attr_);
  }
  Setup(const Setup&) = delete;
  Setup& operator=(const Setup&) = delete;

  int prepare(const Options& options) {
    // Starts at 2 so standard input, output and error are never closed, even with no targets. With
    // targets 0, 1 and 5, every descriptor from 6 up is closed.
    int highest = 2;
    for (const ChildFd& fd : options.fds) {
      const int rc = fd.path.empty()
                         ? posix_spawn_file_actions_adddup2(&actions_, fd.source, fd.target)
                         : posix_spawn_file_actions_addopen(&actions_, fd.target, fd.path.c_str(), fd.flags, fd.mode);
      if (rc) return rc;
      highest = std::max(highest, fd.target);
    }
    int rc = posix_spawn_file_actions_addclosefrom_np(&actions_, highest + 1);
    if (!rc && !options.cwd.empty()) rc = posix_spawn_file_actions_addchdir_np(&actions_, options.cwd.c_str());
    if (rc) return rc;
    // A server ignores SIGPIPE and its threads may block signals; the child must not inherit that.
    sigset_t none;
    sigemptyset(&none);
    sigset_t defaults;
    sigemptyset(&defaults);
    for (int sig : {SIGPIPE, SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGCHLD, SIGXFSZ}) sigaddset(&defaults, sig);
    rc = posix_spawnattr_setflags(&attr_, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    // Group 0 makes the child's own pid its group id.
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

// What posix_spawn takes: pointers into `argv`, then a null.
std::vector<char*> argument_pointers(const std::vector<std::string>& argv) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  return args;
}

}  // namespace

Kept spawn_kept(const Options& options) {
  if (options.argv.empty()) return {.error = EINVAL};
  Setup setup;
  if (const int rc = setup.prepare(options)) return {.error = rc};
  // Everything the keeper uses is made here: after the fork it may not allocate.
  std::vector<char*> args = argument_pointers(options.argv);
  int control[2], report[2];
  // Close-on-exec keeps these pipe ends out of the program the keeper spawns.
  if (::pipe2(control, O_CLOEXEC) != 0) return {.error = errno};
  UniqueFd control_read(control[0]), control_write(control[1]);
  if (::pipe2(report, O_CLOEXEC) != 0) return {.error = errno};
  UniqueFd report_read(report[0]), report_write(report[1]);
  const pid_t keeper = ::fork();
  if (keeper < 0) return {.error = errno};
  if (keeper == 0) {
    subtree_keeper::run({.actions = setup.actions(),
                         .attr = setup.attr(),
                         .argv = args.data(),
                         .control = control_read.get(),
                         .report = report_write.get(),
                         .parent_control = control_write.get(),
                         .parent_report = report_read.get()});
  }
  // Our copy of the report's write end must close, or a keeper that dies before writing would
  // leave the read below waiting forever.
  control_read.reset();
  report_write.reset();
  int started = 0;
  ssize_t got;
  while ((got = ::read(report_read.get(), &started, sizeof started)) < 0 && errno == EINTR) {
  }
  // A short read means the keeper ended without reporting, given as ECHILD. A nonzero int is
  // posix_spawn's error, after which the keeper exits. Either way, control is closed and the
  // keeper is reaped.
  if (got != sizeof started || started != 0) {
    control_write.reset();
    int status = 0;
    while (::waitpid(keeper, &status, 0) < 0 && errno == EINTR) {
    }
    return {.error = got == sizeof started ? started : ECHILD};
  }
  return {.keeper = keeper, .control = std::move(control_write), .report = std::move(report_read)};
}

Spawned spawn_in_own_group(const Options& options) {
  if (options.argv.empty()) return {.error = EINVAL};
  Setup setup;
  if (const int rc = setup.prepare(options)) return {.error = rc};
  std::vector<char*> args = argument_pointers(options.argv);
  pid_t pid = -1;
  // args[0] is taken as a path and not searched for in PATH, since this is posix_spawn and not
  // posix_spawnp.
  if (const int rc = posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ)) {
    return {.error = rc};
  }
  return {.pid = pid};
}

}  // namespace ovrana::spawn
