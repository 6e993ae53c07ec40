#pragma once
// The local tool test programs: the process-wide settings store over a
// temporary app root, and a registry of the tool modules under test.
#include "app_root.h"
#include "core/config.h"
#include "core/tool_registry.h"
#include "tools/file_ops.h"
#include "tools/shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace ovrana::testing {

class ToolSettingsEnvironment : public ::testing::Environment {
 public:
  // Runs before any test, so before the store's first use.
  void SetUp() override { root_ = std::make_unique<AppRoot>(); }

 private:
  std::unique_ptr<AppRoot> root_;
};

inline ::testing::Environment* const kToolSettingsEnvironment =
    ::testing::AddGlobalTestEnvironment(new ToolSettingsEnvironment);

inline void set_setting(const std::string& key, const Json& value) {
  const Status saved = config::config().set(key, value);
  ASSERT_TRUE(saved) << saved.error;
}

// The registry's envelope for one call.
inline Json run_tool(const std::string& tool, const Json& params) {
  static const tool_registry::ToolRegistry registry({tools::file_ops::tool_module(), tools::shell::tool_module()});
  return registry.execute(tool, params);
}

// The handler's record from a successful envelope.
inline Json tool_result(const std::string& tool, const Json& params) {
  const Json envelope = run_tool(tool, params);
  EXPECT_EQ(envelope.value("success", false), true) << envelope.dump();
  return envelope.value("result", Json());
}

}  // namespace ovrana::testing
