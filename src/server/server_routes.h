#pragma once
// The local server's routes: its own fixed routes first, the proxy for the rest.
#include "server/page_link.h"
#include "server/server.h"

#include <functional>
#include <optional>
#include <string_view>

namespace ovrana::server {

// Answers that refuse a request before its body is read: a Host that is not the
// local server's own, a method the server does not handle, and for the tool
// endpoint a foreign origin or a wrong token. Each closes the connection.
// `path` is the request's percent-decoded path, without the query.
std::optional<PageResponse> refusal_before_body(const ServerContext& context, const PageRequest& head,
                                                std::string_view path, int local_port);

// 413 for a body beyond kMaxRequestBytes, else 400; the connection closes.
PageResponse refusal_of_body(bool too_large);

// 500 without a body, after logging why.
PageResponse failed_request(std::string_view why);

struct Route {
  enum class Kind {
    // A quick answer, made on the event loop.
    answer_now,
    // A tool run or a file read: made on the worker pool, so the loop never waits.
    answer_off_loop,
    proxy,
  };
  Kind kind = Kind::proxy;
  std::function<PageResponse(const PageRequest&)> answer;
};

// `path` is the request's percent-decoded path, without the query.
Route route_for(const ServerContext& context, const PageRequest& request, std::string_view path);

}  // namespace ovrana::server
