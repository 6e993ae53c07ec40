#include "core/agent_tunnel.h"

#include "platform/http_client.h"
#include "platform/websocket.h"
#include "tools/builtin_modules.h"

#include "devservice_process.h"
#include "echo_registry.h"
#include "raw_http.h"
#include "stdout_capture.h"
#include "test_certificate.h"
#include "test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <memory>
#include <thread>

namespace ovrana::agent_tunnel {
namespace {

using namespace std::chrono_literals;
using testing::DevService;
using ::testing::HasSubstr;
using testing::StdoutCapture;
using tool_registry::ToolRegistry;

const std::string kToken = "0123456789abcdef0123456789abcdef0123456789abcdef";

// Short limits so each behaviour shows in well under a second; pauses of an hour, so
// a test tells "no pause" from "a pause" with waits of any length a slow build needs.
TunnelTimings quick_timings() {
  return {.connect = 5000ms,
          .receive = 100ms,
          .keep_alive = 60000ms,
          .pause_after_refused_auth = 1h,
          .pause_after_failure = 1h,
          .short_link = 0ms};
}

// The loop on a thread of its own, with its own stop flag.
class Tunnel {
 public:
  Tunnel(const ToolRegistry& registry, const std::string& token, const std::string& base_url, TunnelTimings timings)
      : thread_([=, &registry, this] {
          detail::agent_tunnel_loop(registry, token, base_url, stop_, timings);
          returned_.set();
        }) {}
  ~Tunnel() { stop(); }
  // Sets the stop flag and joins the loop; true when the loop returned within a wait
  // far shorter than the test's pauses, so a pause the flag did not cut shows as false.
  bool stop() {
    stop_.set();
    const bool returned = returned_.wait_for(std::chrono::seconds(10));
    if (thread_.joinable()) thread_.join();
    return returned;
  }

 private:
  Event stop_;
  Event returned_;
  std::thread thread_;
};

// Frames the service received, of that type, each with its `text` and the parsed `frame`.
std::vector<Json> frames_of_type(const DevService& service, const std::string& type) {
  std::vector<Json> found;
  const Json frames = service.call("GET", "/dev/frames").body["frames"];
  for (const auto& frame : frames) {
    const auto parsed = json_text::parse(frame["text"].get<std::string>());
    if (parsed && parsed->is_object() && parsed->value("type", Json()) == type)
      found.push_back({{"text", frame["text"]}, {"frame", *parsed}});
  }
  return found;
}

bool ascii_only(const std::string& text) {
  for (const unsigned char c : text)
    if (c > 0x7f) return false;
  return true;
}

class TunnelTest : public ::testing::Test {
 protected:
  // Starts the service (once per test, or again for a restart) and waits for it.
  void start_service(std::vector<std::string> flags = {"--agent-token", kToken}, int port = 0) {
    flags.insert(flags.end(), {"--port", std::to_string(port)});
    service = std::make_unique<DevService>(flags);
  }
  // Starts the tunnel and waits until the service has its tool list.
  void start_tunnel(TunnelTimings timings = quick_timings()) {
    tunnel = std::make_unique<Tunnel>(registry, kToken, service->base_url() + "/chat", timings);
    ASSERT_FALSE(service->wait_for_line("synced", 10s).empty());
  }
  Json call_tool(const Json& request) {
    const auto answer = service->call("POST", "/dev/call_tool", request);
    EXPECT_EQ(answer.status, 200) << answer.body.dump();
    return answer.body;
  }

