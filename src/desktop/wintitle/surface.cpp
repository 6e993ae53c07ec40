#include "desktop/wintitle/surface.h"

#include "desktop/wintitle/diagnostics.h"
#include "platform/ascii_text.h"
#include "platform/daemon_steps.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <thread>

namespace ovrana::wintitle {

namespace {

constexpr int kStartupScriptAttempts = 60;
constexpr int kBackgroundAttempts = 80;
constexpr auto kAttemptPause = std::chrono::milliseconds(80);
constexpr int kAppRegionAttempts = 50;
constexpr auto kAppRegionPause = std::chrono::milliseconds(100);

bool host_form_ready(window_host::Window& win) {
  try {
    return win.form().handle() != 0 && win.browser_container().handle() != 0;
  } catch (...) {
    return false;
  }
}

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
  std::snprintf(text, sizeof text, "#%02lx%02lx%02lx", channel(r), channel(g), channel(b));
  return text;
}

bool _with_host_form(window_host::Window& win, int attempts, HostFormInvoke how,
                     const std::function<bool(window_host::HostForm&)>& action) {
  for (int attempt = 0; attempt < attempts; ++attempt) {
    if (attempt > 0) std::this_thread::sleep_for(kAttemptPause);
    if (!host_form_ready(win)) continue;
    try {
      auto& form = win.form();
      bool done = false;
      const auto run = [&] { done = action(form); };
      if (how == HostFormInvoke::always || form.invoke_required())
        form.invoke(run);
      else
        run();
      if (done) return true;
    } catch (...) {
    }
  }
  return false;
}

bool add_startup_script(window_host::Window& win, const std::string& script) {
  if (ascii_text::trim_view(script).empty()) return false;
  return _with_host_form(win, kStartupScriptAttempts, HostFormInvoke::always, [&](window_host::HostForm&) {
    try {
      window_host::WebViewCore* core = win.web_view().core();
      if (!core) return false;
      core->add_script_to_execute_on_document_created(script);
      return true;
    } catch (...) {
      return false;
    }
  });
}

bool set_webview_dark_background(window_host::Window& win, long r, long g, long b) {
  const std::string color = opaque_color(r, g, b);
  return _with_host_form(win, kBackgroundAttempts, HostFormInvoke::when_required, [&](window_host::HostForm& form) {
    // Each step on its own: one that fails leaves the others painted.
    try {
      form.set_back_color(color);
    } catch (...) {
    }
    try {
      win.browser_container().set_back_color(color);
    } catch (...) {
    }
    try {
      win.web_view().set_default_background_color(color);
    } catch (...) {
    }
    return true;
  });
}

void enable_app_region(window_host::Window& win) {
  try {
    daemon_steps::start([window = win.shared_from_this()] {
      for (int attempt = 0; attempt < kAppRegionAttempts; ++attempt) {
        if (attempt > 0) std::this_thread::sleep_for(kAppRegionPause);
        try {
          if (try_enable_app_region(*window)) {
            always_log("app-region drag enabled");
            return;
          }
        } catch (...) {
        }
      }
      always_log("app-region not available (older WebView2?)");
    });
  } catch (...) {
  }
}

}  // namespace ovrana::wintitle
