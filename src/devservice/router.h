#pragma once
// The reference service's HTTP routing. Each connection is served on a thread of
// its own, so a handler may block, sleep between stream writes, or wait for an
// agent without holding up any other request.
//
// Adding routes from another file (see chat_app.cpp):
//
//   router.add("POST", "/api/chat/completions", [&state](const Request& req, Response& res) {
//     auto body = json_text::parse(req.body);
//     if (!body) return res.send(400, {{"Content-Type", "application/json"}}, R"({"error":"bad json"})");
//     res.begin_stream(200, {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}});
//     for (...) {
//       if (!res.write("data: {...}\n\n")) return;  // the client went away
//       std::this_thread::sleep_for(delay);
//     }
//     res.end();
//   });
//
// A handler answers exactly once: either send(), or begin_stream() + write()... + end().
// A handler that returns without answering gets a 500; a handler that throws gets a
// 500 too (or, mid-stream, the connection is closed).
#include "platform/json.h"

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrana::devservice {

// Header lines in order; a name may repeat (several Set-Cookie lines).
using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method;                                      // as sent, e.g. "GET", "POST"
  std::string target;                                      // as sent: path, then "?" and the query when there is one
  std::string path;                                        // the target up to "?", not percent-decoded
  std::vector<std::pair<std::string, std::string>> query;  // form-decoded pairs, in order
  Headers headers;                                         // as received, in order
  std::string body;                                        // whole body (requests are read in full, up to 16 MiB)
  int local_port = 0;                                      // the port the request came in on
  bool tls = false;                                        // came in over TLS

  // How many header lines of that name, compared without regard to case.
  size_t header_count(std::string_view name) const;

  // First header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
  // Value of the cookie of that name from the Cookie header(s).
  std::optional<std::string> cookie(std::string_view name) const;
  // First query value of that name.
  std::optional<std::string> query_value(std::string_view name) const;
};

// Writes the answer on the connection's own thread, while the handler runs.
class Response {
 public:
  virtual ~Response() = default;

  // Answers at once. Content-Length is added; do not set it.
  virtual void send(int status, const Headers& headers, std::string_view body) = 0;
  void send_json(int status, const Json& value);  // Content-Type application/json, ASCII JSON

  // Sends the head of a chunked answer; false when the client has gone.
  virtual bool begin_stream(int status, const Headers& headers) = 0;
  // Sends one chunk and flushes it to the socket; false when the client has gone
  // (stop writing then). Empty text writes nothing.
  virtual bool write(std::string_view chunk) = 0;
  // Sends the last chunk; the connection may then serve the next request.
  virtual void end() = 0;
};

using Handler = std::function<void(const Request&, Response&)>;

struct RouteMatch {
  const Handler* handler = nullptr;
  // Whether another method has the path when `handler` is null (the server
  // answers 405 then, 404 otherwise).
  bool path_known = false;
};

// Routes keyed by exact method and exact path (no patterns, no query).
// Filled before the server starts; only read afterwards.
class Router {
 public:
  // A second route for the same method and path replaces the first.
  void add(std::string method, std::string path, Handler handler);
  RouteMatch find(std::string_view method, std::string_view path) const;

 private:
  std::map<std::pair<std::string, std::string>, Handler, std::less<>> routes_;
};

}  // namespace ovrana::devservice
