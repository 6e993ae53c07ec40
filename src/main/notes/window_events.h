#pragma once
// The notes window's life cycle: what its shown event and each of its page
// loads do, and the notes trace log.
#include "desktop/window_host/window_host.h"
#include "main/runtime_options.h"
#include "main/window/chrome.h"
#include "platform/event.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrana::notes_window {

using std::chrono::milliseconds;
using window_host::Window;
using WindowPtr = std::shared_ptr<Window>;

// The notes window's pauses and retry budgets; the defaults are the product's,
// tests shorten the pauses.
struct Timings {
  // At shown: a frameless window's border off again, the title bar keep-alive's
  // cycle, and the first navigation.
  milliseconds borderless_delay{60};
  milliseconds keepalive_interval{350};
  milliseconds first_navigation_delay{220};
  // After each load: the title bar injections, the maximised state, and either
  // the border off again (frameless) or the custom chrome and, a pause after
  // it, the resizable frame.
  int titlebar_attempts = 12;
  milliseconds titlebar_pause{200};
  milliseconds sync_delay{120};
  milliseconds frameless_borderless_delay{260};
  window_chrome::RetryTimings custom_chrome{.attempts = 80,
                                            .bar_waits = 40,
                                            .bar_pause = milliseconds{40},
                                            .retry_pause = milliseconds{30},
                                            .early_attempts = 6,
                                            .early_refresh_pause = milliseconds{40}};
  milliseconds resizable_delay{200};
};

// What start-up hands the notes side; fixed before any notes window opens.
struct Setup {
  runtime::RuntimeOptions options;
  // The notes variant of the bootstrap shell page, its entry URL still a placeholder.
  std::string bootstrap_variant;
  std::string early_page_script;
  // The documents that may call the bridge: the same as the main window's.
  std::vector<std::string> bridge_origins;
  window_chrome::NativeChrome chrome;
  Timings timings = {};
};

// What is fixed for one notes window when it opens.
struct Opening {
  std::string notes_url;
  bool local_mode = false;
  std::string titlebar_js;
  std::string prefill_js;
  // The pin (`notes_window_pinned`), read where the window is put on top.
  std::function<bool()> pinned_setting;
};

// One window's once-only steps.
struct WindowFlags {
  std::atomic<bool> shown_fired{false};
  Event navigation_started;
};

inline constexpr const char* kNotesTitlebarMarker = "oc-notes-titlebar";

// "[OvranaNotes HH:MM:SS] msg", only with the notes trace on.
void notes_log(const Setup& setup, const std::string& msg);

// Runs once per window, whichever of the event and the direct call comes first.
void on_notes_shown(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                    const std::shared_ptr<const Opening>& opening, const std::shared_ptr<WindowFlags>& flags);
void on_notes_loaded(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                     const std::shared_ptr<const Opening>& opening);

}  // namespace ovrana::notes_window
