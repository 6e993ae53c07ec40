#pragma once
// One headless Chromium kept running between page loads: started on first
// use, started again when it died, closed after some idle minutes and when
// the process ends (normally or through std::quick_exit).
#include "web/cdp/chromium_process.h"
#include "web/cdp/pipe.h"

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

namespace ovrana::cdp {

// A blank page in a browser context of its own, attached over the pipe.
struct PageHandles {
  std::string context_id;
  std::string session_id;
};

// A running browser that has answered on its DevTools pipe.
class Browser {
 public:
  // Starts the process; throws chromium::LaunchError when it cannot be started.
  explicit Browser(const std::filesystem::path& executable);
  ~Browser();

  // Waits for the browser's first answer; throws chromium::LaunchError, with
  // the browser's last error lines, when none comes by the deadline.
  void handshake(Clock::time_point deadline);

  Pipe& pipe() { return *pipe_; }
  const std::filesystem::path& executable() const { return executable_; }
  pid_t pid() const { return process_.pid(); }
  bool alive() const { return pipe_->open(); }
  // Asks the browser to quit, then ends whatever is left of it.
  void close();
  // Ends the browser's whole process group at once.
  void kill() { process_.stop(std::chrono::milliseconds(0)); }

  // Opening a page costs most of a warm call (the browser starts a renderer
  // for it), so one is opened ahead, in the background, after each call.
  // Starts `open` on a thread of its own unless a spare exists or is on its way.
  void prepare_spare(std::function<PageHandles(Pipe&)> open);
  // The spare page, waiting for one on its way; nullopt when there is none.
  std::optional<PageHandles> take_spare();

 private:
  std::filesystem::path executable_;
  chromium::BrowserProcess process_;
  std::unique_ptr<Pipe> pipe_;

  std::mutex spare_mutex_;
  std::condition_variable spare_ready_;
  std::optional<PageHandles> spare_;
  bool preparing_ = false;
  std::thread spare_thread_;
};

class BrowserKeeper {
 public:
  static constexpr std::chrono::minutes DEFAULT_IDLE_LIMIT{5};

  explicit BrowserKeeper(std::chrono::milliseconds idle_limit = DEFAULT_IDLE_LIMIT);
  ~BrowserKeeper();
  BrowserKeeper(const BrowserKeeper&) = delete;
  BrowserKeeper& operator=(const BrowserKeeper&) = delete;

  // The browser for one page load; while any lease lives the browser is not
  // closed for idleness.
  class Lease {
   public:
    Lease(BrowserKeeper& keeper, std::shared_ptr<Browser> browser, bool reused);
    ~Lease();
    Lease(const Lease&) = delete;
    Lease& operator=(const Lease&) = delete;
    Browser& browser() { return *browser_; }
    // True when the browser was already running before this lease.
    bool reused() const { return reused_; }

   private:
    BrowserKeeper& keeper_;
    std::shared_ptr<Browser> browser_;
    bool reused_;
  };

  // The running browser of `executable`, or a new one in its place when there
  // is none, it died, or it is another executable. Throws chromium::LaunchError.
  std::unique_ptr<Lease> acquire(const std::filesystem::path& executable, Clock::time_point deadline);
  // Ends the browser now if it is still `browser` (it misbehaved).
  void discard(const Browser& browser);
  // Ends the browser now, in use or not; the next acquire starts another.
  void close();
  // The running browser's process id, if one runs.
  std::optional<pid_t> browser_pid() const;

 private:
  void watch_idle();
  std::shared_ptr<Browser> take_browser();

  std::mutex launch_mutex_;  // one start at a time; the others then share it

  const std::chrono::milliseconds idle_limit_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::shared_ptr<Browser> browser_;
  int leases_ = 0;
  Clock::time_point last_used_;
  bool stopping_ = false;
  std::thread idle_watcher_;
};

// The process-wide keeper the render tool uses.
BrowserKeeper& kept_browser();

}  // namespace ovrana::cdp
