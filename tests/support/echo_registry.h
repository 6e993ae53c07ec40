#pragma once
// A tool registry of two tools that answer with their own arguments, for tests
// of the tunnel that need a tool to call.
#include "core/tool_registry.h"

namespace ovrana::testing {

inline tool_registry::ToolRegistry echo_registry() {
  const Json manifests =
      Json::array({{{"name", "echo"},
                    {"handler", "echo"},
                    {"description", "回声：原样返回参数"},
                    {"parameters", {{"type", "object"}, {"properties", {{"text", {{"type", "string"}}}}}}}},
                   {{"name", "echo_path"},
                    {"handler", "echo"},
                    {"description", "要求 path"},
                    {"parameters",
                     {{"type", "object"}, {"properties", {{"path", {{"type", "string"}}}}}, {"required", {"path"}}}}}});
  const tools::Handler echo = [](const Json& args) { return Json{{"args", args}}; };
  return tool_registry::ToolRegistry(
      {tools::ToolModule{.name = "tools.tunnel_test", .load = [=] {
                           return tools::LoadedModule{.TOOL_MANIFEST = manifests, .handlers = {{"echo", echo}}};
                         }}});
}

}  // namespace ovrana::testing
