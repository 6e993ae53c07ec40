#pragma once
// The main window's life cycle: what its shown event and each of its page loads
// do, from the native chrome to the agent registration that starts the tunnel.
#include "core/tool_registry.h"
#include "desktop/window_host/window_host.h"
#include "main/runtime_options.h"
#include "main/window/chrome.h"
#include "platform/json.h"

#include <array>
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace ovrana::window_lifecycle {

using std::chrono::milliseconds;
using window_host::Window;

// The main window's pauses and retry budgets; the defaults are the product's,
// tests shorten the pauses.
struct Timings {
  // At shown: a frameless window's border off again, and the first navigation.
  milliseconds borderless_delay{60};
  milliseconds first_navigation_delay{220};
  window_chrome::RetryTimings resizable_frame{.attempts = 80, .retry_pause = milliseconds{30}};
  window_chrome::RetryTimings custom_chrome{.attempts = 140,
                                            .bar_waits = 110,
                                            .bar_pause = milliseconds{30},
                                            .retry_pause = milliseconds{30},
                                            .early_attempts = 6,
                                            .early_refresh_pause = milliseconds{40}};
  // After a runtime page's load, frameless: the maximised state, a repaint, the border off again.
  milliseconds frameless_sync_delay{120};
  milliseconds frameless_refresh_delay{220};
  milliseconds frameless_borderless_delay{260};
  // After a runtime page's load, custom: a repaint, the custom chrome, the resizable frame.
  milliseconds custom_refresh_delay{180};
  milliseconds custom_chrome_delay{220};
  milliseconds custom_resizable_delay{240};
  // The first runtime page's layout: the pauses before its repaint and its two nudges.
  std::array<milliseconds, 3> first_layout_pauses{milliseconds{200}, milliseconds{100}, milliseconds{120}};
  // From the registration to the cookie read that starts the tunnel.
  milliseconds cookie_sync_wait{2000};
};

// What start-up hands the handlers.
struct Context {
  runtime::RuntimeOptions options;
  bool iframe_shell_enabled = false;
  bool native_navigation_cover = false;
  std::string runtime_base_url;
  std::string runtime_host;
  std::string agent_token;
  // The tool list in the language-model format, taken once at start.
  Json tools = Json::array();
  std::shared_ptr<const tool_registry::ToolRegistry> registry;
  // The service's own address, read when the tunnel starts.
  std::function<std::string()> service_base_url;
  // Starts the agent tunnel loop on a counted daemon thread of its own.
  std::function<void(std::shared_ptr<const tool_registry::ToolRegistry>, std::string token, std::string base_url)>
      start_tunnel;
  window_chrome::NativeChrome chrome;
  Timings timings = {};
  std::string titlebar_script;
  std::string early_page_script;
  // Empty while the build has no page patch script.
  std::string page_patch_script;
};

// Registers the scripts every document of the window runs first. Called before
// the window opens: the first document starts loading before the window is shown.
void register_startup_scripts(Window& win, const Context& context);
// The `ovranacode_agent` cookie for the runtime host and the service's host.
void set_agent_cookie(Window& win, const Context& context);
// Hooks on_shown and on_loaded on the window.
void hook(Window& win, std::shared_ptr<const Context> context);

void on_shown(const std::shared_ptr<Window>& win, const Context& context);
void on_loaded(const std::shared_ptr<Window>& win, const std::shared_ptr<const Context>& context);

// The page scripts the loaded handler evaluates.
std::string model_sync_script();
// The page's `location.href`; empty when it cannot be read.
std::string href_of(Window& win);
// Hides the early page script's loading overlay, when the page has it.
std::string hide_doc_boot_call(const std::string& reason);
std::string registration_script(const std::string& agent_token, const Json& tools, int local_port);

}  // namespace ovrana::window_lifecycle
