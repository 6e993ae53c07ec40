#pragma once
// How the window life cycles call the host and the native chrome: each call
// guarded on its own, and delayed steps on counted daemon threads.
#include "platform/daemon_steps.h"

#include <chrono>
#include <thread>
#include <type_traits>
#include <utility>

namespace ovrana::background_steps {

inline void sleep_ms(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

// A failure counts as false and the sequence goes on.
template <typename Call>
bool guarded(Call&& call) {
  try {
    if constexpr (std::is_void_v<decltype(call())>) {
      call();
      return true;
    } else {
      return static_cast<bool>(call());
    }
  } catch (...) {
    return false;
  }
}

using daemon_steps::start;

// A daemon thread that sleeps `delay_ms` from its own start, then runs the steps.
template <typename Steps>
void after(int delay_ms, Steps steps) {
  start([delay_ms, steps = std::move(steps)] {
    if (delay_ms > 0) sleep_ms(delay_ms);
    guarded(steps);
  });
}

}  // namespace ovrana::background_steps
