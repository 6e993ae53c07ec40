#pragma once
// The service's side of the agent tunnel on /ws/agent: "auth" answered with
// "auth_ok" or "auth_failed", "sync_tools" recorded, "ping" answered with "pong",
// "tool_result" handed to whoever sent the call.
#include "devservice/service_state.h"
#include "devservice/streams.h"

#include <boost/asio/io_context.hpp>
#include <boost/beast/http/message.hpp>
#include <boost/beast/http/string_body.hpp>

namespace ovrana::devservice {

// Accepts the upgrade and serves the link on `ioc` (which only this connection
// uses) until it ends. Returns on the connection's thread.
template <class Ws>
void serve_agent_socket(Ws& ws, boost::asio::io_context& ioc,
                        const boost::beast::http::request<boost::beast::http::string_body>& upgrade,
                        ServiceState& state);

}  // namespace ovrana::devservice
