#include "platform/daemon_steps.h"

#include <condition_variable>
#include <mutex>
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
    std::thread([steps = std::move(steps), finished] {
      try {
        steps();
      } catch (...) {
      }
      finished();
    }).detach();
  } catch (...) {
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
