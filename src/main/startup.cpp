#include "main/startup.h"

#include "core/settings_parse.h"
#include "platform/log.h"
#include "tools/builtin_modules.h"

namespace ovrana::startup {

std::shared_ptr<const tool_registry::ToolRegistry> builtin_registry() {
  return std::make_shared<const tool_registry::ToolRegistry>(tools::builtin_tool_modules());
}

Startup prepare(const config::Config& cfg) {
  Startup s;
  s.registry = builtin_registry();
  s.options = runtime::resolve_runtime_options(cfg);
  log::line("[OvranaWindow] mode=" + s.options.WINDOW_MODE + " frameless=" + log::flag(s.options.USE_FRAMELESS) +
            " custom_titlebar=" + log::flag(s.options.USE_CUSTOM_TITLEBAR));
  s.runtime_base_url = runtime::_resolve_runtime_base_url(cfg);
  log::line("[OvranaProxy] runtime_base_url=" + s.runtime_base_url);
  s.runtime_host = runtime::runtime_host(s.runtime_base_url);
  s.auto_escape_iframe_login_loop = settings::on_word(cfg.get("auto_escape_iframe_login_loop", false));
  runtime::apply_browser_switches(cfg, s.options.PERSISTENT_OUTER_SHELL);
  s.agent_token = cfg.agent_token();
  s.auth_trace = settings::on_word(cfg.get("auth_trace", true));
  log::line(std::string("[OvranaAuthTrace] auth_trace_enabled=") + log::flag(s.auth_trace));
  return s;
}

}  // namespace ovrana::startup
