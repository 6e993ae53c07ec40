#pragma once
// The reverse proxy: every request that is not one of the local server's own
// routes goes to the remote service, and its answer comes back adjusted to the
// local origin.
#include "core/config.h"

#include <httplib.h>

#include <string_view>

namespace ovrana::server {

struct ProxyOptions {
  // Keep upstream connections open across requests (no cookies or other state kept).
  bool reuse_connections = true;
};

// `path` is the request's path without its leading "/" (empty for the root).
void _proxy_request(const config::Config& cfg, std::string_view path, const httplib::Request& req,
                    httplib::Response& res, const ProxyOptions& options = {});

}  // namespace ovrana::server
