/*
 * Checks the tool registry, which is built from module descriptions. Each module's load function
 * yields a manifest list and a handler map, and the registry lists, formats and executes the tools
 * it took from them. The tests cover discovery order, skipped and failing modules, and a later
 * duplicate replacing an earlier one in place. They also cover the function-call listing offered
 * to a model and the envelopes that execute returns for success, unknown names, argument
 * mismatches and handlers that throw.
 */
#include "core/tool_registry.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <stdexcept>

namespace ovrana::tool_registry {
namespace {

using ::testing::HasSubstr;
using tools::LoadedModule;
using tools::ToolModule;

// The manifest has one required string parameter, an integer that defaults to 1 and an optional
// boolean. The handler name defaults to "echo"; passing another name lets a test point a manifest
// at a handler its module lacks.
Json echo_manifest(const std::string& name, const std::string& handler = "echo") {
  return Json{{"name", name},
              {"handler", handler},
              {"description", "回声"},
              {"parameters",
               {{"type", "object"},
                {"properties",
                 {{"text", {{"type", "string"}}},
                  {"times", {{"type", "integer"}, {"default", 1}}},
                  {"flag", {{"type", "boolean"}}}}},
                {"required", {"text"}}}}};
}

// Returns its arguments under "args", so a test sees exactly which named arguments, defaults
// included, reached the handler.
Json echo(const Json& args) { return Json{{"args", args}}; }

// The load lambda holds copies of the manifests and handlers, so every call of load returns the
// same LoadedModule.
ToolModule module(const std::string& name, Json manifests, std::map<std::string, tools::Handler> handlers) {
  return ToolModule{.name = name, .load = [manifests, handlers] {
                      return LoadedModule{.TOOL_MANIFEST = manifests, .handlers = handlers};
                    }};
}

// Reads tool names from either listing: the LLM format nests the name under "function", while the
// plain list keeps it at the top level.
std::vector<std::string> names(const Json& list) {
  std::vector<std::string> out;
  for (const auto& tool : list) out.push_back(tool.contains("function") ? tool["function"]["name"] : tool["name"]);
  return out;
}

// Modules are taken in name order (tools.alpha before tools.zeta), and a2 and a1 keep their
// manifest order. tools._hidden contributes nothing, and a module with no manifest adds no tool.
// Both listings must agree.
TEST(Discovery, SortsModulesSkipsPrivateOnesAndKeepsManifestOrder) {
  ToolRegistry registry({
      module("tools.zeta", Json::array({echo_manifest("z1")}), {{"echo", echo}}),
      module("tools._hidden", Json::array({echo_manifest("hidden")}), {{"echo", echo}}),
      module("tools.alpha", Json::array({echo_manifest("a2"), echo_manifest("a1")}), {{"echo", echo}}),
      ToolModule{.name = "tools.nomanifest",
                 .load =
                     [] {
                       return LoadedModule{.TOOL_MANIFEST = std::nullopt, .handlers = {{"echo", echo}}};
                     }},
  });
  EXPECT_EQ(names(registry.list_tools()), (std::vector<std::string>{"a2", "a1", "z1"}));
  EXPECT_EQ(names(registry.list_tools_llm_format()), (std::vector<std::string>{"a2", "a1", "z1"}));
}

// The "dup" from tools.b replaces the one from tools.a: the list still shows dup first and other
// second, but dup now carries the second description.
TEST(Discovery, ASecondRegistrationReplacesButKeepsThePlace) {
  Json second = echo_manifest("dup");
  second["description"] = "second";
  ToolRegistry registry({
      module("tools.a", Json::array({echo_manifest("dup"), echo_manifest("other")}), {{"echo", echo}}),
      module("tools.b", Json::array({second}), {{"echo", echo}}),
  });
  const Json list = registry.list_tools();
  EXPECT_EQ(names(list), (std::vector<std::string>{"dup", "other"}));
  EXPECT_EQ(list[0]["description"], "second");
}

// tools.broken registers "first", then fails on "second", whose handler "missing" is not in its
// map; "first" stays. tools.throws fails inside load and adds nothing, and tools.good still
// registers after both. Each failure is logged with the module name, then the reason on the lines
// after it.
TEST(Discovery, AFailingModuleIsLoggedAndKeepsWhatRegisteredBeforeTheFailure) {
  ::testing::internal::CaptureStdout();
  ToolRegistry registry({
      module("tools.broken", Json::array({echo_manifest("first"), echo_manifest("second", "missing")}),
             {{"echo", echo}}),
      ToolModule{.name = "tools.throws",
                 .load = []() -> LoadedModule { throw std::runtime_error("cannot open module"); }},
      module("tools.good", Json::array({echo_manifest("good")}), {{"echo", echo}}),
  });
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(names(registry.list_tools()), (std::vector<std::string>{"first", "good"}));
  EXPECT_THAT(out, HasSubstr("[ToolRegistry] Failed to load tools.broken:\n"));
  EXPECT_THAT(out, HasSubstr("missing"));
  EXPECT_THAT(out, HasSubstr("[ToolRegistry] Failed to load tools.throws:\n"));
  EXPECT_THAT(out, HasSubstr("cannot open module"));
}

// With no modules at all, a warning naming the mode and the tools folder goes to stdout. The LLM
// listing is an empty array, and any execute answers with the unknown tool envelope.
TEST(Discovery, AnEmptyRegistryWarnsAndAnswersUnknownTool) {
  ::testing::internal::CaptureStdout();
  ToolRegistry registry(std::vector<ToolModule>{});
  const std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_THAT(out, HasSubstr("[ToolRegistry] WARNING: no tools loaded (mode=source, tools_dir="));
  EXPECT_EQ(registry.list_tools_llm_format(), Json::array());
  EXPECT_EQ(registry.execute("x", Json::object()), (Json{{"success", false}, {"error", "Unknown tool: x"}}));
}

// A manifest with only a name and a handler gets an empty description and an object schema with
// empty properties. The handler key never appears in this format, and a present required list
// passes through unchanged, as does the non-ASCII description.
TEST(LlmFormat, FillsMissingDescriptionAndParametersAndNeverShowsTheHandler) {
  ToolRegistry registry({module(
      "tools.m", Json::array({Json{{"name", "bare"}, {"handler", "echo"}}, echo_manifest("full")}), {{"echo", echo}})});
  const Json list = registry.list_tools_llm_format();
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (Json{{"type", "function"},
                           {"function",
                            {{"name", "bare"},
                             {"description", ""},
                             {"parameters", {{"type", "object"}, {"properties", Json::object()}}}}}}));
  EXPECT_EQ(list[1]["function"]["description"], "回声");
  EXPECT_FALSE(list[1]["function"].contains("handler"));
  EXPECT_EQ(list[1]["function"]["parameters"]["required"], Json::array({"text"}));
}

// tools.m exposes echo_tool through its echo handler, and tools.f exposes "failing", whose handler
// always throws.
class Execute : public ::testing::Test {
 protected:
  ToolRegistry registry{
      {module("tools.m", Json::array({echo_manifest("echo_tool")}),
              {{"echo", echo}, {"fail", [](const Json&) -> Json { throw std::runtime_error("disk on fire"); }}}),
       module("tools.f", Json::array({echo_manifest("failing", "fail")}),
              {{"fail", [](const Json&) -> Json { throw std::runtime_error("disk on fire"); }}})}};
};

// Named arguments are matched to the schema before the call. The missing "times" gets its default
// of 1, and an explicit null for the optional "flag" is dropped rather than passed. The handler's
// return is wrapped as success plus result.
TEST_F(Execute, PassesNamedArgumentsWithDefaultsAndWrapsTheResult) {
  EXPECT_EQ(registry.execute("echo_tool", Json{{"text", "hi"}}),
            (Json{{"success", true}, {"result", {{"args", {{"text", "hi"}, {"times", 1}}}}}}));
  EXPECT_EQ(registry.execute("echo_tool", Json{{"text", "hi"}, {"times", 3}, {"flag", nullptr}})["result"]["args"],
            (Json{{"text", "hi"}, {"times", 3}}));
}

// A null name shows as None in the message, and the number 5 shows as 5.
TEST_F(Execute, UnknownOrAbsentNamesGiveTheUnknownToolEnvelope) {
  EXPECT_EQ(registry.execute("nope", Json::object()), (Json{{"success", false}, {"error", "Unknown tool: nope"}}));
  EXPECT_EQ(registry.execute(nullptr, Json::object())["error"], "Unknown tool: None");
  EXPECT_EQ(registry.execute(Json(5), Json::object())["error"], "Unknown tool: 5");
}

// Every mismatch fails before echo runs. The error names the handler and the argument, and a
// multi-line traceback names tools.m.echo (module name plus handler name). A null text counts as
// missing, the string "3" is not turned into an integer, and params that are null or an array are
// refused as a whole.
TEST_F(Execute, FailuresOfTheCallNameTheHandlerAndTheArgument) {
  struct Case {
    Json params;
    std::string error_part;
  };
  const std::vector<Case> cases = {
      {.params = Json::object(), .error_part = "echo() missing required argument 'text'"},
      {.params = Json{{"text", nullptr}}, .error_part = "missing required argument 'text'"},
      {.params = Json{{"text", "a"}, {"bogus", 1}}, .error_part = "echo() got an unexpected keyword argument 'bogus'"},
      {.params = Json{{"text", 7}}, .error_part = "echo() argument 'text' must be string, not integer"},
      {.params = Json{{"text", "a"}, {"times", "3"}}, .error_part = "argument 'times' must be integer, not string"},
      {.params = nullptr, .error_part = "echo() takes its arguments as an object, not null"},
      {.params = Json::array({1}), .error_part = "not array"},
  };
  for (const auto& c : cases) {
    const Json envelope = registry.execute("echo_tool", c.params);
    EXPECT_EQ(envelope["success"], false) << c.params;
    EXPECT_THAT(envelope["error"].get<std::string>(), HasSubstr(c.error_part)) << c.params;
    ASSERT_TRUE(envelope.contains("traceback"));
    EXPECT_THAT(envelope["traceback"].get<std::string>(), HasSubstr("tools.m.echo"));
    EXPECT_THAT(envelope["traceback"].get<std::string>(), HasSubstr("\n"));
  }
}

// The handler's exception text becomes the envelope's error exactly, and the traceback names
// tools.f.fail.
TEST_F(Execute, AHandlerThatThrowsGivesTheFailureEnvelope) {
  const Json envelope = registry.execute("failing", Json{{"text", "x"}});
  EXPECT_EQ(envelope["success"], false);
  EXPECT_EQ(envelope["error"], "disk on fire");
  EXPECT_THAT(envelope["traceback"].get<std::string>(), HasSubstr("tools.f.fail"));
}

}  // namespace
}  // namespace ovrana::tool_registry
