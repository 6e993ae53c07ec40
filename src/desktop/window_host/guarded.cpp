#include "desktop/window_host/guarded.h"

#include "platform/log.h"

#include <exception>
#include <mutex>
#include <set>
#include <string>

namespace ovrana::window_host {

namespace {

// True the first time `what` is seen. Never destroyed: host threads may still fail while the process exits.
bool first_failure_of(std::string_view what) {
  static auto* const mutex = new std::mutex;
  static auto* const seen = new std::set<std::string, std::less<>>;
  std::lock_guard lock(*mutex);
  return seen->emplace(what).second;
}

}  // namespace

Status guarded(const std::function<void()>& step) noexcept {
  try {
    step();
    return {};
  } catch (const std::exception& e) {
    return {false, e.what()};
  } catch (...) {
    // Nothing in the program throws other types; a library's own is still a failure, not a crash.
    return {false, "an exception of unknown type"};
  }
}

bool tolerated(std::string_view what, const std::function<void()>& step) noexcept {
  const Status ran = guarded(step);
  if (!ran && first_failure_of(what)) log::line("[WindowHost] " + std::string(what) + " failed: " + ran.error);
  return ran.ok;
}

}  // namespace ovrana::window_host
