/*
 * Builds the main window's parameters from the settings and the prepared start-up, and creates the
 * window with logged fallbacks. The parameters set the size and the bridge origins. With the
 * bootstrap shell they also carry either an inline page or the local /oc/shell address, and in the
 * second case the page goes back as shell_html for the local server to serve. Creation passes the
 * host's refusals to the shared creation routine and logs a line for the first two.
 */
#include "main/window/main_window.h"

#include "core/local_port.h"
#include "core/settings_parse.h"
#include "main/pages/filled_pages.h"
#include "main/window/creation.h"
#include "platform/log.h"
#include "platform/url.h"

#include <algorithm>
#include <array>

namespace ovrana::main_window {

namespace {

constexpr const char* kBackground = "#050505";
// What each refusal of the host gives up, by the number of the try it ended.
constexpr std::array<const char*, 2> kFallbackLines = {
    "[OvranaCode] create_window does not support frameless; falling back with the bridge object kept: ",
    "[OvranaCode] create_window does not support the bridge object; falling back to a plain window: "};

// A missing, unparsable or non-positive setting falls back to the built-in default, and that
// default falls back to 800 if it does not parse either; for example, a width of -5 gives the
// default width.
int size_setting(const config::Config& cfg, const std::string& key) {
  const auto value = settings::to_integer(cfg.get(key));
  if (value && *value > 0) return static_cast<int>(*value);
  return settings::to_integer(config::Config::builtin_defaults().at(key)).value_or(800);
}

}  // namespace

MainWindowParams main_window_params(const config::Config& cfg, const startup::Startup& prepared,
                                    std::shared_ptr<window_host::BridgeObject> bridge,
                                    const std::string& bootstrap_shell_page) {
  window_host::WindowParams params;
  params.title = "OvranaCode";
  params.url = runtime::build_entry_url(prepared.runtime_base_url);
  params.width = size_setting(cfg, "window_width");
  params.height = size_setting(cfg, "window_height");
  params.min_width = 900;
  params.min_height = 560;
  params.resizable = true;
  // Without the native frame code of another platform, "custom" also needs an
  // undecorated window here; only the page's own title bar is shown.
  params.frameless = prepared.options.USE_CUSTOM_TITLEBAR;
  params.text_select = true;
  params.bridge = std::move(bridge);
  // Only the client's own pages and the service's may work the window.
  for (const std::string& address : {local_base_url(), prepared.runtime_base_url, runtime::service_address(cfg)}) {
    const std::string origin = url::document_origin(address);
    if (!origin.empty() &&
        std::find(params.bridge_origins.begin(), params.bridge_origins.end(), origin) == params.bridge_origins.end())
      params.bridge_origins.push_back(origin);
  }
  // Without the bootstrap shell the window loads the entry URL directly, and no shell page is
  // served.
  if (!prepared.options.USE_BOOTSTRAP_SHELL) return {.params = std::move(params), .shell_html = ""};

  runtime::ExtraQuery extra;
  if (prepared.options.PERSISTENT_OUTER_SHELL) extra.emplace_back("oc_iframe_content", 1);
  const std::string bootstrap_entry = runtime::build_entry_url(prepared.runtime_base_url, extra);
  const std::string page =
      filled_pages::main_bootstrap_page(bootstrap_shell_page, bootstrap_entry, prepared.auto_escape_iframe_login_loop);
  std::string shell_html;
  // A persistent outer shell is served by the local server at /oc/shell, and the window points
  // there. Otherwise the page is handed inline as the window's HTML and the URL is cleared.
  if (prepared.options.PERSISTENT_OUTER_SHELL) {
    shell_html = page;
    params.url = local_base_url() + "/oc/shell";
  } else {
    params.url.clear();
    params.html = page;
  }
  // The custom title bar drags through the bridge instead.
  params.drag_by_content = false;
  params.background_color = kBackground;
  return {.params = std::move(params), .shell_html = std::move(shell_html)};
}

Result<std::shared_ptr<window_host::Window>> create_main_window(window_host::WindowHost& host,
                                                                window_host::WindowParams params,
                                                                const window_host::WindowSetup& prepare) {
  return window_creation::create_window(host, std::move(params), prepare,
                                        [](int tried, const window_host::UnsupportedOption& refusal) {
                                          // Only tries 0 and 1 have a line; the third refusal ends
                                          // the creation with its error instead.
                                          if (tried < static_cast<int>(kFallbackLines.size()))
                                            log::line(std::string(kFallbackLines[tried]) + refusal.what());
                                        });
}

}  // namespace ovrana::main_window
