#include "platform/subtree_keeper.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/signalfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <initializer_list>

extern char** environ;

namespace ovrana::subtree_keeper {

namespace {

void write_int(int fd, int value) {
  while (::write(fd, &value, sizeof value) < 0 && errno == EINTR) {
  }
}

// Closes every descriptor but the standard ones and `keep` (ascending).
void close_all_but(const int (&keep)[3]) {
  unsigned int from = 3;
  for (const int fd : keep) {
    if (static_cast<unsigned int>(fd) > from) ::syscall(SYS_close_range, from, static_cast<unsigned int>(fd) - 1, 0);
    from = static_cast<unsigned int>(fd) + 1;
  }
  ::syscall(SYS_close_range, from, ~0u, 0);
}

// The parent process id in the text of /proc/<pid>/stat: the field after the
// state, which follows the last ')' (the name may hold any character).
pid_t parent_in_stat(const char* text, ssize_t length) {
  ssize_t close = -1;
  for (ssize_t i = 0; i < length; ++i)
    if (text[i] == ')') close = i;
  if (close < 0 || close + 4 >= length) return -1;
  pid_t parent = 0;
  for (ssize_t i = close + 4; i < length && text[i] >= '0' && text[i] <= '9'; ++i)
    parent = parent * 10 + (text[i] - '0');
  return parent;
}

// Sends SIGKILL to every process whose parent is `self`; true when there was any.
bool kill_children(pid_t self) {
  const int proc = ::open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (proc < 0) return false;
  bool any = false;
  alignas(8) char entries[4096];
  for (;;) {
    const long got = ::syscall(SYS_getdents64, proc, entries, sizeof entries);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const struct dirent64*>(entries + at);
      at += entry->d_reclen;
      pid_t pid = 0;
      const char* name = entry->d_name;
      for (; *name >= '0' && *name <= '9'; ++name) pid = pid * 10 + (*name - '0');
      if (*name || pid <= 0) continue;
      char path[32] = "";
      char* end = path;
      for (const char* part : {entry->d_name, "/stat"})
        for (; *part && end < path + sizeof path - 1; ++part) *end++ = *part;
      *end = 0;
      const int stat = ::openat(proc, path, O_RDONLY | O_CLOEXEC);
      if (stat < 0) continue;
      char text[512];
      const ssize_t length = ::read(stat, text, sizeof text);
      ::close(stat);
      if (length > 0 && parent_in_stat(text, length) == self) {
        ::kill(pid, SIGKILL);
        any = true;
      }
    }
  }
  ::close(proc);
  return any;
}

// Kills the child's group and every process that is or becomes our child, and
// reaps each: a killed process's own children come to us when it ends.
[[noreturn]] void finish(pid_t child) {
  const pid_t self = static_cast<pid_t>(::syscall(SYS_getpid));
  for (;;) {
    if (child > 0) ::kill(-child, SIGKILL);
    kill_children(self);
    int status = 0;
    if (::waitpid(-1, &status, 0) < 0 && errno == ECHILD) break;
  }
  ::_exit(0);
}

}  // namespace

void run(const Start& start) {
  ::close(start.parent_control);
  ::close(start.parent_report);
  ::prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0);
  // The parent's handlers must not run here, and a signal meant for the parent's
  // group (a terminal's Ctrl-C) must not end the keeper before its work is done:
  // the parent's end of `control` is what ends it.
  // (The child gets these back at their defaults: see spawn's Setup.)
  for (int sig = 1; sig < NSIG; ++sig) {
    struct sigaction current = {};
    if (::sigaction(sig, nullptr, &current) != 0 || current.sa_handler == SIG_IGN || current.sa_handler == SIG_DFL)
      continue;
    struct sigaction plain = {};
    plain.sa_handler = SIG_DFL;
    ::sigaction(sig, &plain, nullptr);
  }
  struct sigaction ignore = {};
  ignore.sa_handler = SIG_IGN;
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE}) ::sigaction(sig, &ignore, nullptr);
  sigset_t child_ended;
  sigemptyset(&child_ended);
  sigaddset(&child_ended, SIGCHLD);
  ::sigprocmask(SIG_BLOCK, &child_ended, nullptr);
  const int ended = ::signalfd(-1, &child_ended, SFD_CLOEXEC | SFD_NONBLOCK);

  pid_t child = -1;
  const int spawned = ::posix_spawn(&child, start.argv[0], start.actions, start.attr, start.argv, environ);
  write_int(start.report, spawned);
  if (spawned != 0) ::_exit(0);
  int keep[3] = {start.control, start.report, ended};
  for (int i = 0; i < 3; ++i)
    for (int j = i + 1; j < 3; ++j)
      if (keep[j] < keep[i]) {
        const int t = keep[i];
        keep[i] = keep[j];
        keep[j] = t;
      }
  close_all_but(keep);

  bool reported = false;
  for (;;) {
    pollfd watched[2] = {{start.control, POLLIN, 0}, {ended, POLLIN, 0}};
    if (::poll(watched, ended >= 0 ? 2 : 1, ended >= 0 ? -1 : 50) < 0 && errno != EINTR) break;
    if (watched[0].revents) {
      char let_go = 0;
      if (::read(start.control, &let_go, 1) == 1) ::_exit(0);
      break;
    }
    signalfd_siginfo info;
    while (ended >= 0 && ::read(ended, &info, sizeof info) > 0) {
    }
    int status = 0;
    pid_t gone;
    while ((gone = ::waitpid(-1, &status, WNOHANG)) > 0) {
      if (gone == child && !reported) {
        write_int(start.report, status);
        reported = true;
      }
    }
  }
  finish(reported ? -1 : child);
}

}  // namespace ovrana::subtree_keeper
