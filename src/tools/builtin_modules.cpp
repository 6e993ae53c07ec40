/*
 * Collects the file_ops, renderer and shell tool modules, in that order, into a new vector on each
 * call.
 */
#include "tools/builtin_modules.h"

#include "tools/file_ops.h"
#include "tools/renderer.h"
#include "tools/shell.h"

namespace ovrana::tools {

std::vector<ToolModule> builtin_tool_modules() {
  std::vector<ToolModule> modules;
  modules.push_back(file_ops::tool_module());
  modules.push_back(renderer::tool_module());
  modules.push_back(shell::tool_module());
  return modules;
}

}  // namespace ovrana::tools
