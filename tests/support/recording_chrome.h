/*
 * Builds a NativeChrome out of recording lambdas. Each one copies `note` and passes its fixed name
 * to it. Plain operations come from `record`, and on/off operations come from `record_switch`,
 * which picks one of two names.
 */
#pragma once
// Native chrome for the window life-cycle tests: every operation succeeds and
// hands its name to `note` ("install snap", "release_navigation_cover hide",
// "set_window_topmost on", ...) instead of touching a window.
#include "main/window/chrome.h"

#include <functional>
#include <string>

namespace ovrana::testing {

inline window_chrome::NativeChrome recording_chrome(std::function<void(const std::string&)> note) {
  using window_host::Window;
  // Each name is a string literal, so the stored pointer stays valid for as long as the chrome is
  // kept.
  const auto record = [note](const char* name) {
    return [note, name](Window&) {
      note(name);
      return true;
    };
  };
  // For example, release_navigation_cover called with on=true notes "release_navigation_cover
  // hide", and with false notes the bare name.
  const auto record_switch = [note](const char* when_on, const char* when_off) {
    return [note, when_on, when_off](Window&, bool on) {
      note(on ? when_on : when_off);
      return true;
    };
  };
  return {
      .install = [note](Window&, bool snap) { note(snap ? "install snap" : "install"); },
      .enforce_borderless_chrome = record("enforce_borderless_chrome"),
      .force_frame_refresh = record("force_frame_refresh"),
      .ensure_resizable_frame = record("ensure_resizable_frame"),
      .enable_custom_chrome = record("enable_custom_chrome"),
      .nudge_window_size = record("nudge_window_size"),
      .sync_max_state = record("sync_max_state"),
      .set_webview_dark_background = record("set_webview_dark_background"),
      .install_navigation_cover = record("install_navigation_cover"),
      .release_navigation_cover = record_switch("release_navigation_cover hide", "release_navigation_cover"),
      .set_window_topmost = record_switch("set_window_topmost on", "set_window_topmost off"),
  };
}

}  // namespace ovrana::testing
