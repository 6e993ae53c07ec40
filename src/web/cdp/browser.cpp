/*
 * Starts headless Chromium processes and shares one between page loads. Browser wraps a process
 * and its DevTools pipe, and can open one spare blank page on a background thread. BrowserKeeper
 * hands out the current Browser through Leases: acquire reuses it when it is alive and uses the
 * same executable, and otherwise starts another. A watcher thread closes it once no lease has
 * lived for idle_limit_, with mutex_ guarding browser_, leases_, last_used_ and stopping_, and
 * changed_ waking the watcher.
 */
#include "web/cdp/browser.h"

#include <cstdlib>

namespace ovrana::cdp {

// A function-try-block turns an exception from starting the process or building the pipe into a
// LaunchError that carries its text.
Browser::Browser(const std::filesystem::path& executable) try : executable_(executable), process_(executable) {
  pipe_ = std::make_unique<Pipe>(process_.command_fd(), process_.event_fd());
} catch (const std::exception& error) {
  throw chromium::LaunchError(std::string("chromium could not be started: ") + error.what());
}

Browser::~Browser() {
  // Killed first, so the spare page's opening fails at once and the pipe's
  // reader thread has ended or ends at once.
  process_.stop(std::chrono::milliseconds(0));
  if (spare_thread_.joinable()) spare_thread_.join();
  // The pipe is reset last because the spare thread, joined just above, dereferences it.
  pipe_.reset();
}

void Browser::prepare_spare(std::function<PageHandles(Pipe&)> open) {
  std::lock_guard lock(spare_mutex_);
  if (spare_ || preparing_ || !alive()) return;
  // Assigning to a std::thread that is still joinable would terminate the program.
  if (spare_thread_.joinable()) spare_thread_.join();  // the last one has finished
  preparing_ = true;
  spare_thread_ = std::thread([this, open = std::move(open)] {
    std::optional<PageHandles> page;
    try {
      page = open(*pipe_);
    } catch (const ProtocolError&) {
    }
    std::lock_guard lock(spare_mutex_);
    spare_ = std::move(page);
    preparing_ = false;
    spare_ready_.notify_all();
  });
}

std::optional<PageHandles> Browser::take_spare() {
  std::unique_lock lock(spare_mutex_);
  // Waits out a preparation in flight; the exchange leaves nullopt behind, so each spare is handed
  // out only once.
  spare_ready_.wait(lock, [&] { return !preparing_; });
  return std::exchange(spare_, std::nullopt);
}

void Browser::handshake(Clock::time_point deadline) {
  try {
    pipe_->call("Browser.getVersion", Json::object(), "", deadline);
  } catch (const ProtocolError& error) {
    kill();
    std::string text = std::string("chromium did not start (") + error.what() + ")";
    const std::string tail = process_.stderr_tail();
    if (!tail.empty()) text += ": " + tail;
    throw chromium::LaunchError(text);
  }
}

void Browser::close() {
  try {
    pipe_->call("Browser.close", Json::object(), "", Clock::now() + std::chrono::seconds(2));
  } catch (const ProtocolError&) {
  }
  process_.stop(std::chrono::seconds(2));
}

BrowserKeeper::Lease::Lease(BrowserKeeper& keeper, std::shared_ptr<Browser> browser, bool reused)
    : keeper_(keeper), browser_(std::move(browser)), reused_(reused) {}

BrowserKeeper::Lease::~Lease() {
  std::lock_guard lock(keeper_.mutex_);
  --keeper_.leases_;
  // Stamping last_used_ and notifying restarts the watcher's idle countdown from the end of this
  // lease.
  keeper_.last_used_ = Clock::now();
  keeper_.changed_.notify_all();
}

BrowserKeeper::BrowserKeeper(std::chrono::milliseconds idle_limit) : idle_limit_(idle_limit) {
  idle_watcher_ = std::thread([this] { watch_idle(); });
}

BrowserKeeper::~BrowserKeeper() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    changed_.notify_all();
  }
  idle_watcher_.join();
  close();
}

std::shared_ptr<Browser> BrowserKeeper::take_browser() {
  std::lock_guard lock(mutex_);
  return std::exchange(browser_, nullptr);
}

std::unique_ptr<BrowserKeeper::Lease> BrowserKeeper::acquire(const std::filesystem::path& executable,
                                                             Clock::time_point deadline) {
  // Held through the whole start, so callers that arrive meanwhile wait and then reuse the new
  // browser through the branch below.
  std::lock_guard launching(launch_mutex_);
  std::shared_ptr<Browser> stale;
  {
    std::lock_guard lock(mutex_);
    if (browser_ && browser_->alive() && browser_->executable() == executable) {
      ++leases_;
      return std::make_unique<Lease>(*this, browser_, true);
    }
    stale = std::exchange(browser_, nullptr);
  }
  // Closed outside mutex_, because close can wait seconds on the browser and would otherwise stall
  // lease destructors and the watcher.
  if (stale) stale->close();
  stale.reset();

  auto started = std::make_shared<Browser>(executable);
  {
    // Published before the handshake, so a stop in the meantime ends it too.
    std::lock_guard lock(mutex_);
    browser_ = started;
    ++leases_;
  }
  // The lease exists before the handshake, so if the handshake throws, its destructor gives back
  // the count taken above.
  auto lease = std::make_unique<Lease>(*this, started, false);
  try {
    started->handshake(deadline);
  } catch (...) {
    discard(*started);
    throw;
  }
  return lease;
}

void BrowserKeeper::discard(const Browser& browser) {
  std::shared_ptr<Browser> gone;
  {
    std::lock_guard lock(mutex_);
    // Compared by address, so a browser that was already replaced is left alone and a late discard
    // never ends its successor.
    if (browser_.get() != &browser) return;
    gone = std::exchange(browser_, nullptr);
  }
  gone->kill();
}

void BrowserKeeper::close() {
  if (std::shared_ptr<Browser> browser = take_browser()) browser->kill();
}

std::optional<pid_t> BrowserKeeper::browser_pid() const {
  std::lock_guard lock(mutex_);
  if (!browser_) return std::nullopt;
  return browser_->pid();
}

void BrowserKeeper::watch_idle() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    if (!browser_ || leases_ > 0) {
      changed_.wait(lock);
      continue;
    }
    // With the five-minute default, a browser whose last lease ended at time t closes at t plus
    // five minutes unless a lease comes first; every wake rechecks all conditions.
    const auto idle_until = last_used_ + idle_limit_;
    if (Clock::now() < idle_until) {
      changed_.wait_until(lock, idle_until);
      continue;
    }
    std::shared_ptr<Browser> idle = std::exchange(browser_, nullptr);
    lock.unlock();
    idle->close();
    idle.reset();
    lock.lock();
  }
}

BrowserKeeper& kept_browser() {
  // Never destroyed: threads may still render while the process ends. The
  // handlers end its browser on both ways out of the process.
  static BrowserKeeper* const keeper = [] {
    auto* created = new BrowserKeeper();
    // Registered once, inside the static's initialiser, so by the time a handler runs,
    // kept_browser returns the existing keeper.
    std::at_quick_exit([] { kept_browser().close(); });
    std::atexit([] { kept_browser().close(); });
    return created;
  }();
  return *keeper;
}

}  // namespace ovrana::cdp
