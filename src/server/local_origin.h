#pragma once
// Whether a request's Host, Origin or Referer names the local server itself.
#include "server/page_link.h"

#include <string_view>

namespace ovrana::server {

// The local server's own addresses, as a Host header names them; anything else is
// another name resolving here (DNS rebinding).
bool is_local_host(std::string_view host, int port);
// "http://" and one of the local server's own addresses, nothing after it.
bool is_local_origin(std::string_view origin, int port);
// A local origin followed by nothing or by a path, query or fragment.
bool is_local_referer(std::string_view referer, int port);
// Every Origin field of the request is a local origin (true when there is none).
bool only_local_origins(const PageRequest& req, int port);

}  // namespace ovrana::server
