// The tunnel loop over scripted links: each way a connection can end, with what
// the loop sent, what it logged and that it went on to a new connection.
#include "core/agent_tunnel.h"
#include "platform/json.h"

#include "echo_registry.h"
#include "scripted_link.h"
#include "stdout_capture.h"

#include <gtest/gtest.h>

#include <thread>

namespace ovrana::agent_tunnel {
namespace {

using namespace std::chrono_literals;
using testing::LinkScript;
using testing::message;
using testing::receive_status;
using websocket::ReceiveStatus;

const std::string kUrl = "ws://svc.test:9/ws/agent";
// Trace entries are a verb followed by the payload; the auth message carries the token passed to
// the loop.
const std::string kAuth = R"(send {"type":"auth","agent_token":"tok"})";
const std::string kAuthOk = R"({"type":"auth_ok"})";
// One echo call with task 7. kResult is the tool_result the loop must send back, with the
// registry's success envelope inside it.
const std::string kCall = R"({"args":{"text":"hi"},"task_id":7,"tool_name":"echo","type":"call_tool"})";
const std::string kResult =
    R"(send {"type":"tool_result","task_id":7,"result":{"success":true,"result":{"args":{"text":"hi"}}}})";

// No pauses: a script's end stops the loop, so nothing would ever end a pause.
TunnelTimings no_pauses(bool ping_every_pass) {
  // A negative keep-alive makes a ping due on every pass of the serving loop, while an hour keeps
  // pings from firing during a test. The one-second connect and receive limits bound how long any
  // scripted step may take.
  return {.connect = 1000ms,
          .receive = 1000ms,
          .keep_alive = ping_every_pass ? -1ms : std::chrono::milliseconds(1h),
          .pause_after_refused_auth = 0ms,
          .pause_after_failure = 0ms,
          .short_link = 0ms};
}

struct Case {
  std::string name;
  // incoming lists the frames or receive statuses the link delivers, in order. fail_after is how
  // many link operations succeed before the next one fails, or -1 for none.
  LinkScript script;
  std::vector<std::string> trace;  // "sync" stands for the sync_tools message
  // A line that must appear in the captured log at least once, within five seconds.
  std::string log_line;
  bool ping_every_pass = false;
};

// Each case runs one scripted connection, after which the loop must open a second link. Running
// out of scripts is what makes the loop return.
TEST(TunnelLoop, EachEndingOfAConnectionIsLoggedAndFollowedByANewOne) {
  const tool_registry::ToolRegistry registry = testing::echo_registry();
  // The sync message is the compact ASCII JSON of the registry's LLM listing; traces swap it for
  // "sync" to keep the expected lists short.
  const std::string sync =
      "send " + json_text::compact_ascii({{"type", "sync_tools"}, {"tools", registry.list_tools_llm_format()}});
  // Every connection that gets past auth starts with these four steps: connect, the auth send, the
  // receive of auth_ok and the sync send.
  const std::vector<std::string> authed = {"connect " + kUrl, kAuth, "receive", "sync"};
  const auto after_auth = [&](std::vector<std::string> rest) {
    std::vector<std::string> trace = authed;
    trace.insert(trace.end(), rest.begin(), rest.end());
    return trace;
  };
  // fail_after picks which operation fails: 0 the connect, 1 the auth send, 2 the auth receive, 3
  // the sync send, 4 the first operation of the serving loop (a receive, or a ping when one is
  // due) and 5 the send of a tool result. However the connection ends, the link is closed.
  const std::vector<Case> cases = {
      {.name = "connect fails",
       .script = {.incoming = {}, .fail_after = 0},
       .trace = {"connect " + kUrl, "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: scripted failure"},
      {.name = "auth send fails",
       .script = {.incoming = {}, .fail_after = 1},
       .trace = {"connect " + kUrl, kAuth, "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: scripted failure"},
      {.name = "auth answer fails",
       .script = {.incoming = {}, .fail_after = 2},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: scripted failure"},
      {.name = "auth answer late",
       .script = {.incoming = {receive_status(ReceiveStatus::timed_out)}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: timed out waiting for the auth answer"},
      {.name = "closed before the auth answer",
       .script = {.incoming = {}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: connection closed before the auth answer"},
      {.name = "empty auth answer",
       .script = {.incoming = {message("")}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: Empty auth response"},
      {.name = "auth answer not JSON",
       .script = {.incoming = {message("{")}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: auth answer is not valid JSON"},
      {.name = "auth answer not an object",
       .script = {.incoming = {message("[1]")}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = "[OvranaCode WSS] Disconnected or error: auth answer is a JSON array, not an object"},
      {.name = "auth refused",
       .script = {.incoming = {message(R"({"type":"auth_failed"})")}, .fail_after = -1},
       .trace = {"connect " + kUrl, kAuth, "receive", "close"},
       .log_line = R"([OvranaCode WSS] Auth failed: {"type":"auth_failed"})"},
      {.name = "sync send fails",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = 3},
       .trace = after_auth({"close"}),
       .log_line = "[OvranaCode WSS] Disconnected or error: scripted failure"},
      {.name = "closed by the service",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = -1},
       .trace = after_auth({"receive", "close"}),
       .log_line = "[OvranaCode WSS] Connection closed by server"},
      {.name = "link fails while serving",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = 4},
       .trace = after_auth({"receive", "close"}),
       .log_line = "[OvranaCode WSS] Loop Error: scripted failure"},
      {.name = "frame not an object",
       .script = {.incoming = {message(kAuthOk), message("42")}, .fail_after = -1},
       .trace = after_auth({"receive", "close"}),
       .log_line = "[OvranaCode WSS] Loop Error: message is a JSON integer, not an object"},
      {.name = "frames that are no calls are passed over",
       .script = {.incoming = {message(kAuthOk), message(""), message("not json"), message(R"({"type":"pong"})"),
                               receive_status(ReceiveStatus::timed_out)},
                  .fail_after = -1},
       .trace = after_auth({"receive", "receive", "receive", "receive", "receive", "close"}),
       .log_line = "[OvranaCode WSS] Connection closed by server"},
      {.name = "tool call answered",
       .script = {.incoming = {message(kAuthOk), message(kCall)}, .fail_after = -1},
       .trace = after_auth({"receive", kResult, "receive", "close"}),
       .log_line = "[OvranaCode WSS] Executing tool echo (task=7)"},
      {.name = "tool result send fails",
       .script = {.incoming = {message(kAuthOk), message(kCall)}, .fail_after = 5},
       .trace = after_auth({"receive", kResult, "close"}),
       .log_line = "[OvranaCode WSS] Loop Error: scripted failure"},
      {.name = "ping send fails",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = 4},
       .trace = after_auth({R"(send {"type":"ping"})", "close"}),
       .log_line = "[OvranaCode WSS] Tunnel Connected and Authenticated!",
       .ping_every_pass = true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Captures the loop's stdout for this case only, so earlier cases' lines cannot satisfy the
    // check.
    testing::StdoutCapture log;
    Event stop;
    testing::ScriptedLinks links({c.script}, stop);
    detail::agent_tunnel_loop(registry, "tok", "http://svc.test:9/chat", stop, no_pauses(c.ping_every_pass),
                              links.factory());

    ASSERT_EQ(links.traces().size(), 2u) << "one scripted connection, then a new attempt";
    std::vector<std::string> trace = links.traces().front();
    for (std::string& step : trace)
      if (step == sync) step = "sync";
    EXPECT_EQ(trace, c.trace);
    EXPECT_EQ(links.traces().back().front(), "connect " + kUrl);
    EXPECT_TRUE(log.wait_for_count(c.log_line, 1, 5s));
  }
}

TEST(TunnelLoop, EachEndingTakesItsOwnPauseBeforeTheNextLink) {
  // The pause under test is zero and every other one an hour: the loop reaches its
  // second link (and the script's end) only if it took the right one.
  struct PauseCase {
    std::string name;
    LinkScript script;
    std::chrono::milliseconds after_refused_auth;
    std::chrono::milliseconds after_failure;
    std::chrono::milliseconds short_link = 0ms;
  };
  // With both pauses at an hour and short_link at zero, a service close after a normal link must
  // take neither pause. With short_link at an hour, every link counts as short, so a close or
  // failure right after auth must take the failure pause instead.
  const std::vector<PauseCase> cases = {
      {.name = "refused auth",
       .script = {.incoming = {message(R"({"type":"auth_failed"})")}, .fail_after = -1},
       .after_refused_auth = 0ms,
       .after_failure = 1h},
      {.name = "failure before auth",
       .script = {.incoming = {}, .fail_after = 0},
       .after_refused_auth = 1h,
       .after_failure = 0ms},
      {.name = "closed by the service after auth",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = -1},
       .after_refused_auth = 1h,
       .after_failure = 1h},
      {.name = "closed by the service soon after auth",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = -1},
       .after_refused_auth = 1h,
       .after_failure = 0ms,
       .short_link = 1h},
      {.name = "link fails soon after auth",
       .script = {.incoming = {message(kAuthOk)}, .fail_after = 4},
       .after_refused_auth = 1h,
       .after_failure = 0ms,
       .short_link = 1h},
  };
  for (const PauseCase& c : cases) {
    SCOPED_TRACE(c.name);
    testing::StdoutCapture log;
    Event stop;
    Event returned;
    // Two copies of the script, so a correct run records three traces: both scripts, then the
    // attempt that finds none left.
    testing::ScriptedLinks links({c.script, c.script}, stop);
    TunnelTimings timings = no_pauses(false);
    timings.pause_after_refused_auth = c.after_refused_auth;
    timings.pause_after_failure = c.after_failure;
    timings.short_link = c.short_link;
    std::thread loop([&] {
      detail::agent_tunnel_loop(testing::echo_registry(), "tok", "http://svc.test:9", stop, timings, links.factory());
      returned.set();
    });
    // Gives the loop ten seconds to return by itself, which an hour-long pause would prevent;
    // setting stop afterwards ends that pause so the thread can be joined.
    const bool reached_the_end = returned.wait_for(10s);
    stop.set();  // cuts a wrong pause short
    loop.join();
    EXPECT_TRUE(reached_the_end) << "the loop sat in another ending's pause";
    EXPECT_EQ(links.traces().size(), 3u);
  }
}

TEST(TunnelLoop, AServiceThatAcceptsAndDropsAtOnceIsAskedAgainOnlyAfterPauses) {
  // Without the pause the loop would run through every script within the window.
  const LinkScript accept_and_drop = {.incoming = {message(kAuthOk)}, .fail_after = -1};
  Event stop;
  // Each of the 500 links passes auth and is then closed. With short_link at an hour, each counts
  // as short and takes the 100 ms failure pause, so one second of running allows roughly ten
  // links, well within the bound of 20.
  testing::ScriptedLinks links(std::vector<LinkScript>(500, accept_and_drop), stop);
  TunnelTimings timings = no_pauses(false);
  timings.pause_after_failure = 100ms;
  timings.short_link = 1h;
  std::thread loop([&] {
    detail::agent_tunnel_loop(testing::echo_registry(), "tok", "http://svc.test:9", stop, timings, links.factory());
  });
  // Acts as a one-second sleep, since nothing else sets stop in the meantime.
  stop.wait_for(1s);
  stop.set();
  loop.join();
  EXPECT_GE(links.traces().size(), 1u);
  EXPECT_LE(links.traces().size(), 20u) << "reconnected without a pause";
}

// Tool names and task ids from a call frame are logged with line breaks, other control characters,
// the Unicode line separator and the direction override percent-encoded as the hex of their UTF-8
// bytes. As a result, no forged text can begin a line of its own, while ordinary non-ASCII names
// are logged as they are.
TEST(TunnelLoop, TextFromTheServiceCannotForgeOrHideLogLines) {
  const struct {
    Json tool_name;
    Json task_id;
    std::string logged;  // the whole line, as it must appear once
  } cases[] = {
      {"echo\n[OvranaCode WSS] forged", 7, "[OvranaCode WSS] Executing tool echo%0A[OvranaCode WSS] forged (task=7)"},
      {"echo\r\n[OvranaCode WSS] forged", 7,
       "[OvranaCode WSS] Executing tool echo%0D%0A[OvranaCode WSS] forged (task=7)"},
      {"echo", "7)\n[OvranaCode WSS] forged",
       "[OvranaCode WSS] Executing tool echo (task=7)%0A[OvranaCode WSS] forged)"},
      {"echo\u2028[OvranaCode WSS] forged\x1b[2K", 7,
       "[OvranaCode WSS] Executing tool echo%E2%80%A8[OvranaCode WSS] forged%1B[2K (task=7)"},
      {"echo\u202edegrof", 7, "[OvranaCode WSS] Executing tool echo%E2%80%AEdegrof (task=7)"},
      {"回显", 7, "[OvranaCode WSS] Executing tool 回显 (task=7)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.logged);
    testing::StdoutCapture log;
    Event stop;
    const std::string frame = json_text::compact_ascii(
        {{"type", "call_tool"}, {"tool_name", c.tool_name}, {"args", Json::object()}, {"task_id", c.task_id}});
    testing::ScriptedLinks links({{.incoming = {message(kAuthOk), message(frame)}, .fail_after = -1}}, stop);
    detail::agent_tunnel_loop(testing::echo_registry(), "tok", "http://svc.test:9", stop, no_pauses(false),
                              links.factory());
    // The count and the scan below run only once the capture reports it has caught up with the
    // loop's output.
    ASSERT_TRUE(log.caught_up());
    EXPECT_EQ(log.count(c.logged), 1);
    // Besides the one expected line, no captured line may start with the forged prefix.
    for (const std::string& line : log.lines()) EXPECT_FALSE(line.starts_with("[OvranaCode WSS] forged")) << line;
  }
}

// With stop set before the call, the loop returns without asking the factory for any link, so no
// trace is recorded.
TEST(TunnelLoop, StopSetBeforehandOpensNoLink) {
  Event stop;
  stop.set();
  testing::ScriptedLinks links({}, stop);
  detail::agent_tunnel_loop(testing::echo_registry(), "tok", "http://svc.test:9", stop, no_pauses(false),
                            links.factory());
  EXPECT_TRUE(links.traces().empty());
}

}  // namespace
}  // namespace ovrana::agent_tunnel
