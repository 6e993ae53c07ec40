/*
 * Keeps the connected agents, the latest frames and the tool calls in flight, all under one mutex.
 * A link joins with connect, can receive calls after authenticated, and leaves with disconnected.
 * call_tool puts a null slot in pending_ under the task id's compact JSON and sends the frame with
 * the lock released. It then waits on results_changed_ until tool_result fills the slot. Sends and
 * closes copy the links under the lock and use them after releasing it.
 */
#include "devservice/agent_hub.h"

#include <ctime>

namespace ovrana::devservice {

namespace {

constexpr std::size_t kFramesKept = 2000;

std::string utc_now_iso() {
  const std::time_t now = std::time(nullptr);
  std::tm parts{};
  // gmtime_r fills parts in UTC. The 20-character result plus its terminator fits well inside 32.
  gmtime_r(&now, &parts);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
  return text;
}

}  // namespace

std::int64_t AgentHub::connect(std::shared_ptr<AgentLink> link) {
  std::lock_guard lock(mutex_);
  // Ids only grow and are never reused, so a reconnecting link gets a new number.
  const std::int64_t id = next_agent_++;
  agents_[id] = Agent{std::move(link), false, {}, Json::array(), utc_now_iso()};
  return id;
}

void AgentHub::authenticated(std::int64_t agent, const std::string& token) {
  std::lock_guard lock(mutex_);
  if (auto it = agents_.find(agent); it != agents_.end()) {
    it->second.authenticated = true;
    it->second.token = token;
  }
}

std::size_t AgentHub::synced_tools(std::int64_t agent, const Json& tools) {
  Json names = Json::array();
  // Keeps the name of each object entry that has a "function" object; other entries are skipped,
  // and a function without a name adds null. Example: three tools, one lacking "function", return
  // 2.
  if (tools.is_array())
    for (const auto& tool : tools)
      if (tool.is_object() && tool.contains("function") && tool["function"].is_object())
        names.push_back(tool["function"].value("name", Json()));
  // The count is returned even when the agent is no longer in the table.
  const std::size_t count = names.size();
  std::lock_guard lock(mutex_);
  if (auto it = agents_.find(agent); it != agents_.end()) it->second.tool_names = std::move(names);
  return count;
}

void AgentHub::disconnected(std::int64_t agent) {
  std::lock_guard lock(mutex_);
  agents_.erase(agent);
}

void AgentHub::record_frame(std::int64_t agent, const std::string& text) {
  // Measured on the steady clock from the hub's construction, so changes to the wall clock do not
  // skew it.
  const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_);
  std::lock_guard lock(mutex_);
  frames_.push_back(Json{{"agent", agent}, {"at_ms", at.count()}, {"text", text}});
  // The 2001st frame pushes out the oldest, keeping the latest 2000.
  if (frames_.size() > kFramesKept) frames_.pop_front();
}

Json AgentHub::frames() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  for (const auto& frame : frames_) list.push_back(frame);
  return list;
}

// Takes no lock because callers hold mutex_. agents_ is ordered by id, so walking backwards finds
// the most recently connected authenticated agent.
std::shared_ptr<AgentLink> AgentHub::latest_authenticated() const {
  for (auto it = agents_.rbegin(); it != agents_.rend(); ++it)
    if (it->second.authenticated) return it->second.link;
  return nullptr;
}

AgentHub::CallOutcome AgentHub::call_tool(const Json& tool_name, const std::optional<Json>& args,
                                          const std::optional<Json>& task_id, std::chrono::milliseconds timeout) {
  std::unique_lock lock(mutex_);
  // A fresh number is drawn even when the call then finds no agent.
  const Json id = task_id ? *task_id : Json(next_task_++);
  const auto link = latest_authenticated();
  if (!link) return {CallStatus::no_agent, id, Json()};
  const std::string key = json_text::compact_ascii(id);
  // The null slot marks the call as awaited; tool_result fills only slots that exist.
  pending_[key] = Json();

  Json frame = {{"type", "call_tool"}, {"task_id", id}, {"tool_name", tool_name}};
  if (args) frame["args"] = *args;
  // Unlocked around the send so a slow link does not hold the hub. A reply stored meanwhile is
  // seen at once by the wait's predicate.
  lock.unlock();
  link->send_text(json_text::compact_ascii(frame));
  lock.lock();

  const bool answered = results_changed_.wait_for(lock, timeout, [&] { return !pending_[key].is_null(); });
  Json result = std::move(pending_[key]);
  pending_.erase(key);
  // The slot is erased on timeout as well, so a late tool_result finds no entry and is dropped.
  if (!answered) return {CallStatus::timed_out, id, Json()};
  return {CallStatus::answered, id, std::move(result)};
}

void AgentHub::tool_result(const Json& frame) {
  const std::string key = json_text::compact_ascii(frame.value("task_id", Json()));
  {
    std::lock_guard lock(mutex_);
    const auto it = pending_.find(key);
    if (it == pending_.end()) return;  // nobody waits any more
    it->second = frame;
  }
  // Notified after the lock is released. Every waiter rechecks only its own slot, hence
  // notify_all.
  results_changed_.notify_all();
}

int AgentHub::send_to_agents(const std::string& data, bool binary) {
  std::vector<std::shared_ptr<AgentLink>> links;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, agent] : agents_)
      if (agent.authenticated) links.push_back(agent.link);
  }
  // Sent outside the lock, to the links copied while it was held.
  for (const auto& link : links) binary ? link->send_binary(data) : link->send_text(data);
  return static_cast<int>(links.size());
}

int AgentHub::close_agents() {
  std::vector<std::shared_ptr<AgentLink>> links;
  {
    std::lock_guard lock(mutex_);
    for (const auto& [id, agent] : agents_) links.push_back(agent.link);
  }
  // Agents stay in the table here; only disconnected removes them.
  for (const auto& link : links) link->close();
  return static_cast<int>(links.size());
}

Json AgentHub::agents_json() const {
  std::lock_guard lock(mutex_);
  Json list = Json::array();
  // Lists at most the first eight characters of each token; an unauthenticated agent shows an
  // empty prefix.
  for (const auto& [id, agent] : agents_)
    list.push_back({{"id", id},
                    {"authenticated", agent.authenticated},
                    {"token_prefix", agent.token.substr(0, 8)},
                    {"tools", agent.tool_names},
                    {"connected_at", agent.connected_at}});
  return list;
}

}  // namespace ovrana::devservice
