#pragma once
// The notes companion window: its opening, its window operations, its pin and
// its remembered size, as the bridge object offers them to page scripts.
//
// Bridge calls and window events arrive on worker threads, never on the UI
// thread: the slot's mutex is held across a window creation and a script
// evaluation in the main window, which both need the UI thread to run freely.
#include "core/config.h"
#include "desktop/window_host/window_host.h"
#include "main/notes/window_events.h"
#include "platform/result.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

namespace ovrana {

class NotesCompanion {
 public:
  explicit NotesCompanion(config::Config& cfg);

  // Start-up's part, before any notes window opens.
  void configure(notes_window::Setup setup);

  // `success` and `reused`; a second call while one is opening waits and reuses its window.
  // The window gets `bridge` and the main window's bridge origins.
  Json open_notes_companion(const std::shared_ptr<window_host::BridgeObject>& bridge,
                            const std::shared_ptr<window_host::Window>& main, const std::string& runtime_base_url);
  Json close_notes_window();
  Json minimize_notes_window();
  Json maximize_notes_window();
  Json start_notes_window_drag();
  Json start_notes_window_resize(const Json& edge);
  Json is_notes_window_maximized();
  Json sync_notes_window_state();
  Json is_notes_window_pinned();
  // Throws when the settings file cannot be written, so the page's call is rejected.
  Json toggle_notes_pin();
  // Throws as toggle_notes_pin. The settings file is written only when a value
  // changed: the notes title bar reports the size about three times a second.
  Json set_notes_window_bounds(const Json& width, const Json& height);

  // The notes window while the host still lists it, else none.
  std::shared_ptr<window_host::Window> get_notes_window();
  // Clears the reference and hands the window over, for closing it.
  std::shared_ptr<window_host::Window> take_notes_window();

 private:
  std::shared_ptr<const notes_window::Setup> setup() const;
  const std::string& notes_titlebar_js();
  // The notes window when the host still lists it; caller holds the slot's mutex.
  std::shared_ptr<window_host::Window> live_window_locked() const;
  Json open_locked(const std::shared_ptr<window_host::BridgeObject>& bridge,
                   const std::shared_ptr<window_host::Window>& main, const std::string& notes_url, bool local_mode);
  [[nodiscard]] Result<std::shared_ptr<window_host::Window>> create_window(const notes_window::Setup& setup,
                                                                           window_host::WindowParams params,
                                                                           const window_host::WindowSetup& prepare);
  template <typename Operation>
  Json on_notes_window(Operation&& operation);

  config::Config& cfg_;
  mutable std::mutex setup_mutex_;
  std::shared_ptr<const notes_window::Setup> setup_;
  // Shared with the closed handler of each notes window, which may outlive this object.
  struct WindowSlot {
    std::mutex mutex;
    std::shared_ptr<window_host::Window> window;
  };
  const std::shared_ptr<WindowSlot> slot_ = std::make_shared<WindowSlot>();
  // Shared with the shown handlers, which put the window on top as it says.
  const std::shared_ptr<std::atomic<bool>> pinned_;
  std::once_flag titlebar_once_;
  std::string titlebar_js_;
};

}  // namespace ovrana
