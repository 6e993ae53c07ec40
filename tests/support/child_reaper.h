#pragma once
// Makes the test process the reaper of every process it starts, however deep:
// a browser helper that outlives its parent is re-parented here instead of to
// init, so "no child left" covers the whole process tree.
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

namespace ovrana::testing {

inline void become_child_reaper() { ::prctl(PR_SET_CHILD_SUBREAPER, 1); }

// Live (not zombie) children of this process, by PID.
inline std::vector<pid_t> live_children() {
  std::vector<pid_t> children;
  for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::ifstream stat(entry.path() / "stat");
    std::string line;
    std::getline(stat, line);
    const size_t close = line.rfind(')');
    if (close == std::string::npos || close + 4 > line.size()) continue;
    char state = line[close + 2];
    const pid_t parent = std::stoi(line.substr(close + 4));
    if (parent == ::getpid() && state != 'Z') children.push_back(std::stoi(name));
  }
  return children;
}

// Reaps children as they end; returns those still alive after `limit` (then
// killed, so one failing test does not leak into the next).
inline std::vector<pid_t> children_left_after(std::chrono::milliseconds limit) {
  auto reaper = std::async(std::launch::async, [] {
    while (::waitpid(-1, nullptr, 0) > 0 || errno == EINTR) {
    }
  });
  if (reaper.wait_for(limit) == std::future_status::ready) return {};
  std::vector<pid_t> left = live_children();
  for (pid_t pid : left) ::kill(pid, SIGKILL);
  reaper.wait();
  return left;
}

}  // namespace ovrana::testing