  StdoutCapture log;
  const ToolRegistry registry = testing::echo_registry();
  std::unique_ptr<DevService> service;
  std::unique_ptr<Tunnel> tunnel;  // declared last: stopped before the service goes
};

TEST(TunnelUrl, TakesSchemeAndHostFromTheBaseUrl) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"https://chat.example.com/chat", "wss://chat.example.com/ws/agent"},
      {"http://127.0.0.1:8080", "ws://127.0.0.1:8080/ws/agent"},
      {"HTTPS://Chat.Example.com:8443/a/b?c=1#d", "wss://Chat.Example.com:8443/ws/agent"},
      {"http://user:secret@host:81/x", "ws://host:81/ws/agent"},
      {"ftp://host/", "ws://host/ws/agent"},
  };
  for (const auto& [base, expected] : cases) EXPECT_EQ(tunnel_url(base), expected) << base;
}

TEST_F(TunnelTest, AuthenticatesThenSyncsTheRegistrysToolList) {
  start_service();
  start_tunnel();
  EXPECT_TRUE(log.wait_for_count("[OvranaCode WSS] Tunnel Connected and Authenticated!", 1, 5s));

  const auto frames = service->call("GET", "/dev/frames").body["frames"];
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(frames[0]["text"], R"({"type":"auth","agent_token":")" + kToken + R"("})");
  const std::string sync_text = frames[1]["text"];
  EXPECT_EQ(json_text::parse(sync_text)->at("tools"), registry.list_tools_llm_format());
  EXPECT_TRUE(ascii_only(sync_text)) << "non-ASCII goes out as \\u escapes";
  EXPECT_THAT(sync_text, HasSubstr("\\u56de\\u58f0"));

  const auto agents = service->call("GET", "/dev/agents").body["agents"];
  ASSERT_EQ(agents.size(), 1u);
  EXPECT_EQ(agents[0]["tools"], Json::array({"echo", "echo_path"}));
}

TEST_F(TunnelTest, TheChatPageFeedShowsEachToolCallAndItsAnswerToTheLoggedInUser) {
  start_service();
  start_tunnel();
  EXPECT_EQ(service->call("GET", "/api/chat/tool_events").status, 401) << "the feed needs a session";
  const auto login = service->log_in("demo");
  ASSERT_EQ(login.status, 302);
  const std::string session = login.set_cookie.substr(0, login.set_cookie.find(';'));
  ASSERT_EQ(session.rfind("ovrana_session=", 0), 0u) << login.set_cookie;

  call_tool({{"tool_name", "echo"}, {"args", {{"text", "你好"}}}, {"task_id", 1}});
  call_tool({{"tool_name", "nope"}, {"task_id", 2}});
  const auto feed = service->get_with_cookie("/api/chat/tool_events?after=0", session);
  ASSERT_EQ(feed.status, 200);
  const Json expected = Json::array({
      Json{{"kind", "tool_call"}, {"tool", "echo"}, {"detail", {{"text", "你好"}}}},
      Json{{"kind", "tool_result"}, {"tool", "echo"}, {"detail", registry.execute("echo", {{"text", "你好"}})}},
      Json{{"kind", "tool_call"}, {"tool", "nope"}, {"detail", Json::object()}},
      Json{{"kind", "tool_result"}, {"tool", "nope"}, {"detail", registry.execute("nope", Json::object())}},
  });
  EXPECT_EQ(feed.body["events"], expected);
  EXPECT_EQ(feed.body["next"], 4);

  struct Case {
    const char* after;
    size_t events;
  } cases[] = {{"2", 2}, {"4", 0}, {"99", 0}, {"-3", 4}, {"x", 4}};
  for (const auto& c : cases) {
    const auto later = service->get_with_cookie(std::string("/api/chat/tool_events?after=") + c.after, session);
    EXPECT_EQ(later.body["events"].size(), c.events) << c.after;
    EXPECT_EQ(later.body["next"], 4) << c.after;
  }
}

