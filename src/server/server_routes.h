#pragma once
// The local server's routes: its own fixed routes first, the proxy for the rest.
#include "server/proxy.h"
#include "server/server.h"

#include <httplib.h>

namespace ovrana::server {

// `context` and the proxy's pool must outlive the server.
void add_routes(httplib::Server& server, const ServerContext& context, const ProxyOptions& proxy_options);

}  // namespace ovrana::server
