#pragma once
// The agents connected over /ws/agent, and the tool calls the test API sends them.
#include "platform/json.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace ovrana::devservice {

// One agent's WebSocket, as the hub needs it; the sends are queued and thread-safe.
class AgentLink {
 public:
  virtual ~AgentLink() = default;
  virtual void send_text(std::string text) = 0;
  virtual void send_binary(std::string data) = 0;
  // Sends a closing frame and ends the link.
  virtual void close() = 0;
};

class AgentHub {
 public:
  enum class CallStatus { answered, no_agent, timed_out };
  struct CallOutcome {
    CallStatus status;
    Json task_id;
    Json frame;  // the agent's "tool_result" frame when answered
  };

  // Agents are numbered from 1 in the order they connect.
  std::int64_t connect(std::shared_ptr<AgentLink> link);
  void authenticated(std::int64_t agent, const std::string& token);
  // Returns how many tools the agent announced.
  std::size_t synced_tools(std::int64_t agent, const Json& tools);
  void disconnected(std::int64_t agent);

  // Every text frame an agent sent, kept (the latest 2000) for GET /dev/frames.
  void record_frame(std::int64_t agent, const std::string& text);
  Json frames() const;

  // Sends "call_tool" to the latest authenticated agent and waits for its
  // "tool_result". The task id is the given one, else a fresh number; a missing
  // `args` is left out of the frame.
  CallOutcome call_tool(const Json& tool_name, const std::optional<Json>& args, const std::optional<Json>& task_id,
                        std::chrono::milliseconds timeout);
  void tool_result(const Json& frame);

  // Sends raw text (or binary) to every authenticated agent; returns how many got it.
  int send_to_agents(const std::string& data, bool binary);
  int close_agents();

  // Connected agents: id, authenticated, token prefix, tool names, connected_at.
  Json agents_json() const;

 private:
  struct Agent {
    std::shared_ptr<AgentLink> link;
    bool authenticated = false;
    std::string token;
    Json tool_names = Json::array();
    std::string connected_at;  // UTC, ISO 8601
  };
  std::shared_ptr<AgentLink> latest_authenticated() const;

  mutable std::mutex mutex_;
  std::condition_variable results_changed_;
  std::int64_t next_agent_ = 1;
  std::int64_t next_task_ = 1;
  std::map<std::int64_t, Agent> agents_;
  // Task id (as compact JSON) → the agent's "tool_result", null while awaited.
  std::map<std::string, Json> pending_;
  std::deque<Json> frames_;
  const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
};

}  // namespace ovrana::devservice
