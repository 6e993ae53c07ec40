/*
 * Drives a notes window through its shown event and each page load, mostly through started
 * background tasks sharing one Setup, a per-window Opening and per-window flags. The shown step
 * runs once per window. It registers the window with the window layer, installs the native chrome,
 * adds the prefill and early page scripts as startup scripts, starts the title bar keep-alive and,
 * outside local mode, the first navigation, and then applies the pin. Each load hides the boot
 * overlay, re-injects the title bar, syncs the maximised state after a pause, and then either
 * removes the border again or runs the custom chrome loop.
 */
#include "main/notes/window_events.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/surface.h"
#include "desktop/wintitle/wintitle.h"
#include "main/background_steps.h"
#include "main/window/lifecycle.h"
#include "main/window/titlebar_injection.h"
#include "main/window/titlebar_keepalive.h"
#include "platform/log.h"

namespace ovrana::notes_window {

namespace {

using background_steps::guarded;
using background_steps::start;
using window_chrome::NativeChrome;

// The notes bar's four 46-pixel buttons and its 6-pixel margin: the caption band
// left of them only, or a press on the pin would start a move of the window.
constexpr int kNotesButtonArea = 4 * 46 + 6;

// The readiness check for the custom chrome retry. Only an answer equal to the boolean true counts
// as the bar being there.
bool has_notes_title_bar(Window& win) {
  return guarded([&] { return win.evaluate_js("!!document.getElementById('oc-notes-titlebar')") == true; });
}

// The window's navigation_started event is handed to navigate_once with a frame refresh step. Both
// outcomes are only logged, and nothing here retries a failed navigation.
void navigate_to_notes(const WindowPtr& win, const Setup& setup, const Opening& opening, WindowFlags& flags) {
  window_chrome::navigate_once(
      *win, setup.chrome, setup.timings.first_navigation_delay, flags.navigation_started,
      {&NativeChrome::force_frame_refresh}, [&opening] { return opening.notes_url; },
      [&](const Status& navigated) {
        notes_log(setup, navigated ? "navigate dispatched url=" + opening.notes_url
                                   : "navigate failed url=" + opening.notes_url + " error=" + navigated.error);
      });
}

// Waits for the notes title bar, then applies the custom chrome, and a pause
// later makes the frame resizable.
void apply_notes_chrome_on_load(Window& win, const Setup& setup) {
  const NativeChrome& chrome = setup.chrome;
  notes_log(setup, "Start _apply_notes_chrome_on_load loop");
  // Retries enable_custom_chrome under the custom_chrome budget (by default 80 attempts and 40
  // waits for the bar), with has_notes_title_bar as the check; each outcome is logged with its
  // attempt index.
  window_chrome::retry_step(win, chrome, &NativeChrome::enable_custom_chrome, setup.timings.custom_chrome,
                            has_notes_title_bar, [&setup](int tried, const Status& outcome) {
                              const std::string at = " at idx=" + std::to_string(tried);
                              notes_log(setup, outcome
                                                   ? "enable_custom_chrome succeeded" + at
                                                   : "enable_custom_chrome failed" + at + " error=" + outcome.error);
                            });
  notes_log(setup, "End _apply_notes_chrome_on_load loop");
  // The resizable frame follows the chrome after resizable_delay (200 ms by default) and is
  // followed by a frame refresh. An error here is logged, not thrown.
  background_steps::pause(setup.timings.resizable_delay);
  const Status resized = background_steps::attempt([&] {
    chrome.ensure_resizable_frame(win);
    chrome.force_frame_refresh(win);
  });
  notes_log(setup, resized ? "ensure_resizable_frame called" : "ensure_resizable_frame error=" + resized.error);
}

}  // namespace

void notes_log(const Setup& setup, const std::string& msg) {
  // Only the output is gated; callers build msg whether the trace is on or not.
  if (setup.options.NOTES_TRACE) log::timed_line("OvranaNotes", msg);
}

void on_notes_shown(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                    const std::shared_ptr<const Opening>& opening, const std::shared_ptr<WindowFlags>& flags) {
  // exchange lets only the first caller through. The shown event and the direct call may both
  // arrive, and the second returns at once.
  if (flags->shown_fired.exchange(true)) return;
  notes_log(*setup, "event shown");
  // The window layer has to know the window before the chrome can find it.
  guarded([&] { return winapi::mirror_host_window(win); });
  // The caption band stops 190 pixels (4 x 46 + 6) from the right edge.
  guarded([&] { return wintitle::set_caption_button_area(*win, kNotesButtonArea); });
  const NativeChrome chrome = setup->chrome;
  const bool frameless = setup->options.USE_FRAMELESS;
  window_chrome::install_at_shown(win, chrome, frameless, setup->timings.borderless_delay);
  notes_log(*setup, "wintitle.install done");
  // Prefill goes first, and each script is added in its own guard so one failure does not skip the
  // other.
  guarded([&] { return wintitle::add_startup_script(*win, opening->prefill_js); });
  guarded([&] { return wintitle::add_startup_script(*win, setup->early_page_script); });
  // The keep-alive task holds the window and its own copies of the script, interval and frameless
  // switch.
  start([win, script = opening->titlebar_js, interval = setup->timings.keepalive_interval, frameless] {
    titlebar_keepalive::keepalive_loop(*win, script, interval, kNotesTitlebarMarker, frameless);
  });
  // Local mode never navigates. The task holds shared pointers, so setup, opening and flags
  // outlive this call.
  if (!opening->local_mode) start([win, setup, opening, flags] { navigate_to_notes(win, *setup, *opening, *flags); });
  // The pin is read through pinned_setting at this moment, not when the Opening was made.
  guarded([&] { return chrome.set_window_topmost(*win, opening->pinned_setting()); });
}

void on_notes_loaded(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                     const std::shared_ptr<const Opening>& opening) {
  const std::string href = window_lifecycle::href_of(*win);
  notes_log(*setup, "event loaded href=" + href);
  // Nothing else hides the early page script's overlay in this window: it would stay black.
  guarded([&] { win->evaluate_js(window_lifecycle::hide_doc_boot_call("notes-loaded")); });
  const Timings& timings = setup->timings;
  // Each load re-injects the title bar, by default 12 tries 200 ms apart.
  start([win, script = opening->titlebar_js, attempts = timings.titlebar_attempts, gap = timings.titlebar_pause] {
    titlebar_injection::inject_with_retry(*win, script, attempts, gap, kNotesTitlebarMarker);
  });
  const NativeChrome chrome = setup->chrome;
  // The maximised state is synced 120 ms after the load by default, with a copy of the chrome held
  // by the task.
  background_steps::after(timings.sync_delay, [win, chrome] { chrome.sync_max_state(*win); });
  // A frameless window only gets its border removed again, after 260 ms by default. A framed
  // window runs the longer custom chrome loop on its own task because that loop waits for the
  // title bar.
  if (setup->options.USE_FRAMELESS) {
    window_chrome::step_then_refresh_after(timings.frameless_borderless_delay, win, chrome,
                                           &NativeChrome::enforce_borderless_chrome);
  } else {
    start([win, setup] { apply_notes_chrome_on_load(*win, *setup); });
  }
}

}  // namespace ovrana::notes_window
