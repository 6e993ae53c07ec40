#pragma once
// The registry of local tools: discovery over the tool modules, the tool list in
// the language-model format, and execution wrapped in one result envelope.
#include "core/tool_module.h"
#include "platform/json.h"

#include <string>
#include <vector>

namespace ovrana::tool_registry {

class ToolRegistry {
 public:
  // Discovers the given modules (the entry routine hands in the built-in ones).
  explicit ToolRegistry(std::vector<tools::ToolModule> modules);

  // The raw manifests in registry order.
  Json list_tools() const;
  // OpenAI-compatible function tools in registry order.
  Json list_tools_llm_format() const;
  // Runs a tool; never throws. `tool_name` may be null.
  Json execute(const Json& tool_name, const Json& params) const;

 private:
  struct Entry {
    std::string module;
    Json manifest;
    tools::Handler handler;
  };
  void discover(std::vector<tools::ToolModule> modules);
  void add(Entry entry);

  std::vector<Entry> entries_;  // registry order; names unique
};

}  // namespace ovrana::tool_registry