TEST_F(TunnelTest, ToolCallsAreAnsweredWithTheirTaskIdAndTheRegistrysEnvelope) {
  struct Case {
    const char* what;
    Json request;  // to /dev/call_tool
    Json tool_name;
    Json args;  // as the registry gets them
  };
  const std::vector<Case> cases = {
      {.what = "number task id",
       .request = {{"tool_name", "echo"}, {"args", {{"text", "hi"}}}, {"task_id", 42}},
       .tool_name = "echo",
       .args = {{"text", "hi"}}},
      {.what = "text task id, non-ASCII argument",
       .request = {{"tool_name", "echo"}, {"args", {{"text", "你好"}}}, {"task_id", "t-1"}},
       .tool_name = "echo",
       .args = {{"text", "你好"}}},
      {.what = "no args member",
       .request = {{"tool_name", "echo"}, {"task_id", 7.5}},
       .tool_name = "echo",
       .args = Json::object()},
      {.what = "args null",
       .request = {{"tool_name", "echo"}, {"args", nullptr}, {"task_id", 8}},
       .tool_name = "echo",
       .args = nullptr},
      {.what = "required argument missing",
       .request = {{"tool_name", "echo_path"}, {"args", Json::object()}, {"task_id", 9}},
       .tool_name = "echo_path",
       .args = Json::object()},
      {.what = "unknown tool",
       .request = {{"tool_name", "nope"}, {"args", Json::object()}, {"task_id", 10}},
       .tool_name = "nope",
       .args = Json::object()},
      {.what = "no task id",
       .request = {{"tool_name", "echo"}, {"args", Json::object()}, {"task_id", nullptr}},
       .tool_name = "echo",
       .args = Json::object()},
  };
  start_service();
  start_tunnel();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const Json answer = call_tool(c.request);
    EXPECT_EQ(answer["type"], "tool_result");
    EXPECT_EQ(answer["task_id"], c.request["task_id"]);
    EXPECT_EQ(answer["task_id"].is_number(), c.request["task_id"].is_number()) << "a number stays a number";
    EXPECT_EQ(answer["result"], registry.execute(c.tool_name, c.args));
  }
  // The envelopes themselves, spelled out for the cases that matter most.
  EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"task_id", 1}})["result"],
            Json({{"success", true}, {"result", {{"args", Json::object()}}}}));
  const Json null_args = call_tool({{"tool_name", "echo"}, {"args", nullptr}, {"task_id", 2}})["result"];
  EXPECT_EQ(null_args["success"], false);
  EXPECT_TRUE(null_args["error"].is_string());
  EXPECT_EQ(call_tool({{"tool_name", "nope"}, {"task_id", 3}})["result"],
            Json({{"success", false}, {"error", "Unknown tool: nope"}}));

  // Each call is logged before it runs; the capture may lag behind the answer a little.
  EXPECT_TRUE(log.wait_for_count("[OvranaCode WSS] Executing tool echo (task=42)", 1, 5s));
  EXPECT_TRUE(log.wait_for_count("[OvranaCode WSS] Executing tool echo (task=t-1)", 1, 5s));
  EXPECT_TRUE(log.wait_for_count("[OvranaCode WSS] Executing tool echo (task=null)", 1, 5s));
  EXPECT_TRUE(log.wait_for_count("[OvranaCode WSS] Executing tool nope (task=10)", 1, 5s));
  for (const auto& result : frames_of_type(*service, "tool_result")) EXPECT_TRUE(ascii_only(result["text"]));
  EXPECT_EQ(frames_of_type(*service, "auth").size(), 1u) << "every call on the one link";
}

TEST_F(TunnelTest, FramesThatAreNotCallsAreIgnoredAndTheLinkKept) {
  start_service();
  start_tunnel();
  for (const Json& frame : {Json{{"text", "not json {"}}, Json{{"text", R"({"type":"pong"})"}},
                            Json{{"text", R"({"type":"news","body":1})"}}, Json{{"text", ""}},
                            Json{{"filler_bytes", websocket::MAX_MESSAGE_BYTES}},
                            // Nested far deeper than any real call: refused like malformed text.
                            Json{{"text", R"({"type":"call_tool","task_id":9,"tool_name":"echo","args":{"a":)" +
                                              std::string(200000, '[') + std::string(200000, ']') + "}}"}}}) {
    EXPECT_EQ(service->call("POST", "/dev/send_frame", frame).body["sent_to"], 1);
  }
  // Frames are handled in order, so the answer comes after all of the above.
  EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"task_id", 5}})["task_id"], 5);
  EXPECT_EQ(log.count("Loop Error"), 0);
  EXPECT_EQ(frames_of_type(*service, "auth").size(), 1u);
}

