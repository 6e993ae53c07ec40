// The real client in a window on the test's X server, against the reference
// service: the main window opens on the local shell page, the service's page
// arrives in its frame through the proxy, and the title bar is painted.
#include "child_reaper.h"
#include "command_output.h"
#include "desktop_geometry.h"
#include "devservice_process.h"
#include "loopback_listener.h"
#include "screen_capture.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>

namespace ovrana {
namespace {

using testing::ChildProcess;
using testing::DevService;
using testing::Geometry;
using ::testing::HasSubstr;
using ::testing::Not;
using testing::TempDir;

TEST(ClientWindow, OpensOnTheShellPageShowsTheServiceAndPaintsItsTitleBar) {
  DevService service({"--port", "0", "--open-auth"});
  TempDir root;
  testing::write_file(root.path() / "config.json", "{\"ovrana_url\": \"" + service.base_url() + "\"}");
  const int port = testing::free_port();
  const std::string local = "http://127.0.0.1:" + std::to_string(port);
  ChildProcess client({testing::binary("ovranacode").string()},
                      {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(port)});

  ASSERT_TRUE(client.wait_for_line("[OvranaWindow] loaded event received url=" + local + "/oc/shell", 90000))
      << client.output();
  // The shell's frame asks for the chat page through the proxy; the service sends it to its login.
  ASSERT_TRUE(client.wait_for_line("stream_detect path=/login", 60000)) << client.output();
  EXPECT_THAT(client.output(), HasSubstr("[OvranaShell] iframe_shell_enabled=False"));
  // The client nudges its width by a pixel and back while it starts; its start-up ends with this line.
  ASSERT_TRUE(client.wait_for_line("[OvranaNav] bootstrap done in", 60000)) << client.output();

  const std::string window = testing::wait_for_visible_window("OvranaCode");
  ASSERT_FALSE(window.empty());
  const Geometry at = testing::geometry_of(window);
  EXPECT_EQ(at.width, 1000);
  EXPECT_EQ(at.height, 700);

  // The close glyph sits in the bar's right end: light strokes on #050505.
  const Geometry buttons{.x = at.x + 860, .y = at.y, .width = 140, .height = 36};
  EXPECT_GT(testing::wait_for_light("client_window", buttons), 0.3) << "title bar buttons not painted";
  EXPECT_LT(testing::light_in(testing::screenshot_path("client_window"), buttons, "minima"), 0.05)
      << "title bar background is not the client's dark colour";
  // The first runtime page is the shell page, which loads no resources: no asset check.
  EXPECT_FALSE(std::filesystem::exists(root.path() / "asset_manifest.json"));

  EXPECT_EQ(client.stop(SIGTERM), 128 + SIGTERM);
}

// The client's whole job against a service that accepts an agent only after its
// page registered it: log in inside the frame, registration with the native
// cookie, the tunnel, a tool call answered, and the close button ending it all.
TEST(ClientWindow, RegistersFromThePageAnswersAToolCallAndEndsOnItsCloseButton) {
  testing::become_child_reaper();
  DevService service({"--port", "0", "--demo-user", "demo"});
  TempDir root;
  testing::write_file(root.path() / "config.json", "{\"ovrana_url\": \"" + service.base_url() + "\"}");
  const int port = testing::free_port();
  ChildProcess client({testing::binary("ovranacode").string()},
                      {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(port)});

  ASSERT_TRUE(client.wait_for_line(
      "[OvranaLoad] sync_cookies begin href=http://127.0.0.1:" + std::to_string(port) + "/oc/shell", 90000))
      << client.output();
  ASSERT_TRUE(client.wait_for_line("[OvranaCode WSS] Tunnel Connected and Authenticated!", 90000)) << client.output();
  const Json agents = service.call("GET", "/dev/agents").body;
  ASSERT_TRUE(agents.is_object() && !agents["registrations"].empty()) << agents.dump();
  const Json& registration = agents["registrations"].back();
  EXPECT_EQ(registration["user"], "demo");
  EXPECT_EQ(registration["callback_url"], "http://localhost:" + std::to_string(port));
  EXPECT_EQ(registration["cookie_agent"], registration["token"]) << "the agent cookie travelled with it";
  EXPECT_EQ(registration["token"].get<std::string>().size(), 48u);
  EXPECT_FALSE(registration["tools"].empty());
  EXPECT_EQ(client.output().find(registration["token"].get<std::string>()), std::string::npos)
      << "the token is in no log line";

  const auto answer = service.call(
      "POST", "/dev/call_tool",
      {{"tool_name", "local_shell_exec"}, {"args", {{"command", "echo answered-by-window"}}}, {"timeout_ms", 20000}});
  ASSERT_EQ(answer.status, 200) << answer.body.dump();
  EXPECT_THAT(answer.body.dump(), HasSubstr("answered-by-window"));

  // Screenshot of the window with the chat page logged in, then its close button.
  const std::string window = testing::wait_for_visible_window("OvranaCode");
  ASSERT_FALSE(window.empty());
  const Geometry at = testing::geometry_of(window);
  // The tool call shows in the chat page.
  EXPECT_GT(testing::wait_for_light("client_window_job", {.x = at.x, .y = at.y, .width = at.width, .height = 600}), 0.3)
      << "the window shows nothing";
  const int close_x = at.x + at.width - 23;
  const int close_y = at.y + 18;
  ASSERT_EQ(std::system(
                ("xdotool mousemove " + std::to_string(close_x) + " " + std::to_string(close_y) + " click 1").c_str()),
            0);
  const int code = client.wait_exit(std::chrono::seconds(30));
  EXPECT_EQ(code, 0) << client.output();
  service.stop();
  EXPECT_TRUE(testing::children_left_after(std::chrono::seconds(20)).empty()) << "a process of the client is left";
}

TEST(ClientWindow, APortHeldByAnotherProgramEndsTheStartBeforeAnyWindowOpens) {
  TempDir root;
  testing::write_file(root.path() / "config.json", "{\"ovrana_url\": \"http://127.0.0.1:9\"}");
  const testing::LoopbackListener taken;
  const std::string port = std::to_string(taken.port());
  ChildProcess client({testing::binary("ovranacode").string()},
                      {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + port});
  EXPECT_TRUE(
      client.wait_for_line("[OvranaServer] cannot listen on 127.0.0.1:" + port + ": Address already in use", 30000))
      << client.output();
  EXPECT_EQ(client.wait_exit(std::chrono::seconds(30)), 1) << client.output();
  EXPECT_THAT(client.output(), Not(HasSubstr("[OvranaWindow] shown event received")));
  EXPECT_EQ(testing::visible_window_id("OvranaCode"), "");
}

TEST(ClientWindow, ASecondStartBringsTheRunningWindowToTheFrontAndEnds) {
  TempDir root;
  testing::write_file(root.path() / "config.json", "{\"ovrana_url\": \"http://127.0.0.1:9\"}");
  const std::vector<std::string> env{"OVRANA_APP_ROOT=" + root.path().string(),
                                     "OVRANA_LOCAL_PORT=" + std::to_string(testing::free_port())};
  ChildProcess first({testing::binary("ovranacode").string()}, env);
  ASSERT_TRUE(first.wait_for_line("[OvranaWindow] shown event received", 90000)) << first.output();
  const std::string id = testing::wait_for_visible_window("OvranaCode");
  ASSERT_FALSE(id.empty()) << first.output();
  // The class that the desktop entry's StartupWMClass names.
  EXPECT_THAT(testing::command_output("xprop -id " + id + " WM_CLASS"), HasSubstr("\"OvranaCode\""));

  ASSERT_EQ(std::system(("xdotool windowminimize --sync " + id).c_str()), 0);
  EXPECT_EQ(testing::visible_window_id("OvranaCode"), "");
  const std::string settings = testing::read_file(root.path() / "config.json");

  const int second_port = testing::free_port();
  ChildProcess second({testing::binary("ovranacode").string()},
                      {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(second_port)});
  EXPECT_TRUE(second.wait_for_line("its window is shown", 30000)) << second.output();
  EXPECT_EQ(second.stop(0), 0) << second.output();
  EXPECT_TRUE(first.wait_for_line("[OvranaWindow] brought to the front by a second start")) << first.output();
  EXPECT_EQ(testing::wait_for_visible_window("OvranaCode"), id) << "the minimised window is shown again";
  EXPECT_EQ(testing::read_file(root.path() / "config.json"), settings);
  EXPECT_EQ(second.output().find("[OvranaProxy]"), std::string::npos) << "the second start read no settings";

  EXPECT_EQ(first.stop(SIGTERM), 128 + SIGTERM);
}

}  // namespace
}  // namespace ovrana
