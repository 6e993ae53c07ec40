#include "platform/daemon_steps.h"

#include "platform/log.h"

#include <condition_variable>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

namespace ovrana::daemon_steps {

namespace {

struct InFlight {
  std::mutex mutex;
  std::condition_variable idle;
  int running = 0;
};

// Never destroyed: a step may still end after static destruction began.
InFlight& in_flight() {
  static auto* const steps = new InFlight;
  return *steps;
}

}  // namespace

void start(std::function<void()> steps) {
  auto& counted = in_flight();
  {
    std::lock_guard lock(counted.mutex);
    ++counted.running;
  }
  const auto finished = [&counted] {
    std::lock_guard lock(counted.mutex);
    if (--counted.running == 0) counted.idle.notify_all();
  };
  try {
    // The one place a thread is let go: it is counted until it ends.
    std::thread([steps = std::move(steps), finished] {
      try {
        steps();
      } catch (const std::exception& failure) {
        log::line(std::string("[OvranaCode] background step failed: ") + failure.what());
      }
      finished();
    }).detach();
  } catch (const std::system_error&) {
    finished();
    throw;
  }
}

bool wait_until_idle(std::chrono::milliseconds timeout) {
  auto& counted = in_flight();
  std::unique_lock lock(counted.mutex);
  return counted.idle.wait_for(lock, timeout, [&] { return counted.running == 0; });
}

}  // namespace ovrana::daemon_steps