TEST_F(TunnelTest, BadFramesEndTheLinkWithLoopErrorAndAnImmediateReconnect) {
  struct Case {
    const char* what;
    Json frame;
    std::string log_line;
  };
  const std::vector<Case> cases = {
      {"JSON array", {{"text", "[1,2]"}}, "[OvranaCode WSS] Loop Error: message is a JSON array, not an object"},
      {"binary frame", {{"binary", "{}"}}, "[OvranaCode WSS] Loop Error: binary frame received"},
      {"frame over 16 MiB", {{"filler_bytes", websocket::MAX_MESSAGE_BYTES + 1}}, "[OvranaCode WSS] Loop Error: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    start_service();
    start_tunnel();
    const int errors_before = log.count(c.log_line);
    service->call("POST", "/dev/send_frame", c.frame);
    // A second link before the hour's pause is up means no pause was taken. The
    // longest case drains a 16 MiB frame first.
    ASSERT_FALSE(service->wait_for_line("synced", 60s, 1).empty());
    EXPECT_TRUE(log.wait_for_count(c.log_line, errors_before + 1, 5s));
    EXPECT_EQ(frames_of_type(*service, "auth").size(), 2u);
    EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"task_id", 1}})["task_id"], 1) << "the new link works";
    tunnel.reset();
  }
}

TEST_F(TunnelTest, LinkClosedByTheServiceIsReopenedAtOnce) {
  start_service();
  start_tunnel();
  EXPECT_EQ(service->call("POST", "/dev/close_agents").body["closed"], 1);
  ASSERT_TRUE(log.wait_for_count("[OvranaCode WSS] Connection closed by server", 1, 10s));
  ASSERT_FALSE(service->wait_for_line("synced", 10s, 1).empty());  // pauses are an hour
  EXPECT_TRUE(log.wait_for_count("Tunnel Connected and Authenticated!", 2, 5s));
  EXPECT_EQ(log.count("Disconnected or error"), 0);
  EXPECT_EQ(frames_of_type(*service, "sync_tools").size(), 2u);
}

TEST_F(TunnelTest, RefusedAuthIsLoggedAndRetriedAfterItsOwnPause) {
  start_service({"--agent-token", std::string(48, 'f')});
  TunnelTimings timings = quick_timings();
  timings.pause_after_refused_auth = 700ms;  // the other pause stays an hour
  tunnel = std::make_unique<Tunnel>(registry, kToken, service->base_url(), timings);
  ASSERT_TRUE(log.wait_for_count("Auth failed", 3, 10s));
  tunnel->stop();

  EXPECT_EQ(log.count(R"([OvranaCode WSS] Auth failed: {"type":"auth_failed","error":"unknown agent token"})"), 3);
  EXPECT_EQ(log.count("Tunnel Connected"), 0);
  const auto auths = frames_of_type(*service, "auth");
  ASSERT_EQ(auths.size(), 3u);
  for (std::size_t i = 1; i < auths.size(); ++i) {
    EXPECT_EQ(auths[i]["frame"]["agent_token"], kToken) << "the same token every time";
  }
}

