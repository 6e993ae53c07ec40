/*
 * Runs the start-up steps shared by the windowed client and the headless node and returns them in
 * one record. The order matters: the window mode line is logged before the base URL is resolved,
 * and the URL resolution can probe a loopback service and queue a toast. The host is derived from
 * that URL, and the browser switches are written to the environment before the token and the trace
 * flag are read.
 */
#include "main/startup.h"

#include "core/settings_parse.h"
#include "platform/log.h"
#include "tools/builtin_modules.h"

namespace ovrana::startup {

std::shared_ptr<const tool_registry::ToolRegistry> builtin_registry() {
  return std::make_shared<const tool_registry::ToolRegistry>(tools::builtin_tool_modules());
}

Startup prepare(const config::Config& cfg) {
  Startup prepared;
  prepared.registry = builtin_registry();
  prepared.options = runtime::resolve_runtime_options(cfg);
  log::line(std::string("[OvranaWindow] mode=") + runtime::window_mode_name(prepared.options.WINDOW_MODE) +
            " frameless=" + log::flag(prepared.options.USE_FRAMELESS) +
            " custom_titlebar=" + log::flag(prepared.options.USE_CUSTOM_TITLEBAR));
  // With the local proxy off and a loopback address set, this blocks until the probe answers or
  // times out.
  prepared.runtime_base_url = runtime::resolve_runtime_base_url(cfg);
  log::line("[OvranaProxy] runtime_base_url=" + prepared.runtime_base_url);
  prepared.runtime_host = runtime::runtime_host(prepared.runtime_base_url);
  prepared.auto_escape_iframe_login_loop = settings::on_word(cfg.get("auto_escape_iframe_login_loop", false));
  // Only the persistent outer shell gets the page-compatibility switches, while the devtools
  // switches depend on their own setting.
  runtime::apply_browser_switches(cfg, prepared.options.PERSISTENT_OUTER_SHELL);
  prepared.agent_token = cfg.agent_token();
  prepared.auth_trace = settings::on_word(cfg.get("auth_trace", true));
  log::line(std::string("[OvranaAuthTrace] auth_trace_enabled=") + log::flag(prepared.auth_trace));
  return prepared;
}

}  // namespace ovrana::startup
