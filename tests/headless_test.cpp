// Starts the real `ovranacode --headless` in a throw-away app root.
#include "loopback_listener.h"
#include "platform/json.h"
#include "test_support.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ovrana {
namespace {

using testing::ChildProcess;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::read_file;
using testing::TempDir;
using testing::write_file;

// The child prints this line once the node is up, and the tests wait for it before checking output
// or files.
constexpr const char* kReady = "[OvranaCode] headless tool node running";

struct Node {
  // Starts the binary in headless mode, passing the app root and port through the environment. The
  // port defaults to one testing::free_port reports as free.
  explicit Node(const TempDir& root, int port = testing::free_port())
      : port(port),
        child({testing::binary("ovranacode").string(), "--headless"},
              {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(port)}) {}
  int port;
  ChildProcess child;
};

// Reports whether anything accepts a TCP connection on the loopback port; only a successful
// connect counts.
bool something_listens(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return connected;
}

TEST(Headless, FirstStartWritesTheSettingsAndASecondLeavesThemByteForByte) {
  TempDir root;
  std::string first_file;
  {
    Node node(root);
    ASSERT_TRUE(node.child.wait_for_line(kReady)) << node.child.output();
    // A node stopped by SIGTERM is expected to exit with status 0 and to log that it is stopping.
    EXPECT_EQ(node.child.stop(SIGTERM), 0);
    const std::string out = node.child.output();
    EXPECT_THAT(out, HasSubstr("[OvranaWindow] mode=custom frameless=False custom_titlebar=True\n"));
    EXPECT_THAT(out, HasSubstr("[OvranaProxy] runtime_base_url=http://127.0.0.1:"));
    EXPECT_THAT(out, HasSubstr("[OvranaAuthTrace] auth_trace_enabled=True\n"));
    EXPECT_THAT(out, HasSubstr("SIGTERM received, stopping"));
    first_file = read_file(root.path() / "config.json");
    const Json file = Json::parse(first_file);
    // The settings file written on first start holds 27 top-level keys.
    EXPECT_EQ(file.size(), 27u);  // the built-in keys and the token
    // The written file lists ovrana_url as its first key.
    EXPECT_EQ(file.items().begin().key(), "ovrana_url");
    EXPECT_EQ(file["agent_token"].get<std::string>().rfind("ocdp1:", 0), 0u);
    struct stat st {};
    ASSERT_EQ(::stat((root.path() / "config.json").c_str(), &st), 0);
    // Only the owner may read or write the settings file, which holds the agent token.
    EXPECT_EQ(st.st_mode & 0777, 0600);
  }
  Node again(root);
  ASSERT_TRUE(again.child.wait_for_line(kReady)) << again.child.output();
  EXPECT_EQ(again.child.stop(SIGINT), 0);
  // Rereads the file after the second start, which must neither rewrite nor reorder it.
  EXPECT_EQ(read_file(root.path() / "config.json"), first_file);
}

// A settings file that does not parse is reported but left byte for byte, and the node still runs
// with the custom window mode.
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

TEST(Headless, APortTakenByAnotherProgramFailsTheStartBeforeTheNodeRuns) {
  TempDir root;
  // The listener holds the port, so the node's bind is refused.
  const testing::LoopbackListener taken;
  Node node(root, taken.port());
  EXPECT_TRUE(node.child.wait_for_line("[OvranaServer] cannot listen on 127.0.0.1:" + std::to_string(taken.port()) +
                                       ": Address already in use"))
      << node.child.output();
  // Exit status 1 within ten seconds, without ever printing the ready line.
  EXPECT_EQ(node.child.wait_exit(std::chrono::seconds(10)), 1) << node.child.output();
  EXPECT_THAT(node.child.output(), Not(HasSubstr(kReady)));
}

// Expected exit codes: 0 for --help and --version, and 2 for an unknown option.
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

TEST(SingleInstance, ASecondStartOnTheSameAppRootLeavesSettingsAndPortAlone) {
  TempDir root;
  Node first(root);
  ASSERT_TRUE(first.child.wait_for_line(kReady)) << first.child.output();
  const std::string settings = read_file(root.path() / "config.json");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* line;
  } cases[] = {
      {"second node", {"--headless"}, "a tool node already runs for the app root "},
      // Refused before any window host starts, so no display is needed to see it.
      {"window beside a node", {}, "a headless tool node already runs for the app root "},
  };
  for (const auto& c : cases) {
    // Each refused start gets a fresh port, so a later listener on it could only come from the
    // refused process.
    const int other_port = testing::free_port();
    std::vector<std::string> argv{testing::binary("ovranacode").string()};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    ChildProcess second(argv,
                        {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(other_port)});
    EXPECT_TRUE(second.wait_for_line(c.line)) << c.name << ": " << second.output();
    EXPECT_THAT(second.output(), HasSubstr(root.path().string())) << c.name;
    // A refused second start exits with status 1, names the app root it collided with, and leaves
    // the settings file unchanged.
    EXPECT_EQ(second.stop(0), 1) << c.name;
    EXPECT_FALSE(something_listens(other_port)) << c.name;
    EXPECT_EQ(read_file(root.path() / "config.json"), settings) << c.name;
  }
  EXPECT_TRUE(something_listens(first.port)) << "the first node keeps serving";
  EXPECT_EQ(first.child.stop(SIGTERM), 0);
}

TEST(SingleInstance, NodesOfOtherAppRootsRunSideBySideAndAnEndedNodeFreesItsRoot) {
  TempDir root, other;
  Node first(root), beside(other);
  ASSERT_TRUE(first.child.wait_for_line(kReady)) << first.child.output();
  ASSERT_TRUE(beside.child.wait_for_line(kReady)) << beside.child.output();
  // A killed node cannot clean up; the system drops its lock.
  EXPECT_EQ(first.child.stop(SIGKILL), 128 + SIGKILL);
  // A new node on the killed node's root must start normally.
  Node again(root);
  EXPECT_TRUE(again.child.wait_for_line(kReady)) << again.child.output();
}

TEST(Windowed, WithoutADisplayItSaysWhyAndFails) {
  TempDir root;
  ChildProcess client({testing::binary("ovranacode").string()},
                      {"OVRANA_APP_ROOT=" + root.path().string(),
                       "OVRANA_LOCAL_PORT=" + std::to_string(testing::free_port()), "DISPLAY=", "WAYLAND_DISPLAY="});
  EXPECT_TRUE(client.wait_for_line("[OvranaCode] window host failed: cannot open a display")) << client.output();
  EXPECT_EQ(client.stop(0), 1) << client.output();
  // The whole output is this single line, so nothing else runs before the window host fails.
  EXPECT_EQ(client.output(), "[OvranaCode] window host failed: cannot open a display for GTK\n");
  EXPECT_FALSE(std::filesystem::exists(root.path() / "config.json")) << "settings are not touched";
}

}  // namespace
}  // namespace ovrana
