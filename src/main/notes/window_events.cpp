#include "main/notes/window_events.h"

#include "desktop/winapi/winapi.h"
#include "desktop/wintitle/surface.h"
#include "desktop/wintitle/wintitle.h"
#include "main/background_steps.h"
#include "main/window/titlebar_injection.h"
#include "main/window/titlebar_keepalive.h"
#include "platform/log.h"

#include <exception>
#include <thread>

namespace ovrana::notes_window {

namespace {

using background_steps::after;
using background_steps::guarded;
using background_steps::sleep_ms;
using background_steps::start;

constexpr double kKeepaliveIntervalS = 0.35;
// The notes bar's four 46-pixel buttons and its 6-pixel margin: the caption band
// left of them only, or a press on the pin would start a move of the window.
constexpr int kNotesButtonArea = 4 * 46 + 6;

bool has_notes_title_bar(Window& win) {
  try {
    return win.evaluate_js("!!document.getElementById('oc-notes-titlebar')") == true;
  } catch (...) {
    return false;
  }
}

void navigate_once(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                   const std::shared_ptr<const Opening>& opening, const std::shared_ptr<WindowFlags>& flags) {
  sleep_ms(220);
  if (win->closed() || !flags->navigation_started.try_set()) return;
  guarded([&] { return setup->chrome.force_frame_refresh(*win); });
  try {
    win->navigate(opening->notes_url);
    _notes_log(*setup, "navigate dispatched url=" + opening->notes_url);
  } catch (const std::exception& e) {
    _notes_log(*setup, "navigate failed url=" + opening->notes_url + " error=" + e.what());
  }
}

}  // namespace

void _notes_log(const Setup& setup, const std::string& msg) {
  if (setup.options.NOTES_TRACE) log::timed_line("OvranaNotes", msg);
}

void on_notes_shown(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                    const std::shared_ptr<const Opening>& opening, const std::shared_ptr<WindowFlags>& flags) {
  if (flags->shown_fired.exchange(true)) return;
  _notes_log(*setup, "event shown");
  // The window layer has to know the window before the chrome can find it.
  guarded([&] { return winapi::mirror_host_window(win); });
  guarded([&] { return wintitle::set_caption_button_area(*win, kNotesButtonArea); });
  const window_lifecycle::NativeChrome chrome = setup->chrome;
  const bool frameless = setup->options.USE_FRAMELESS;
  guarded([&] { chrome.install(*win, frameless); });
  if (frameless) {
    after(60, [win, chrome] {
      guarded([&] { return chrome.enforce_borderless_chrome(*win); });
      chrome.force_frame_refresh(*win);
    });
  }
  _notes_log(*setup, "wintitle.install done");
  after(0, [win, chrome] { chrome.set_webview_dark_background(*win); });
  guarded([&] { return wintitle::add_startup_script(*win, opening->prefill_js); });
  guarded([&] { return wintitle::add_startup_script(*win, setup->early_page_script); });
  std::thread([win, script = opening->titlebar_js, frameless] {
    titlebar_keepalive::_titlebar_keepalive_loop(*win, script, kKeepaliveIntervalS, kNotesTitlebarMarker, frameless);
  }).detach();
  if (!opening->local_mode) start([win, setup, opening, flags] { navigate_once(win, setup, opening, flags); });
  guarded([&] { return chrome.set_window_topmost(*win, opening->pinned_setting()); });
}

void on_notes_loaded(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                     const std::shared_ptr<const Opening>& opening) {
  const std::string href = window_lifecycle::href_of(*win);
  _notes_log(*setup, "event loaded href=" + href);
  // Nothing else hides the early page script's overlay in this window: it would stay black.
  guarded([&] { win->evaluate_js(window_lifecycle::hide_doc_boot_call("notes-loaded")); });
  start([win, script = opening->titlebar_js] {
    titlebar_injection::_inject_titlebar_with_retry(*win, script, 12, 0.2, kNotesTitlebarMarker);
  });
  const window_lifecycle::NativeChrome chrome = setup->chrome;
  after(120, [win, chrome] { chrome.sync_max_state(*win); });
  if (setup->options.USE_FRAMELESS) {
    after(260, [win, chrome] {
      guarded([&] { return chrome.enforce_borderless_chrome(*win); });
      chrome.force_frame_refresh(*win);
    });
  } else {
    start([win, setup] { _apply_notes_chrome_on_load(win, setup); });
  }
}

void _apply_notes_chrome_on_load(const WindowPtr& win, const std::shared_ptr<const Setup>& setup) {
  const window_lifecycle::NativeChrome& chrome = setup->chrome;
  _notes_log(*setup, "Start _apply_notes_chrome_on_load loop");
  for (int idx = 0; idx < 80; ++idx) {
    if (idx < 40 && !has_notes_title_bar(*win)) {
      sleep_ms(40);
      continue;
    }
    try {
      if (chrome.enable_custom_chrome(*win)) {
        _notes_log(*setup, "enable_custom_chrome succeeded at idx=" + std::to_string(idx));
        guarded([&] { return chrome.force_frame_refresh(*win); });
        if (idx < 6) {
          sleep_ms(40);
          guarded([&] { return chrome.force_frame_refresh(*win); });
        }
        break;
      }
    } catch (const std::exception& e) {
      _notes_log(*setup, "enable_custom_chrome failed at idx=" + std::to_string(idx) + " error=" + e.what());
    }
    sleep_ms(30);
  }
  _notes_log(*setup, "End _apply_notes_chrome_on_load loop");
  sleep_ms(200);
  try {
    chrome.ensure_resizable_frame(*win);
    chrome.force_frame_refresh(*win);
    _notes_log(*setup, "ensure_resizable_frame called");
  } catch (const std::exception& e) {
    _notes_log(*setup, std::string("ensure_resizable_frame error=") + e.what());
  }
}

}  // namespace ovrana::notes_window
