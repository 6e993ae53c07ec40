#include "core/tool_module.h"
#include "tools/renderer.h"

namespace ovrana::tools {

std::vector<ToolModule> builtin_tool_modules() {
  std::vector<ToolModule> modules;
  modules.push_back(renderer::tool_module());
  return modules;
}

}  // namespace ovrana::tools
