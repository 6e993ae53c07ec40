#pragma once
// The window life cycles' timings with their pauses cut to a millisecond and
// every count kept: a test waits for what happens, not for the clock.
#include "main/notes/window_events.h"
#include "main/window/chrome.h"
#include "main/window/lifecycle.h"
#include "main/window/titlebar_upkeep.h"

#include <chrono>

namespace ovrana::testing {

inline constexpr std::chrono::milliseconds kShortPause{1};
// Long enough for a test to count cycles without flooding the host's call record.
inline constexpr std::chrono::milliseconds kShortKeepaliveInterval{10};

inline window_chrome::RetryTimings short_pauses(window_chrome::RetryTimings retry) {
  retry.bar_pause = retry.retry_pause = retry.early_refresh_pause = kShortPause;
  return retry;
}

inline window_lifecycle::Timings short_lifecycle_timings() {
  window_lifecycle::Timings t;
  t.borderless_delay = t.first_navigation_delay = kShortPause;
  t.resizable_frame = short_pauses(t.resizable_frame);
  t.custom_chrome = short_pauses(t.custom_chrome);
  t.frameless_sync_delay = t.frameless_refresh_delay = t.frameless_borderless_delay = kShortPause;
  t.custom_refresh_delay = t.custom_chrome_delay = t.custom_resizable_delay = kShortPause;
  t.first_layout_pauses = {kShortPause, kShortPause, kShortPause};
  t.cookie_sync_wait = kShortPause;
  return t;
}

inline notes_window::Timings short_notes_timings() {
  notes_window::Timings t;
  t.borderless_delay = t.first_navigation_delay = kShortPause;
  t.keepalive_interval = kShortKeepaliveInterval;
  t.titlebar_pause = t.sync_delay = t.frameless_borderless_delay = t.resizable_delay = kShortPause;
  t.custom_chrome = short_pauses(t.custom_chrome);
  return t;
}

inline titlebar_upkeep::Timings short_upkeep_timings() {
  return {.keepalive_interval = kShortKeepaliveInterval, .injection_pause = kShortPause};
}

}  // namespace ovrana::testing
