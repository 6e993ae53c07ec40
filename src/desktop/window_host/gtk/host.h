#pragma once
// The window host on GTK 3 and WebKitGTK: the event loop runs on the thread that
// calls run(); every other thread reaches GTK through the UI thread's queue.
#include "desktop/window_host/browser_switches.h"
#include "desktop/window_host/gtk/window.h"
#include "desktop/window_host/gtk_factory.h"
#include "desktop/window_host/window_host.h"

#include <webkit2/webkit2.h>

namespace ovrana::window_host {

class GtkHostWindow;

class GtkHost : public WindowHost {
 public:
  GtkHost();
  ~GtkHost() override;

 protected:
  std::shared_ptr<Window> create_window_impl(const WindowParams& params, const WindowSetup& prepare) override;
  std::vector<std::shared_ptr<Window>> windows_impl() const override;
  // Throws std::runtime_error when there is no display.
  void run_impl(const RunOptions& options) override;

 private:
  friend class GtkHostWindow;
  // UI thread, from a window's destroy signal.
  void window_closed(const std::string& uid);
  void apply_switches(const EngineSwitches& switches);

  mutable std::mutex mutex_;
  std::vector<std::shared_ptr<GtkHostWindow>> windows_;
  bool running_ = false;
  RealizeOptions realize_options_;
  // Last, so it is joined before the rest of the host goes: calls under way may still reach it.
  WorkerPool bridge_workers_{kBridgeWorkers};
};

}  // namespace ovrana::window_host