TEST_F(TunnelTest, ServiceRestartIsFollowedByReconnectAuthAndSync) {
  start_service();
  TunnelTimings timings = quick_timings();
  timings.pause_after_failure = 200ms;
  start_tunnel(timings);
  const int port = service->port();

  service->stop();
  ASSERT_TRUE(log.wait_for_count("[OvranaCode WSS] Disconnected or error: ", 2, 10s));
  EXPECT_EQ(log.count("Connection closed by server") + log.count("Loop Error"), 1);

  start_service({"--agent-token", kToken}, port);
  ASSERT_FALSE(service->wait_for_line("synced", 10s).empty());
  EXPECT_TRUE(log.wait_for_count("Tunnel Connected and Authenticated!", 2, 5s));
  const auto frames = service->call("GET", "/dev/frames").body["frames"];
  ASSERT_GE(frames.size(), 2u);
  EXPECT_EQ(json_text::parse(frames[0]["text"].get<std::string>())->at("type"), "auth");
  EXPECT_EQ(json_text::parse(frames[1]["text"].get<std::string>())->at("type"), "sync_tools");
  EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"task_id", 3}})["task_id"], 3);
}

TEST_F(TunnelTest, AConnectionThatCannotBeSetUpIsAFailureNotTheEndOfTheProcess) {
  start_service();
  TunnelTimings timings = quick_timings();
  timings.pause_after_failure = 100ms;
  // No descriptor left: the WebSocket client's set-up throws.
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &saved), 0);
  const int lowest_free = ::dup(0);
  ASSERT_GE(lowest_free, 0);
  ::close(lowest_free);
  rlimit none_left = saved;
  none_left.rlim_cur = static_cast<rlim_t>(lowest_free);
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &none_left), 0);
  tunnel = std::make_unique<Tunnel>(registry, kToken, service->base_url(), timings);
  const bool retried = log.wait_for_count("[OvranaCode WSS] Disconnected or error: ", 2, 10s);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_TRUE(retried);
  // With descriptors back, the next attempt gets through.
  ASSERT_FALSE(service->wait_for_line("synced", 10s).empty());
  EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"task_id", 4}})["task_id"], 4);
}

TEST(ReferenceService, ACallBodyNestedTooDeepIsABadRequest) {
  DevService service({"--open-auth"});
  http_client::Request request;
  request.method = "POST";
  request.url = service.base_url() + "/dev/call_tool";
  request.headers = {{"Content-Type", "application/json"}};
  request.body = R"({"tool_name":"echo","args":)" + std::string(200000, '[') + std::string(200000, ']') + "}";
  const auto answer = http_client::perform(request);
  EXPECT_EQ(answer.status, 400);
  EXPECT_EQ(json_text::parse(answer.body), Json({{"error", "body must be a JSON object"}}));
  EXPECT_EQ(service.call("GET", "/dev/agents").status, 200) << "the service is still up";
}

