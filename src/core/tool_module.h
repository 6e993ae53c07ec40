#pragma once
// What a tool module offers the registry: its manifests and the handlers they name.
#include "platform/json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace ovrana::tools {

// A handler takes its arguments by name (the members of `args`, already checked
// against the manifest's schema, defaults filled in) and returns a record.
// Orderly refusals are records with an `error` text; an exception is a failure
// of the call and becomes the failure envelope.
using Handler = std::function<Json(const Json& args)>;

struct LoadedModule {
  // Absent when the module exposes no manifest list (it is then skipped).
  std::optional<Json> TOOL_MANIFEST;
  std::map<std::string, Handler> handlers;
};

struct ToolModule {
  std::string name;  // "tools.<module>"
  // Loads the module; may throw, which the registry reports as a loading failure.
  std::function<LoadedModule()> load;
};

}  // namespace ovrana::tools
