#pragma once
// State shared by every connection of the reference service: which agent tokens
// it accepts, the agent registrations it has received, and the connected agents.
// All members are safe to call from any connection's thread.
#include "devservice/agent_hub.h"
#include "devservice/tool_feed.h"
#include "platform/json.h"

#include <mutex>
#include <set>
#include <string>
#include <string_view>

namespace ovrana::devservice {

class ServiceState {
 public:
  // With open_auth, any well-formed token (48 lower-case hex digits) is accepted.
  explicit ServiceState(bool open_auth) : open_auth_(open_auth) {}

  // Makes the tunnel accept this token from now on (--agent-token, agent registration).
  void accept_token(std::string token);
  // Whether the tunnel's "auth" with this token is answered "auth_ok".
  bool token_accepted(std::string_view token) const;

  // Keeps one agent registration (for example the body the register endpoint got,
  // with the session user) so GET /dev/agents can list it.
  void add_registration(Json record);
  Json registrations() const;

  // A user name that the login page fills in and sends by itself (the demo's login).
  void set_demo_user(std::string user) { demo_user_ = std::move(user); }
  const std::string& demo_user() const { return demo_user_; }

  // One line per request (method and path, never the query, headers or body), so a
  // benchmark can see when a client asked for a page.
  void set_log_requests(bool on) { log_requests_ = on; }
  bool log_requests() const { return log_requests_; }

  AgentHub& agents() { return agents_; }
  ToolFeed& tool_feed() { return tool_feed_; }

 private:
  const bool open_auth_;
  mutable std::mutex mutex_;
  std::set<std::string, std::less<>> tokens_;
  Json registrations_ = Json::array();
  AgentHub agents_;
  ToolFeed tool_feed_;
  // Both set before the server starts, read-only after.
  std::string demo_user_;
  bool log_requests_ = false;
};

// A token as the client makes them: 48 lower-case hexadecimal digits.
bool well_formed_token(std::string_view token);

}  // namespace ovrana::devservice