TEST(ReferenceService, TheTestApiAnswersOnlyItsOwnLoopbackAddressWithJsonBodies) {
  DevService service({"--open-auth"});
  const std::string self = "127.0.0.1:" + std::to_string(service.port());
  const std::string next_port = "127.0.0.1:" + std::to_string(service.port() + 1);
  const std::string json = "Content-Type: application/json\r\n";
  const struct {
    std::string method;
    std::string path;
    std::string fields;  // beyond Connection
    int status;          // 409 and 200: the handler ran (no agent is connected)
    std::string error;
  } cases[] = {
      {"POST", "/dev/call_tool", "Host: " + self + "\r\n" + json, 409, "no agent connected"},
      {"POST", "/dev/call_tool", "Host: LOCALHOST:" + std::to_string(service.port()) + "\r\n" + json, 409,
       "no agent connected"},
      {"POST", "/dev/call_tool",
       "Host: " + self + "\r\nOrigin: http://" + self + "\r\nContent-Type: Application/JSON; charset=utf-8\r\n", 409,
       "no agent connected"},
      {"POST", "/dev/call_tool", "Host: rebound.example:" + std::to_string(service.port()) + "\r\n" + json, 403,
       "Forbidden host"},
      {"POST", "/dev/call_tool", "Host: " + next_port + "\r\n" + json, 403, "Forbidden host"},
      {"POST", "/dev/call_tool", "Host: 127.0.0.1\r\n" + json, 403, "Forbidden host"},
      {"POST", "/dev/call_tool", json, 403, "Forbidden host"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nHost: evil.example\r\n" + json, 403, "Forbidden host"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nOrigin: http://evil.example\r\n" + json, 403,
       "Forbidden origin"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nOrigin: null\r\n" + json, 403, "Forbidden origin"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nOrigin: https://" + self + "\r\n" + json, 403,
       "Forbidden origin"},
      {"POST", "/dev/call_tool",
       "Host: " + self + "\r\nOrigin: http://" + self + "\r\nOrigin: http://evil.example\r\n" + json, 403,
       "Forbidden origin"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nContent-Type: text/plain\r\n", 415,
       "Content-Type must be application/json"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\nContent-Type: application/x-www-form-urlencoded\r\n", 415,
       "Content-Type must be application/json"},
      {"POST", "/dev/call_tool", "Host: " + self + "\r\n", 415, "Content-Type must be application/json"},
      {"POST", "/dev/close_agents", "Host: " + self + "\r\nContent-Type: text/plain\r\n", 415,
       "Content-Type must be application/json"},
      {"POST", "/dev/send_frame", "Host: " + self + "\r\nOrigin: http://evil.example\r\n" + json, 403,
       "Forbidden origin"},
      {"GET", "/dev/agents", "Host: " + self + "\r\n", 200, ""},
      {"GET", "/dev/agents", "Host: evil.example:" + std::to_string(service.port()) + "\r\n", 403, "Forbidden host"},
      {"GET", "/dev/frames", "Host: " + self + "\r\nOrigin: http://evil.example\r\n", 403, "Forbidden origin"},
  };
  const std::string body = R"({"tool_name":"local_shell_exec","args":{"command":"true"},"timeout_ms":100})";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.method + " " + c.path + "\n" + c.fields);
    const std::string request = c.method + " " + c.path + " HTTP/1.1\r\n" + c.fields +
                                "Connection: close\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
                                body;
    const std::string answer = testing::raw_exchange(service.port(), request);
    ASSERT_TRUE(answer.starts_with("HTTP/1.1 " + std::to_string(c.status) + " ")) << answer;
    const auto parsed = json_text::parse(answer.substr(answer.find("\r\n\r\n") + 4));
    ASSERT_TRUE(parsed) << answer;
    if (!c.error.empty()) {
      EXPECT_EQ(parsed->value("error", ""), c.error);
    }
  }
}

TEST(ReferenceService, RequestLinesNameMethodAndPathOnlyNeverQueryOrCookie) {
  DevService service({"--open-auth", "--log-requests"});
  EXPECT_EQ(service.get_with_cookie("/dev/test/small?token=query-secret", "oc_session=cookie-secret").status, 200);
  EXPECT_EQ(service.call("POST", "/dev/call_tool", Json::array({"body-secret"})).status, 400);
  EXPECT_EQ(service.wait_for_line("[OvranaDevService] request", 10s), "[OvranaDevService] request GET /dev/test/small");
  EXPECT_EQ(service.wait_for_line("[OvranaDevService] request", 10s, 1),
            "[OvranaDevService] request POST /dev/call_tool");
}

TEST_F(TunnelTest, StopFlagEndsTheLoopWithoutANewAttempt) {
  // Authenticated: the flag is seen at the next pass, within one receive limit.
  start_service();
  start_tunnel();
  EXPECT_TRUE(tunnel->stop());
  ASSERT_FALSE(service->wait_for_line("disconnected", 10s).empty());
  EXPECT_EQ(frames_of_type(*service, "auth").size(), 1u);

  // During the pause after a refused auth: the loop ends instead of trying again.
  start_service({"--agent-token", std::string(48, 'f')});
  tunnel = std::make_unique<Tunnel>(registry, kToken, service->base_url(), quick_timings());
  ASSERT_TRUE(log.wait_for_count("Auth failed", 1, 10s));
  EXPECT_TRUE(tunnel->stop()) << "the hour's pause is cut short by the flag";
  EXPECT_EQ(frames_of_type(*service, "auth").size(), 1u);
}

