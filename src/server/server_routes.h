#pragma once
// The local server's routes: its own fixed routes first, the proxy for the rest.
#include "server/server.h"

#include <httplib.h>

namespace ovrana::server {

// `context` must outlive the server.
void add_routes(httplib::Server& server, const ServerContext& context);

}  // namespace ovrana::server
