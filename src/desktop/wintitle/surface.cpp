/*
 * Reaches into a window's host form and web view once they exist. with_host_form polls until the
 * form and its browser container have handles, then runs an action on the UI thread, retrying
 * until the action reports success. add_startup_script, set_webview_dark_background and the
 * navigation cover are built on it. enable_app_region polls on a thread of its own to switch on
 * page regions acting as the caption. opaque_color turns three channels into the colour text these
 * calls pass on.
 */
#include "desktop/wintitle/surface.h"

#include "desktop/wintitle/background.h"
#include "desktop/wintitle/diagnostics.h"
#include "platform/ascii_text.h"

#include <algorithm>
#include <cstdio>
#include <thread>

namespace ovrana::wintitle {

namespace {

// Both handles must be non-zero, meaning both native windows exist.
bool host_form_ready(window_host::Window& win) {
  return win.form().handle() != 0 && win.browser_container().handle() != 0;
}

// Example: 300 becomes 255 and -4 becomes 0, so each channel prints as exactly two hex digits.
long channel(long value) { return std::clamp(value, 0L, 255L); }

bool try_enable_app_region(window_host::Window& win) {
  if (!host_form_ready(win)) return false;
  bool enabled = false;
  win.form().invoke([&] {
    window_host::WebViewCore* core = win.web_view().core();
    if (!core) return;
    auto settings = core->settings();
    if (!settings.non_client_region_support) return;
    settings.non_client_region_support = true;
    core->set_settings(settings);
    enabled = true;
  });
  return enabled;
}

}  // namespace

std::string opaque_color(long r, long g, long b) {
  char text[8];
  // Example: (5, 5, 5) gives "#050505". Its 7 characters plus the terminator exactly fill the
  // 8-byte buffer.
  std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", channel(r), channel(g), channel(b));
  return text;
}

namespace detail {

bool with_host_form(window_host::Window& win, int attempts, const FrameTimings& timings, HostFormInvoke how,
                    const std::function<bool(window_host::HostForm&)>& action) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    // There is no pause before the first try. For the cover's 80 attempts 80 ms apart, that is at
    // most 79 pauses, about 6.3 s, plus the actions' own time.
    if (attempt > 0) std::this_thread::sleep_for(timings.form_attempt_pause);
    if (!host_form_ready(win)) continue;
    auto& form = win.form();
    bool done = false;
    const auto run = [&] { done = action(form); };
    // always goes through invoke even on the UI thread; when_required runs the action in place
    // when no marshalling is needed.
    if (how == HostFormInvoke::always || form.invoke_required())
      form.invoke(run);
    else
      run();
    // An action that reports false is tried again on the next attempt, as add_startup_script does
    // while the engine is absent.
    if (done) return true;
  }
  return false;
}

}  // namespace detail

bool add_startup_script(window_host::Window& win, const std::string& script, const FrameTimings& timings) {
  // A blank or whitespace-only script is refused before any waiting.
  if (ascii_text::trim_view(script).empty()) return false;
  const auto add = [&](window_host::HostForm&) {
    window_host::WebViewCore* core = win.web_view().core();
    if (!core) return false;
    core->add_script_to_execute_on_document_created(script);
    return true;
  };
  return detail::with_host_form(win, timings.startup_script_attempts, timings, detail::HostFormInvoke::always, add);
}

bool set_webview_dark_background(window_host::Window& win, long r, long g, long b, const FrameTimings& timings) {
  const std::string color = opaque_color(r, g, b);
  const auto paint = [&](window_host::HostForm& form) {
    form.set_back_color(color);
    win.browser_container().set_back_color(color);
    win.web_view().set_default_background_color(color);
    // Always true, so only a host form that never comes up makes this fail.
    return true;
  };
  return detail::with_host_form(win, timings.background_attempts, timings, detail::HostFormInvoke::when_required,
                                paint);
}

void enable_app_region(window_host::Window& win, const FrameTimings& timings) {
  detail::start_for_window("app-region", win.weak_from_this(), [timings](window_host::Window& window) {
    // By default this is up to 50 tries, 100 ms apart. The first success logs and ends the thread;
    // running out of tries only logs.
    for (int attempt = 0; attempt < timings.app_region_attempts; ++attempt) {
      if (attempt > 0) std::this_thread::sleep_for(timings.app_region_pause);
      if (try_enable_app_region(window)) {
        always_log("app-region drag enabled");
        return;
      }
    }
    always_log("app-region not available (older WebView2?)");
  });
}

}  // namespace ovrana::wintitle
