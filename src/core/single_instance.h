#pragma once
// One client per user and app root: a lock file held for the life of the process,
// and a local socket beside it on which a second start talks to the first.
#include "platform/result.h"
#include "platform/unique_fd.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace ovrana::single_instance {

// The folder for the lock and the socket: $XDG_RUNTIME_DIR/ovranacode, else a
// private folder of this user under /tmp.
std::filesystem::path instance_dir();

class InstanceLock {
 public:
  InstanceLock(const InstanceLock&) = delete;
  InstanceLock& operator=(const InstanceLock&) = delete;

  // Takes the lock of this app root. Fails when another process holds it, with a
  // reason only when the lock could not be tried at all.
  static Result<std::unique_ptr<InstanceLock>> acquire(const std::filesystem::path& app_root);

  // Stops answering (the thread of serve() is joined), then lets the lock go.
  ~InstanceLock();

  // Answers each request line of a later start on a thread of this lock's; once only.
  void serve(std::function<std::string(const std::string& request)> answer);

 private:
  InstanceLock(int lock_fd, int listen_fd) : lock_fd_(lock_fd), listen_fd_(listen_fd) {}
  UniqueFd lock_fd_;
  UniqueFd listen_fd_;
  std::thread answering_;
};

// Sends one request line to the process holding the lock of this app root and
// gives its answer line; fails when nothing answers.
Result<std::string> ask_running(const std::filesystem::path& app_root, const std::string& request);

}  // namespace ovrana::single_instance
