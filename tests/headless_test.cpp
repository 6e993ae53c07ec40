// Starts the real `ovranacode --headless` in a throw-away app root.
#include "platform/json.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

namespace ovrana {
namespace {

using ::testing::HasSubstr;
using testing::ChildProcess;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

constexpr const char* kReady = "[OvranaCode] headless tool node running";

struct Node {
  explicit Node(const TempDir& root)
      : child({testing::binary("ovranacode").string(), "--headless"},
              {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(testing::free_port())}) {}
  ChildProcess child;
};

TEST(Headless, FirstStartWritesTheSettingsAndASecondLeavesThemByteForByte) {
  TempDir root;
  std::string first_file;
  {
    Node node(root);
    ASSERT_TRUE(node.child.wait_for_line(kReady)) << node.child.output();
    EXPECT_EQ(node.child.stop(SIGTERM), 0);
    const std::string out = node.child.output();
    EXPECT_THAT(out, HasSubstr("[OvranaWindow] mode=custom frameless=False custom_titlebar=True\n"));
    EXPECT_THAT(out, HasSubstr("[OvranaProxy] runtime_base_url=http://127.0.0.1:"));
    EXPECT_THAT(out, HasSubstr("[OvranaAuthTrace] auth_trace_enabled=True\n"));
    EXPECT_THAT(out, HasSubstr("SIGTERM received, stopping"));
    first_file = read_file(root.path() / "config.json");
    const Json file = Json::parse(first_file);
    EXPECT_EQ(file.size(), 26u);
    EXPECT_EQ(file.items().begin().key(), "ovrana_url");
    EXPECT_EQ(file["agent_token"].get<std::string>().rfind("ocdp1:", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((root.path() / "config.json").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600);
  }
  Node again(root);
  ASSERT_TRUE(again.child.wait_for_line(kReady)) << again.child.output();
  EXPECT_EQ(again.child.stop(SIGINT), 0);
  EXPECT_EQ(read_file(root.path() / "config.json"), first_file);
}

TEST(Headless, ADamagedSettingsFileIsLeftUntouched) {
  TempDir root;
  const std::string damaged = "{\"window_mode\": \"native\",";
  write_file(root.path() / "config.json", damaged);
  Node node(root);
  ASSERT_TRUE(node.child.wait_for_line(kReady)) << node.child.output();
  node.child.stop(SIGTERM);
  EXPECT_THAT(node.child.output(), HasSubstr("is not valid JSON"));
  EXPECT_THAT(node.child.output(), HasSubstr("[OvranaWindow] mode=custom"));
  EXPECT_EQ(read_file(root.path() / "config.json"), damaged);
}

TEST(Headless, HelpVersionAndUnknownOptions) {
  ChildProcess help({testing::binary("ovranacode").string(), "--help"});
  help.wait_for_line("--headless");
  EXPECT_EQ(help.stop(0), 0);
  ChildProcess version({testing::binary("ovranacode").string(), "--version"});
  version.wait_for_line("ovranacode ");
  EXPECT_EQ(version.stop(0), 0);
  ChildProcess bad({testing::binary("ovranacode").string(), "--bogus"});
  bad.wait_for_line("unknown option");
  EXPECT_EQ(bad.stop(0), 2);
}

}  // namespace
}  // namespace ovrana