TEST_F(TunnelTest, PingGoesOutByTheLastPingRule) {
  start_service();
  TunnelTimings timings = quick_timings();
  timings.keep_alive = 500ms;
  timings.receive = 200ms;
  start_tunnel(timings);
  // Traffic does not move the last-ping time: keep the link busy meanwhile.
  for (int i = 0; i < 12; ++i) {
    service->call("POST", "/dev/send_frame", {{"text", R"({"type":"news"})"}});
    std::this_thread::sleep_for(250ms);
  }
  // Frames arrive twice per keep-alive: a rule that counted them as activity would send none.
  const auto pings = frames_of_type(*service, "ping");
  ASSERT_GE(pings.size(), 3u);
  for (const auto& ping : pings) EXPECT_EQ(ping["text"], R"({"type":"ping"})");
  EXPECT_EQ(frames_of_type(*service, "auth").size(), 1u);
}

TEST_F(TunnelTest, WssLinkToAServiceWithAVerifiedCertificate) {
  testing::TempDir folder;
  const auto certificate = testing::make_certificate(folder.path(), "DNS:localhost,IP:127.0.0.1");
  // OpenSSL's default verify paths read this, so the test certificate is the trust store.
  ::setenv("SSL_CERT_FILE", certificate.cert.c_str(), 1);
  service = std::make_unique<DevService>(
      std::vector<std::string>{"--agent-token", kToken, "--port", "0", "--tls-cert", certificate.cert.string(),
                               "--tls-key", certificate.key.string()},
      certificate.cert.string());
  ASSERT_THAT(service->base_url(), HasSubstr("https://"));
  const std::string base = "https://localhost:" + std::to_string(service->port()) + "/chat";
  tunnel = std::make_unique<Tunnel>(registry, kToken, base, quick_timings());
  ASSERT_FALSE(service->wait_for_line("synced", 10s).empty());
  EXPECT_EQ(call_tool({{"tool_name", "echo"}, {"args", {{"text", "tls"}}}, {"task_id", 1}})["result"]["result"],
            Json({{"args", {{"text", "tls"}}}}));
  tunnel.reset();
  ::unsetenv("SSL_CERT_FILE");
}

TEST(HeadlessNode, OpensTheTunnelToTheConfiguredServiceAtOnce) {
  DevService service({"--open-auth"});
  testing::TempDir root;
  testing::write_file(root.path() / "config.json",
                      json_text::compact_ascii({{"ovrana_url", service.base_url() + "/chat/"}}));
  testing::ChildProcess node(
      {testing::binary("ovranacode").string(), "--headless"},
      {"OVRANA_APP_ROOT=" + root.path().string(), "OVRANA_LOCAL_PORT=" + std::to_string(testing::free_port())});
  ASSERT_FALSE(service.wait_for_line("synced", 20s).empty());

  Json expected_names = Json::array();
  for (const auto& tool : ToolRegistry(tools::builtin_tool_modules()).list_tools_llm_format())
    expected_names.push_back(tool["function"]["name"]);
  EXPECT_EQ(service.call("GET", "/dev/agents").body["agents"][0]["tools"], expected_names);
  const Json answer = service.call("POST", "/dev/call_tool", {{"tool_name", "nope"}, {"task_id", 77}}).body;
  EXPECT_EQ(answer["task_id"], 77);
  EXPECT_EQ(answer["result"], Json({{"success", false}, {"error", "Unknown tool: nope"}}));
  EXPECT_EQ(node.stop(SIGTERM), 0);
  EXPECT_THAT(node.output(), HasSubstr("[OvranaCode WSS] Tunnel Connected and Authenticated!\n"));
}

}  // namespace
}  // namespace ovrana::agent_tunnel
