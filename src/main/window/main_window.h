#pragma once
// The main window: its parameters from the settings and the runtime options, and
// its creation with the fallbacks for a host that refuses options.
#include "core/config.h"
#include "desktop/window_host/window_host.h"
#include "main/startup.h"
#include "platform/result.h"

#include <memory>
#include <string>

namespace ovrana::main_window {

struct MainWindowParams {
  window_host::WindowParams params;
  // The bootstrap page when the local server is to serve it at /oc/shell; empty otherwise.
  std::string shell_html;
};

// The main window's parameters and the page the local server serves for it.
MainWindowParams main_window_params(const config::Config& cfg, const startup::Startup& prepared,
                                    std::shared_ptr<window_host::BridgeObject> bridge,
                                    const std::string& bootstrap_shell_page);

// Creates the window, `prepare` hooking it before it opens. A refused frameless
// parameter is dropped, then the bridge object, each with its log line; the
// error is a third refusal's or any other failure of the host.
[[nodiscard]] Result<std::shared_ptr<window_host::Window>> create_main_window(
    window_host::WindowHost& host, window_host::WindowParams params, const window_host::WindowSetup& prepare = {});

}  // namespace ovrana::main_window
