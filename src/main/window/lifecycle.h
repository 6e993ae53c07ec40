#pragma once
// The main window's life cycle: what its shown event and each of its page loads
// do, from the native chrome to the agent registration that starts the tunnel.
#include "core/tool_registry.h"
#include "desktop/window_host/window_host.h"
#include "main/runtime_options.h"
#include "platform/json.h"

#include <functional>
#include <memory>
#include <string>

namespace ovrana::window_lifecycle {

using window_host::Window;

// The native chrome operations the handlers call; the product's are wintitle's.
struct NativeChrome {
  std::function<void(Window&, bool emulate_snap)> install;
  std::function<bool(Window&)> enforce_borderless_chrome;
  std::function<bool(Window&)> force_frame_refresh;
  std::function<bool(Window&)> ensure_resizable_frame;
  std::function<bool(Window&)> enable_custom_chrome;
  std::function<bool(Window&)> nudge_window_size;
  std::function<bool(Window&)> sync_max_state;
  std::function<bool(Window&)> set_webview_dark_background;
  std::function<bool(Window&)> install_navigation_cover;
  std::function<bool(Window&, bool hide)> release_navigation_cover;
  std::function<bool(Window&, bool enabled)> set_window_topmost;
};
NativeChrome wintitle_chrome();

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
  // Starts the agent tunnel loop on a thread of its own.
  std::function<void(std::shared_ptr<const tool_registry::ToolRegistry>, std::string token, std::string base_url)>
      start_tunnel;
  NativeChrome chrome;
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
