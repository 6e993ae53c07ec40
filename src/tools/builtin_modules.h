#pragma once
// The tool modules this build provides; the entry routine composes the
// registries from them.
#include "core/tool_module.h"

#include <vector>

namespace ovrana::tools {

std::vector<ToolModule> builtin_tool_modules();

}  // namespace ovrana::tools
