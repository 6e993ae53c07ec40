#pragma once
// The file tools `local_file_read`, `local_file_write` and `local_file_list`,
// confined to the folders of the setting `allowed_dirs`.
#include "core/tool_module.h"
#include "platform/json.h"

namespace ovrana::tools::file_ops {

extern const Json TOOL_MANIFEST;

// args: `path`, `encoding`. Returns {content, size} or an `error` record.
Json file_read(const Json& args);
// args: `path`, `content`, `encoding`. Returns {success, bytes_written} or an `error` record.
Json file_write(const Json& args);
// args: `path`. Returns {entries, count} or an `error` record.
Json file_list(const Json& args);

ToolModule tool_module();

}  // namespace ovrana::tools::file_ops
