#include "main/instance_guard.h"

#include "core/app_paths.h"
#include "core/single_instance.h"
#include "platform/log.h"

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>

namespace ovrana::instance_guard {

namespace {

constexpr const char* RAISE = "raise";
constexpr const char* RAISED = "raised";
// The first start has no window yet; it shows one soon by itself.
constexpr const char* STARTING = "starting";
constexpr const char* HEADLESS = "headless";

std::mutex g_mutex;
std::function<bool()> g_raise;
// Held until the process ends; the system drops the lock with the process.
std::unique_ptr<single_instance::InstanceLock> g_lock;

std::string answer(bool headless, const std::string& request) {
  if (request != RAISE) return "unknown request";
  if (headless) return HEADLESS;
  std::function<bool()> raise;
  {
    std::lock_guard lock(g_mutex);
    raise = g_raise;
  }
  return raise && raise() ? RAISED : STARTING;
}

[[noreturn]] void end(int code, const std::string& line) {
  log::line("[OvranaCode] " + line);
  std::fflush(stdout);
  std::exit(code);
}

}  // namespace

void claim_or_exit(bool headless) {
  const std::string root = app_paths::get_app_root().string();
  auto acquired = single_instance::InstanceLock::acquire(root);
  if (acquired) {
    g_lock = std::move(*acquired.value);
    g_lock->serve([headless](const std::string& request) { return answer(headless, request); });
    return;
  }
  if (!acquired.error.empty()) {
    // Without a lock to take the program runs as before rather than not at all.
    log::line("[OvranaCode] single instance check unavailable: " + acquired.error);
    return;
  }
  if (headless) end(1, "a tool node already runs for the app root " + root + "; not starting another");
  const std::string reply = single_instance::ask_running(root, RAISE).value.value_or("");
  if (reply == RAISED || reply == STARTING)
    end(0, "already running for the app root " + root + "; its window is shown");
  if (reply == HEADLESS) {
    end(1, "a headless tool node already runs for the app root " + root + "; stop it before starting the window");
  }
  end(1, "another OvranaCode holds the app root " + root + " and does not answer");
}

void set_raise_handler(std::function<bool()> raise) {
  std::lock_guard lock(g_mutex);
  g_raise = std::move(raise);
}

}  // namespace ovrana::instance_guard
