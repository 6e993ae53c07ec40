#pragma once
// The agent tunnel: a WebSocket link to the service over which the client
// authenticates with its agent token, announces its tools, keeps the link alive
// and answers the tool calls of the service's language model, reconnecting for
// the rest of the process's life.
#include "core/app_state.h"
#include "core/tool_registry.h"
#include "platform/event.h"
#include "platform/websocket.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

namespace ovrana::agent_tunnel {

struct TunnelTimings {
  // Limits the connect and the wait for the answer to "auth".
  std::chrono::milliseconds connect{10000};
  // Each wait for a message once authenticated.
  std::chrono::milliseconds receive{2000};
  // A "ping" goes out when more than this has passed since the last one.
  std::chrono::milliseconds keep_alive{15000};
  std::chrono::milliseconds pause_after_refused_auth{5000};
  std::chrono::milliseconds pause_after_failure{3000};
  // A link that ends sooner than this after its authentication counts as a failed
  // one, so a service that accepts and drops at once is not asked again and again.
  std::chrono::milliseconds short_link{5000};
};

// "wss" for an https base URL, "ws" otherwise; the base URL's host and port as
// written; the path "/ws/agent".
std::string tunnel_url(std::string_view base_url);

// A fresh, unconnected link for each connection attempt.
using LinkFactory = std::function<std::unique_ptr<websocket::Link>()>;
// The WebSocket client over the network.
std::unique_ptr<websocket::Link> network_link();

// Runs until `stop` is set: checked before each connection attempt and at the start
// of each pass of the authenticated loop. Tool calls run one at a time on the
// calling thread.
namespace detail {
void agent_tunnel_loop(const tool_registry::ToolRegistry& registry, const std::string& agent_token,
                       const std::string& base_url, const Event& stop = app_state::STOP_POLL,
                       const TunnelTimings& timings = {}, const LinkFactory& make_link = network_link);
}  // namespace detail

}  // namespace ovrana::agent_tunnel
