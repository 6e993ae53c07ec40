#include "platform/spawn.h"

#include <signal.h>
#include <spawn.h>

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

}  // namespace

Spawned spawn_in_own_group(const Options& options) {
  if (options.argv.empty()) return {.error = EINVAL};
  Setup setup;
  if (const int rc = setup.prepare(options)) return {.error = rc};
  std::vector<char*> args;
  for (const auto& arg : options.argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  if (const int rc = posix_spawn(&pid, args[0], setup.actions(), setup.attr(), args.data(), environ)) {
    return {.error = rc};
  }
  return {.pid = pid};
}

}  // namespace ovrana::spawn
