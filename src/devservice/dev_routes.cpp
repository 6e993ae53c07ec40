/*
 * Adds the test API, every route behind guarded. /dev/call_tool sends a tool call through the
 * agent hub and records the call and its outcome in the tool feed the chat page polls. The other
 * routes list agents and registrations, list received frames, push raw frames to agents, or close
 * them.
 */
#include "devservice/dev_routes.h"

#include "devservice/dev_guard.h"

#include <chrono>
#include <optional>

namespace ovrana::devservice {

namespace {

// Used when timeout_ms is absent: 30 seconds.
constexpr std::int64_t kDefaultCallTimeoutMs = 30000;
// 64 MiB, 67,108,864 bytes: the largest filler frame send_frame builds.
constexpr std::int64_t kMaxFillerBytes = 64 * 1024 * 1024;

// The request body as a JSON object, or an answered 400.
std::optional<Json> object_body(const Request& request, Response& response) {
  auto body = json_text::parse(request.body);
  if (!body || !body->is_object()) {
    response.send_json(400, {{"error", "body must be a JSON object"}});
    return std::nullopt;
  }
  return body;
}

// An absent member is nullopt, unlike a member present with null.
std::optional<Json> member(const Json& object, const char* name) {
  if (!object.contains(name)) return std::nullopt;
  return object[name];
}

void call_tool(ServiceState& state, const Request& request, Response& response) {
  const auto body = object_body(request, response);
  if (!body) return;
  const Json timeout = body->value("timeout_ms", Json(kDefaultCallTimeoutMs));
  // A non-numeric or negative timeout is refused before anything is recorded.
  if (!timeout.is_number() || timeout.get<double>() < 0) {
    return response.send_json(400, {{"error", "timeout_ms must be a number of milliseconds"}});
  }
  const Json tool = body->value("tool_name", Json());
  const auto args = member(*body, "args");
  // The call is recorded before the hub runs it, so the feed shows it while waiting; absent args
  // appear as {} in the feed but reach the hub as nullopt.
  state.tool_feed().append("tool_call", tool, args.value_or(Json::object()));
  const auto outcome = state.agents().call_tool(tool, args, member(*body, "task_id"),
                                                std::chrono::milliseconds(timeout.get<std::int64_t>()));
  switch (outcome.status) {
    case AgentHub::CallStatus::answered:
      state.tool_feed().append(
          "tool_result", tool,
          outcome.frame.is_object() ? outcome.frame.value("result", outcome.frame) : outcome.frame);
      return response.send_json(200, outcome.frame);
    case AgentHub::CallStatus::no_agent:
      state.tool_feed().append("tool_result", tool, {{"error", "no agent connected"}});
      // Each outcome handled here also records a result in the feed, so the chat page sees every
      // call it was shown end.
      return response.send_json(409, {{"error", "no agent connected"}});
    case AgentHub::CallStatus::timed_out:
      state.tool_feed().append("tool_result", tool, {{"error", "no tool_result in time"}});
      return response.send_json(504, {{"error", "no tool_result in time"}, {"task_id", outcome.task_id}});
  }
}

// {"text": "..."} sends a text frame, {"binary": "..."} a binary one, and
// {"filler_bytes": n} a text frame of n letters (for frames of any size).
void send_frame(ServiceState& state, const Request& request, Response& response) {
  const auto body = object_body(request, response);
  if (!body) return;
  const Json text = body->value("text", Json());
  const Json binary = body->value("binary", Json());
  const Json filler = body->value("filler_bytes", Json());
  int sent = 0;
  // Checked in order text, binary, filler: {"filler_bytes": 3} sends "aaa" as text. Filler must
  // pass is_number_unsigned and be at most 64 MiB, else 400.
  if (text.is_string()) {
    sent = state.agents().send_to_agents(text.get<std::string>(), false);
  } else if (binary.is_string()) {
    sent = state.agents().send_to_agents(binary.get<std::string>(), true);
  } else if (filler.is_number_unsigned() && filler.get<std::int64_t>() <= kMaxFillerBytes) {
    sent = state.agents().send_to_agents(std::string(filler.get<std::size_t>(), 'a'), false);
  } else {
    return response.send_json(400, {{"error", "give text, binary, or filler_bytes up to 64 MiB"}});
  }
  // sent_to is the count send_to_agents returns.
  response.send_json(200, {{"sent_to", sent}});
}

}  // namespace

void add_dev_routes(Router& router, ServiceState& state) {
  // Through guarded, the POST routes also require Content-Type application/json.
  router.add("POST", "/dev/call_tool",
             guarded([&state](const Request& request, Response& response) { call_tool(state, request, response); }));
  router.add(
      "GET", "/dev/agents", guarded([&state](const Request&, Response& response) {
        response.send_json(200, {{"agents", state.agents().agents_json()}, {"registrations", state.registrations()}});
      }));
  router.add("GET", "/dev/frames", guarded([&state](const Request&, Response& response) {
               response.send_json(200, {{"frames", state.agents().frames()}});
             }));
  router.add("POST", "/dev/send_frame",
             guarded([&state](const Request& request, Response& response) { send_frame(state, request, response); }));
  router.add("POST", "/dev/close_agents", guarded([&state](const Request&, Response& response) {
               response.send_json(200, {{"closed", state.agents().close_agents()}});
             }));
}

}  // namespace ovrana::devservice
