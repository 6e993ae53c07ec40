#pragma once
// HTTP client over libcurl: one easy handle per request, or one per session of
// requests that reuse their connections; never shared cookies.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace ovrana::http_client {

using Headers = std::vector<std::pair<std::string, std::string>>;

struct Request {
  std::string method = "GET";
  std::string url;
  Headers headers;
  std::string body;  // sent for any method when not empty
  bool follow_redirects = false;
  std::chrono::milliseconds connect_timeout{10000};
  // Limit on the whole exchange; zero means none.
  std::chrono::milliseconds total_timeout{0};
  // Limit on any single wait for data (the connection, the head, each piece of
  // the body): any byte that moves starts it afresh; zero means none.
  std::chrono::milliseconds idle_timeout{0};
  // Proxy for this request alone, in libcurl's form ("socks5h://host:port");
  // when set, the environment's proxy and no-proxy variables are not consulted.
  std::string proxy;
};

struct Response {
  long status = 0;
  Headers headers;  // of the final answer, in arrival order, names as sent
  std::string body;
  std::string effective_url;
  std::string error;  // empty when the exchange completed
  bool ok() const { return error.empty(); }
  // First header of that name (case-insensitive), or empty.
  std::string header(std::string_view name) const;
};

// Called once the head of the final answer is in; return false to abort.
using HeadCallback = std::function<bool(long status, const Headers& headers)>;
// Called with each piece of the body as it arrives; return false to abort.
using DataCallback = std::function<bool(std::string_view piece)>;

// Performs the request and collects the whole body.
Response perform(const Request& request);
// Performs the request and hands the body on piece by piece; the returned
// Response has status, headers and error but no body.
Response perform_streaming(const Request& request, const HeadCallback& on_head, const DataCallback& on_data);

// Requests made one after another that keep their connections open for the
// next one of the same session, and share nothing else (no cookies).
class Session {
 public:
  Session();
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Response perform(const Request& request);
  Response perform_streaming(const Request& request, const HeadCallback& on_head, const DataCallback& on_data);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrana::http_client
