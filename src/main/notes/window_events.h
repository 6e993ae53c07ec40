#pragma once
// The notes window's life cycle: what its shown event and each of its page
// loads do, and the notes trace log.
#include "desktop/window_host/window_host.h"
#include "main/runtime_options.h"
#include "main/window/lifecycle.h"
#include "platform/event.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ovrana::notes_window {

using window_host::Window;
using WindowPtr = std::shared_ptr<Window>;

// What start-up hands the notes side; fixed before any notes window opens.
struct Setup {
  runtime::RuntimeOptions options;
  // The notes variant of the bootstrap shell page, its entry URL still a placeholder.
  std::string bootstrap_variant;
  std::string early_page_script;
  // The documents that may call the bridge: the same as the main window's.
  std::vector<std::string> bridge_origins;
  window_lifecycle::NativeChrome chrome;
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
void _notes_log(const Setup& setup, const std::string& msg);

// Runs once per window, whichever of the event and the direct call comes first.
void on_notes_shown(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                    const std::shared_ptr<const Opening>& opening, const std::shared_ptr<WindowFlags>& flags);
void on_notes_loaded(const WindowPtr& win, const std::shared_ptr<const Setup>& setup,
                     const std::shared_ptr<const Opening>& opening);
// Waits for the notes title bar, then applies the custom chrome to the window.
void _apply_notes_chrome_on_load(const WindowPtr& win, const std::shared_ptr<const Setup>& setup);

}  // namespace ovrana::notes_window
