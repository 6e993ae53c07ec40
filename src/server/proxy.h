#pragma once
// The reverse proxy: every request that is not one of the local server's own
// routes goes to the remote service, and its answer comes back adjusted to the
// local origin.
#include "core/config.h"
#include "platform/http_client.h"

#include <httplib.h>

#include <chrono>
#include <string_view>

namespace ovrana::server {

// The limit on connecting upstream and on every wait for upstream data.
inline constexpr std::chrono::milliseconds PROXY_TIMEOUT{30000};

struct ProxyOptions {
  // Where upstream connections are kept open across requests (no cookies or
  // other state kept); none: one connection per request.
  http_client::ConnectionPool* pool = nullptr;
  std::chrono::milliseconds wait_limit = PROXY_TIMEOUT;
};

// `path` is the request's path without its leading "/" (empty for the root).
void _proxy_request(const config::Config& cfg, std::string_view path, const httplib::Request& req,
                    httplib::Response& res, const ProxyOptions& options = {});

}  // namespace ovrana::server
