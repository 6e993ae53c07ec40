#pragma once
// Whether a request's Origin or Referer names the local server itself (its Host:
// platform/loopback_origin.h).
#include "server/page_link.h"

#include <string_view>

namespace ovrana::server {

// A local origin followed by nothing or by a path, query or fragment.
bool is_local_referer(std::string_view referer, int port);
// Every Origin field of the request is a local origin (true when there is none).
bool only_local_origins(const PageRequest& req, int port);

}  // namespace ovrana::server
