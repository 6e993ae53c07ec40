#pragma once
// The bridge object of the main window: the window operations page scripts call
// as window.ocHost.api.<name>(...). Start-up creates it, hands it to the window
// and binds it once the window exists.
#include "core/config.h"
#include "desktop/window_host/window_host.h"
#include "main/notes/companion.h"

#include <memory>
#include <mutex>
#include <string>

namespace ovrana {

class OvranaWindowApi : public window_host::BridgeObject, public std::enable_shared_from_this<OvranaWindowApi> {
 public:
  explicit OvranaWindowApi(config::Config& cfg);

  // The window the operations act on and the base URL the pages are reached at;
  // an empty or blank URL keeps the default service address.
  void bind(std::shared_ptr<window_host::Window> window, const std::string& runtime_base_url);
  std::shared_ptr<window_host::Window> window() const;
  std::string runtime_base_url() const;

  // The operations offered to pages, each giving a record with `success`.
  Json log_auth_trace(const Json& message);
  Json escape_iframe_login_loop(const Json& url);
  // Sets the stop flag and destroys every window of the host, the main window
  // last, so the event loop returns even while hidden render windows are open.
  Json close_window();
  Json minimize_window();
  Json maximize_window();
  Json titlebar_double_click();
  Json start_window_drag();
  Json start_window_resize(const Json& edge);
  Json get_preferred_model();
  // Throws when the settings file cannot be written, so the page's call is rejected.
  Json set_preferred_model(const Json& model_id);
  Json is_window_maximized();
  Json sync_window_state();
  Json snap_window(const Json& mode);

  // The notes companion window's operations; start-up configures it.
  NotesCompanion& notes() { return notes_; }
  Json open_notes_companion();
  Json get_notes_snapshot();
  Json jump_note_source_external(const Json& payload);

 private:
  void add_notes_methods();

  config::Config& cfg_;
  mutable std::mutex mutex_;
  std::shared_ptr<window_host::Window> window_;
  std::string runtime_base_url_;
  NotesCompanion notes_;
};

}  // namespace ovrana
