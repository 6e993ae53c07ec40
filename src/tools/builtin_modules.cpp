#include "core/tool_module.h"

namespace ovrana::tools {

std::vector<ToolModule> builtin_tool_modules() {
  std::vector<ToolModule> modules;
  return modules;
}

}  // namespace ovrana::tools
