/*
 * Keeps a WebSocket link to the service while stop is not set: each attempt connects, sends the
 * agent token, waits for the auth answer, sends the tool list, then serves tool calls one at a
 * time on this thread. Every attempt gets a fresh link from the factory, and how it ended
 * (refused, failed, or broken after a long enough life) picks the pause before the next one.
 * Incoming frames are classified by read_frame and read_auth_answer; each call goes to the
 * registry, and its result or exception text returns as a tool_result carrying the call's task_id.
 * Service-supplied text is escaped before it reaches the log.
 */
#include "core/agent_tunnel.h"

#include "core/tunnel_frames.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/url.h"
#include "platform/websocket.h"

#include <exception>

namespace ovrana::agent_tunnel {

namespace {

using Clock = std::chrono::steady_clock;

// How one connection ended, which decides the pause before the next.
enum class Ending { refused, failed, broken };

// Tool names, task ids and error texts come from the service: escaped, so none ends the line.
void wss_log(const std::string& text) { log::line("[OvranaCode WSS] " + log::escaped(text)); }

// Texts as they are, other values as JSON.
std::string shown(const Json& value) {
  // Strings print without JSON quotes; anything else prints as compact ASCII JSON, so a missing
  // tool name or task id logs as null.
  return value.is_string() ? value.get<std::string>() : json_text::compact_ascii(value);
}

// A missing args field becomes an empty object and a missing tool_name passes null to execute. Any
// std::exception from execute turns into an error result with success false, so one bad call does
// not end the link.
Json run_call(const tool_registry::ToolRegistry& registry, const Json& call) {
  try {
    const Json args = call.contains("args") ? call["args"] : Json::object();
    return registry.execute(call.value("tool_name", Json()), args);
  } catch (const std::exception& failure) {
    wss_log(std::string("Tool Execution Exception: ") + failure.what());
    return {{"error", failure.what()}, {"success", false}};
  }
}

// The authenticated part: keep-alive, tool calls, until the link ends or `stop` is set.
void serve_link(websocket::Link& link, const tool_registry::ToolRegistry& registry, const Event& stop,
                const TunnelTimings& timings) {
  // The timer starts when serving begins. The check runs only between receives and calls, so with
  // the defaults (15 s keep_alive, 2 s receive) a ping can go out about 2 s late, or later while a
  // tool runs.
  auto last_ping = Clock::now();
  while (!stop.is_set()) {
    if (Clock::now() - last_ping > timings.keep_alive) {
      if (!link.send_text(json_text::compact_ascii({{"type", "ping"}}), timings.connect)) return;
      last_ping = Clock::now();
    }
    const websocket::Received received = link.receive(timings.receive);
    // A timeout is the normal idle case: loop back to check stop and the ping timer.
    if (received.status == websocket::ReceiveStatus::timed_out) continue;
    if (received.status == websocket::ReceiveStatus::closed) {
      wss_log("Connection closed by server");
      return;
    }
    if (received.status == websocket::ReceiveStatus::error) {
      wss_log("Loop Error: " + received.error);
      return;
    }
    const Frame frame = read_frame(received.text);
    // Frames marked ignored are skipped and the link stays up; a malformed frame, below, ends it.
    if (frame.kind == FrameKind::ignored) continue;
    if (frame.kind == FrameKind::malformed) {
      wss_log("Loop Error: " + frame.error);
      return;
    }

    // The task id is echoed back as it came, of any JSON type, null when absent, so the service
    // can match the answer to its call.
    const Json task_id = frame.call.value("task_id", Json());
    wss_log("Executing tool " + shown(frame.call.value("tool_name", Json())) + " (task=" + shown(task_id) + ")");
    // No receive and no ping happens until this call returns.
    const Json result = run_call(registry, frame.call);
    const Json answer = {{"type", "tool_result"}, {"task_id", task_id}, {"result", result}};
    // A failed send ends the link, and this call's result is lost.
    if (const Status sent = link.send_text(json_text::compact_ascii(answer), timings.connect); !sent) {
      wss_log("Loop Error: " + sent.error);
      return;
    }
  }
}

// One connection from connect to close. Failures before the link is authenticated
// are logged here; those after it by serve_link.
Ending run_connection(websocket::Link& link, const std::string& url, const tool_registry::ToolRegistry& registry,
                      const std::string& agent_token, const Event& stop, const TunnelTimings& timings) {
  // Logs, closes and asks for the ordinary failure pause; used for every error from connect up to
  // sending the tool list, except an explicit refusal.
  const auto failed = [&](const std::string& error) {
    wss_log("Disconnected or error: " + error);
    link.close();
    return Ending::failed;
  };
  if (const Status connected = link.connect(url, timings.connect); !connected) return failed(connected.error);
  const Json auth = {{"type", "auth"}, {"agent_token", agent_token}};
  if (const Status sent = link.send_text(json_text::compact_ascii(auth), timings.connect); !sent)
    return failed(sent.error);

  // The auth answer is waited for with the connect limit, not the shorter receive limit.
  const websocket::Received answer = link.receive(timings.connect);
  switch (answer.status) {
    case websocket::ReceiveStatus::timed_out: return failed("timed out waiting for the auth answer");
    case websocket::ReceiveStatus::closed: return failed("connection closed before the auth answer");
    case websocket::ReceiveStatus::error: return failed(answer.error);
    case websocket::ReceiveStatus::message: break;
  }
  const AuthAnswer reply = read_auth_answer(answer.text);
  // A malformed answer counts as an ordinary failure; only a clear refusal gets its own pause, by
  // default 5 s instead of 3 s.
  if (reply.verdict == AuthVerdict::malformed) return failed(reply.detail);
  if (reply.verdict == AuthVerdict::refused) {
    wss_log("Auth failed: " + reply.detail);
    link.close();
    return Ending::refused;
  }

  wss_log("Tunnel Connected and Authenticated!");
  // The tool list goes out once per connection, after authentication and before any call is
  // served.
  const Json sync = {{"type", "sync_tools"}, {"tools", registry.list_tools_llm_format()}};
  if (const Status sent = link.send_text(json_text::compact_ascii(sync), timings.connect); !sent)
    return failed(sent.error);
  const auto opened = Clock::now();
  serve_link(link, registry, stop, timings);
  link.close();
  // Example: with short_link at 5 s, a link dropped 2 s after authentication counts as failed and
  // waits pause_after_failure, while one that lasted a minute counts as broken and reconnects at
  // once. A stop during serve_link ends here too, and the outer loop then exits.
  return Clock::now() - opened < timings.short_link ? Ending::failed : Ending::broken;
}

}  // namespace

std::string tunnel_url(std::string_view base_url) {
  const url::Parts parts = url::split(base_url);
  const auto at = parts.netloc.rfind('@');
  const std::string host_and_port = at == std::string::npos ? parts.netloc : parts.netloc.substr(at + 1);
  return std::string(parts.scheme == "https" ? "wss" : "ws") + "://" + host_and_port + "/ws/agent";
}

// Returns a new client on every call, as LinkFactory requires one fresh link per attempt.
std::unique_ptr<websocket::Link> network_link() { return std::make_unique<websocket::Client>(); }

namespace detail {

void agent_tunnel_loop(const tool_registry::ToolRegistry& registry, const std::string& agent_token,
                       const std::string& base_url, const Event& stop, const TunnelTimings& timings,
                       const LinkFactory& make_link) {
  // Worked out once, so the base URL is not read again between attempts.
  const std::string url = tunnel_url(base_url);
  while (!stop.is_set()) {
    // Starts as failed so that an exception from make_link or run_connection still leads to the
    // failure pause.
    Ending ending = Ending::failed;
    // Setting up a connection can throw (no descriptors or threads left, no TLS context);
    // that ends this attempt, never the process.
    try {
      // The link is destroyed when the try block ends, so no connection outlives its attempt.
      const std::unique_ptr<websocket::Link> link = make_link();
      ending = run_connection(*link, url, registry, agent_token, stop, timings);
    } catch (const std::exception& failure) {
      wss_log(std::string("Disconnected or error: ") + failure.what());
    }
    switch (ending) {
      // By default a refusal waits 5 s and other failures 3 s; both waits go through stop.
      case Ending::refused: stop.wait_for(timings.pause_after_refused_auth); break;
      case Ending::failed: stop.wait_for(timings.pause_after_failure); break;
      case Ending::broken: break;  // straight back to a new connection
    }
  }
}

}  // namespace detail

}  // namespace ovrana::agent_tunnel
