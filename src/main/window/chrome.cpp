/*
 * Builds the window-chrome steps as a table of callables that forward to wintitle, and the helpers
 * run chosen steps through member pointers (ChromeStep) into that table. retry_step keeps trying
 * one step, waiting first for the title bar when a probe is given, and refreshes the frame after
 * success. The delayed helpers capture the window pointer and the table by value, so the work
 * outlives the caller. navigate_once uses an Event to let only its first caller navigate.
 */
#include "main/window/chrome.h"

#include "desktop/wintitle/commands.h"
#include "desktop/wintitle/surface.h"
#include "desktop/wintitle/wintitle.h"
#include "main/background_steps.h"

namespace ovrana::window_chrome {

namespace {

using background_steps::after;
using background_steps::attempt;
using background_steps::guarded;
using background_steps::pause;

constexpr int kTitlebarHeight = 36;
constexpr long kCoverHideDelayMs = 260;

}  // namespace

NativeChrome wintitle_chrome() {
  return {
      .install = [](Window& w, bool emulate_snap) { wintitle::install(w, emulate_snap); },
      .enforce_borderless_chrome = [](Window& w) { return wintitle::enforce_borderless_chrome(w); },
      .force_frame_refresh = [](Window& w) { return wintitle::force_frame_refresh(w); },
      .ensure_resizable_frame = [](Window& w) { return wintitle::ensure_resizable_frame(w); },
      .enable_custom_chrome = [](Window& w) { return wintitle::enable_custom_chrome(w); },
      .nudge_window_size = [](Window& w) { return wintitle::nudge_window_size(w); },
      .sync_max_state = [](Window& w) { return wintitle::sync_max_state(w); },
      .set_webview_dark_background = [](Window& w) { return wintitle::set_webview_dark_background(w, 5, 5, 5); },
      .install_navigation_cover =
          [](Window& w) { return wintitle::install_navigation_cover(w, kTitlebarHeight, 5, 5, 5, kCoverHideDelayMs); },
      .release_navigation_cover = [](Window& w, bool hide) { return wintitle::release_navigation_cover(w, hide); },
      .set_window_topmost = [](Window& w, bool enabled) { return wintitle::set_window_topmost(w, enabled); },
  };
}

bool retry_step(Window& win, const NativeChrome& chrome, ChromeStep step, const RetryTimings& timings,
                const BarProbe& bar_present, const AttemptTrace& trace) {
  for (int tried = 0; tried < timings.attempts; ++tried) {
    // Each wait for the title bar uses up one attempt. With 5 attempts and 2 bar waits, a bar that
    // is still missing leaves only 3 real tries.
    if (bar_present && tried < timings.bar_waits && !bar_present(win)) {
      pause(timings.bar_pause);
      continue;
    }
    const Status outcome = attempt([&] { return (chrome.*step)(win); });
    // The trace sees successes and failures that carry an error text, but not failures with an
    // empty error.
    if (trace && (outcome || !outcome.error.empty())) trace(tried, outcome);
    if (outcome) {
      guarded([&] { return chrome.force_frame_refresh(win); });
      // A success on an early attempt gets a second frame refresh after a pause, in addition to
      // the first one.
      if (tried < timings.early_attempts) {
        pause(timings.early_refresh_pause);
        guarded([&] { return chrome.force_frame_refresh(win); });
      }
      return true;
    }
    pause(timings.retry_pause);
  }
  return false;
}

void step_then_refresh(Window& win, const NativeChrome& chrome, ChromeStep step) {
  guarded([&] { return (chrome.*step)(win); });
  guarded([&] { return chrome.force_frame_refresh(win); });
}

void step_then_refresh_after(milliseconds delay, const WindowPtr& win, const NativeChrome& chrome, ChromeStep step) {
  // The window pointer, the table and the step are copied into the closure, so the delayed call
  // does not depend on the caller's frame.
  after(delay, [win, chrome, step] { step_then_refresh(*win, chrome, step); });
}

void install_at_shown(const WindowPtr& win, const NativeChrome& chrome, bool frameless, milliseconds borderless_delay) {
  guarded([&] { chrome.install(*win, frameless); });
  if (frameless) step_then_refresh_after(borderless_delay, win, chrome, &NativeChrome::enforce_borderless_chrome);
  // The dark background is queued with zero delay instead of being applied inline, after the
  // install and any borderless step already scheduled.
  after(milliseconds::zero(), [win, chrome] { chrome.set_webview_dark_background(*win); });
}

void navigate_once(Window& win, const NativeChrome& chrome, milliseconds delay, Event& started,
                   std::initializer_list<ChromeStep> steps, const std::function<std::string()>& url,
                   const std::function<void(const Status&)>& outcome) {
  pause(delay);
  // try_set lets only the first of several callers go on. A window closed during the pause is
  // skipped without claiming the event.
  if (win.closed() || !started.try_set()) return;
  for (const ChromeStep step : steps) guarded([&] { return (chrome.*step)(win); });
  const std::string target = url();
  const Status navigated = attempt([&] { win.navigate(target); });
  if (outcome) outcome(navigated);
}

}  // namespace ovrana::window_chrome
