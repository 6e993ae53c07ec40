#pragma once
// How the window life cycles and the bridge call the host and the native
// chrome: each best-effort call guarded on its own, and delayed steps on
// counted daemon threads.
#include "desktop/window_host/guarded.h"
#include "platform/daemon_steps.h"
#include "platform/result.h"

#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

namespace ovrana::background_steps {

using std::chrono::milliseconds;

inline void pause(milliseconds duration) { std::this_thread::sleep_for(duration); }

// A best-effort window or chrome step. These steps work on a window the user may
// close at any moment and on pages that come and go, so no failure is fatal: the
// step is simply not done, and the next retry, keep-alive cycle or page load does
// it again. What the step throws is caught by the window host's one guarded
// path; a call that gives false fails without a reason.
template <typename Call>
[[nodiscard]] Status attempt(Call&& call) {
  if constexpr (std::is_void_v<std::invoke_result_t<Call&>>) {
    return window_host::guarded(call);
  } else {
    bool done = false;
    Status ran = window_host::guarded([&] { done = static_cast<bool>(call()); });
    if (ran && !done) ran.ok = false;
    return ran;
  }
}

// The same where only whether it worked counts.
template <typename Call>
bool guarded(Call&& call) {
  return static_cast<bool>(attempt(std::forward<Call>(call)));
}

using daemon_steps::start;

// A counted daemon thread that pauses `delay` from its own start, then runs the steps.
template <typename Steps>
void after(milliseconds delay, Steps steps) {
  start([delay, steps = std::move(steps)] {
    if (delay > milliseconds::zero()) pause(delay);
    guarded(steps);
  });
}

}  // namespace ovrana::background_steps
