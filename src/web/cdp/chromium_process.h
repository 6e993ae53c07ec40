#pragma once
// Finding and running the Chromium executable headless, with its DevTools
// pipe on file descriptors 3 (commands in) and 4 (answers and events out).
#include <sys/types.h>
#include <chrono>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>

namespace ovrana::chromium {

// The first `chromium` on PATH. Debian's launcher script is swapped for the
// binary it starts, which prints no launcher noise. nullopt when none is found.
std::optional<std::filesystem::path> find_executable();

struct LaunchError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// One headless browser with a fresh profile folder. Whatever happens, the
// destructor leaves no process of its group alive and removes the profile.
class BrowserProcess {
 public:
  // Starts `executable`; throws LaunchError when it cannot be started.
  explicit BrowserProcess(const std::filesystem::path& executable);
  ~BrowserProcess();
  BrowserProcess(const BrowserProcess&) = delete;
  BrowserProcess& operator=(const BrowserProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Our ends of the DevTools pipe.
  int command_fd() const { return command_fd_; }
  int event_fd() const { return event_fd_; }

  // Waits up to `grace` for the browser to leave by itself, then kills its
  // whole process group and reaps it. Safe to call more than once.
  void stop(std::chrono::milliseconds grace);
  // The last lines the browser wrote to its standard error (for failure texts).
  std::string stderr_tail() const;

 private:
  std::filesystem::path temp_dir_;
  pid_t pid_ = -1;
  int pidfd_ = -1;
  int command_fd_ = -1;
  int event_fd_ = -1;
};

}  // namespace ovrana::chromium
