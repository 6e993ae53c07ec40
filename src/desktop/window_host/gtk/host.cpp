/*
 * Keeps the list of windows and runs the GTK event loop that realizes them. Windows created before
 * run_impl are only stored. run_impl initializes GTK, claims the calling thread as the UI thread,
 * and builds the shared web context and realize options under the mutex. It then realizes the
 * stored windows and enters gtk_main. Windows created while the loop runs are realized at once on
 * the UI thread. When a destroy signal removes the last window, window_closed quits the loop, so
 * run_impl returns and clears running_.
 */
#include "desktop/window_host/gtk/host.h"

#include "desktop/window_host/gtk/compat.h"
#include "desktop/window_host/gtk/ui_thread.h"
#include "platform/log.h"

#include <cstdlib>
#include <stdexcept>

namespace ovrana::window_host {

GtkHost::GtkHost() = default;
GtkHost::~GtkHost() = default;

std::shared_ptr<Window> GtkHost::create_window_impl(const WindowParams& params, const WindowSetup& prepare) {
  // The window is built and `prepare` runs before it is added to windows_, so the setup hook runs
  // before any other thread can find the window through windows_impl.
  auto window = std::make_shared<GtkHostWindow>(*this, next_uid("window"), params);
  if (prepare) prepare(*window);
  bool running = false;
  RealizeOptions options;
  {
    std::lock_guard lock(mutex_);
    windows_.push_back(window);
    // running_ and the options are copied under the lock so realize can run after it is released.
    // The UI thread takes mutex_ in window_closed, so waiting on that thread while holding the
    // lock could block both.
    running = running_;
    options = realize_options_;
  }
  // When the loop is not running yet, the window stays unrealized until run_impl realizes it with
  // the others.
  if (running) ui_thread::run_and_wait([&] { window->realize(options); });
  return window;
}

std::vector<std::shared_ptr<Window>> GtkHost::windows_impl() const {
  std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<Window>> open;
  for (const auto& window : windows_) {
    // Returns a copy of the open windows only, so callers can use it after the lock is released.
    if (!window->closed()) open.push_back(window);
  }
  return open;
}

void GtkHost::apply_switches(const EngineSwitches& switches) {
  if (switches.inspector_port) {
    // Read by the web process when it starts; loopback only.
    const std::string address = "127.0.0.1:" + std::to_string(*switches.inspector_port);
    ::setenv("WEBKIT_INSPECTOR_HTTP_SERVER", address.c_str(), 1);
    log::line("[WindowHost] web inspector on http://" + address);
  }
  if (switches.web_security_off_requested) {
    log::line("[WindowHost] --disable-web-security is not applied: web security stays on");
  }
}

void GtkHost::run_impl(const RunOptions& options) {
  // gtk_init_check returns false when no display can be opened.
  if (!gtk_init_check(nullptr, nullptr)) throw std::runtime_error("cannot open a display for GTK");
  // Claimed before any window is realized. Until then, is_current is true on every thread.
  ui_thread::claim();
  const EngineSwitches switches = browser_switches_from_environment();
  apply_switches(switches);
  std::vector<std::shared_ptr<GtkHostWindow>> waiting;
  {
    std::lock_guard lock(mutex_);
    // One context is shared by every window that has no ephemeral context of its own.
    realize_options_.context = gtk_compat::make_web_context(options, switches);
    // Developer tools are on either with the debug option or when an inspector port is set.
    realize_options_.developer_tools = options.debug || switches.inspector_port.has_value();
    realize_options_.open_inspector = switches.open_inspector;
    running_ = true;
    waiting = windows_;
  }
  for (const auto& window : waiting) window->realize(realize_options_);
  // The loop is entered only with at least one window. Only window_closed calls gtk_main_quit, so
  // with none the loop would never return.
  if (!waiting.empty()) gtk_main();
  // Cleared under the lock so a later create_window_impl no longer realizes through a stopped
  // loop.
  std::lock_guard lock(mutex_);
  running_ = false;
}

void GtkHost::window_closed(const std::string& uid) {
  bool last = false;
  {
    std::lock_guard lock(mutex_);
    std::erase_if(windows_, [&](const auto& window) { return window->uid() == uid; });
    // Decided under the same lock as the erase, so only the call that empties the list while
    // running quits the loop.
    last = windows_.empty() && running_;
  }
  if (last) gtk_main_quit();
}

std::shared_ptr<WindowHost> make_gtk_host() { return std::make_shared<GtkHost>(); }

bool open_gtk_display(const char* program_class) {
  if (!gtk_init_check(nullptr, nullptr)) return false;
  // Set after start-up, which sets its own from the program's name.
  gdk_set_program_class(program_class);
  return true;
}

}  // namespace ovrana::window_host
