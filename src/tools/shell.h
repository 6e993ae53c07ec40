#pragma once
// The tool `local_shell_exec`: one command line through /bin/sh, guarded by a
// fixed list of forbidden fragments and the optional whitelist (shell_rules.h).
#include "core/tool_module.h"
#include "platform/json.h"

#include <string_view>

namespace ovrana::tools::shell {

extern const Json TOOL_MANIFEST;

// args: `command` (text), `cwd` (text, optional), `timeout` (number of seconds).
// Returns {stdout, stderr, returncode} or a record with an `error` text.
Json shell_exec(const Json& args);

// What the command printed, as text: strict UTF-8, else GB18030, else GBK, else
// UTF-8 with U+FFFD for each invalid sequence.
std::string decode_output(std::string_view bytes);

ToolModule tool_module();

}  // namespace ovrana::tools::shell
