#pragma once
// The part of the entry routine shared by the windowed client and the headless
// node: registry, runtime options and base URL, browser switches, log lines.
#include "core/config.h"
#include "core/tool_registry.h"
#include "main/runtime_options.h"

#include <memory>
#include <string>

namespace ovrana::startup {

struct Startup {
  std::shared_ptr<const tool_registry::ToolRegistry> registry;
  runtime::RuntimeOptions options;
  std::string runtime_base_url;
  std::string runtime_host;
  std::string agent_token;
  bool auth_trace = true;
  bool auto_escape_iframe_login_loop = false;
};

// Builds the registry, logs the mode line, resolves the runtime base URL and host,
// applies the browser switches and reads the token and the auth trace flag.
// The registry of the built-in tool modules (the tunnel and the local server each get one).
std::shared_ptr<const tool_registry::ToolRegistry> builtin_registry();

Startup prepare(const config::Config& cfg);

}  // namespace ovrana::startup
