#include "server/proxy.h"

#include "platform/ascii_text.h"
#include "platform/client_socket.h"
#include "platform/http_charset.h"
#include "platform/http_client.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/text_codec.h"
#include "server/html_rewrite.h"
#include "server/proxy_rules.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ovrana::server {

namespace {

constexpr const char* DEFAULT_CONTENT_TYPE = "text/html; charset=utf-8";
// A whole answer is held (and rewritten) in memory; streamed answers are not bounded.
constexpr size_t MAX_BUFFERED_ANSWER_BYTES = 64u << 20;

using ascii_text::iequals;

// Headers the server framework adds to each request for its handlers.
bool is_framework_header(std::string_view name) {
  return name == "REMOTE_ADDR" || name == "REMOTE_PORT" || name == "LOCAL_ADDR" || name == "LOCAL_PORT";
}

bool has_body(std::string_view method) {
  return method == "POST" || method == "PUT" || method == "PATCH" || method == "DELETE";
}

std::string query_of(const httplib::Request& req) {
  const auto mark = req.target.find('?');
  return mark == std::string::npos ? std::string() : req.target.substr(mark + 1);
}

http_client::Request upstream_request(const httplib::Request& req, const std::string& remote_url,
                                      const std::string& origin, std::chrono::milliseconds wait_limit) {
  http_client::Request up;
  up.method = req.method;
  up.url = remote_url;
  if (const std::string query = query_of(req); !query.empty()) up.url += "?" + query;
  for (const auto& [name, value] : req.headers) {
    if (is_hop_header(name) || iequals(name, "host") || iequals(name, "content-length") || is_framework_header(name) ||
        iequals(name, "origin") || iequals(name, "referer") || iequals(name, "accept-encoding")) {
      continue;
    }
    up.headers.emplace_back(name, value);
  }
  up.headers.emplace_back("Origin", origin);
  up.headers.emplace_back("Referer", origin + "/");
  up.headers.emplace_back("Accept-Encoding", "identity");
  if (has_body(req.method)) up.body = req.body;
  up.connect_timeout = wait_limit;
  up.idle_timeout = wait_limit;
  return up;
}

void replace_header(httplib::Response& res, const std::string& name, const std::string& value) {
  res.headers.erase(name);
  res.headers.emplace(name, value);
}

bool is_html(std::string_view content_type) {
  return ascii_text::to_lower(content_type).find("text/html") != std::string::npos;
}

// Decoded by the charset a browser would take, rewritten, encoded as UTF-8; false when the
// charset is not one we can decode.
bool rewrite_html_body(std::string& body, std::string& content_type) {
  const std::string charset = http_charset::body_charset(content_type, body);
  if (!text_codec::canonical_name(charset)) return false;
  body = _rewrite_html_for_local_proxy(http_charset::decode_as(body, charset));
  content_type = DEFAULT_CONTENT_TYPE;
  return true;
}

// Upstream headers onto the answer: hop-by-hop and the ones the proxy makes
// itself left out, repeated names joined, Location and Set-Cookie made local.
void copy_headers(const http_client::Headers& upstream, const std::string& html_content_type,
                  const std::string& remote_base, httplib::Response& res) {
  std::vector<std::pair<std::string, std::string>> joined;
  for (const auto& [name, value] : upstream) {
    if (is_hop_header(name) || iequals(name, "location") || iequals(name, "set-cookie") ||
        iequals(name, "content-length") || iequals(name, "content-encoding")) {
      continue;
    }
    auto same = std::find_if(joined.begin(), joined.end(), [&](const auto& h) { return iequals(h.first, name); });
    if (same == joined.end()) {
      joined.emplace_back(name, value);
    } else {
      same->second += ", " + value;
    }
  }
  for (auto& [name, value] : joined) {
    if (iequals(name, "content-type") && is_html(value) && !html_content_type.empty()) value = html_content_type;
    replace_header(res, name, value);
  }
  bool has_location = false;
  std::string location;
  for (const auto& [name, value] : upstream) {
    if (iequals(name, "location") && !has_location) {
      has_location = true;
      location = value;
    }
  }
  if (has_location) replace_header(res, "Location", _rewrite_location(location, remote_base));
  for (const auto& [name, value] : upstream) {
    if (!iequals(name, "set-cookie")) continue;
    if (std::string cookie = _rewrite_set_cookie(value); !cookie.empty()) res.headers.emplace("Set-Cookie", cookie);
  }
}

void answer_failure(httplib::Response& res, const std::string& error) {
  res.status = 502;
  res.headers.erase("Content-Type");
  res.set_content(
      json_text::sorted_compact_ascii_line(Json{{"success", false}, {"error", "proxy request failed: " + error}}),
      "application/json");
}

void relay_stream(std::shared_ptr<http_client::Exchange> exchange, const httplib::Request& req,
                  httplib::Response& res) {
  const int page_socket = client_socket::find_client_socket(req.local_port, req.remote_addr, req.remote_port);
  std::string content_type = res.get_header_value("Content-Type");
  if (content_type.empty()) content_type = DEFAULT_CONTENT_TYPE;
  res.set_chunked_content_provider(content_type, [exchange, page_socket](size_t, httplib::DataSink& sink) {
    const bool ended = exchange->read_body(
        [&sink](std::string_view piece) { return piece.empty() || sink.write(piece.data(), piece.size()); },
        page_socket);
    // A stream cut short goes out without its last chunk, so the page sees it broke off.
    if (ended) sink.done();
    return ended;
  });
  // The provider set the content type once more; keep a single one.
  replace_header(res, "Content-Type", content_type);
}

}  // namespace

void _proxy_request(const config::Config& cfg, std::string_view path, const httplib::Request& req,
                    httplib::Response& res, const ProxyOptions& options) {
  const std::string remote_base = _remote_base_url(cfg);
  const std::string remote_url = _build_remote_url(remote_base, path);
  auto exchange = std::make_shared<http_client::Exchange>(
      upstream_request(req, remote_url, remote_origin(remote_base), options.wait_limit), options.pool);
  if (!exchange->open()) {
    answer_failure(res, exchange->error());
    return;
  }
  const std::string upstream_type = exchange->header("Content-Type");
  const std::string lower_path = ascii_text::to_lower(path);
  if (lower_path.rfind("api/local_agent/register", 0) == 0) {
    log::line("[OvranaProxy] register upstream status=" + std::to_string(exchange->status()) + " location=" +
              exchange->header("Location") + " set-cookie=" + (exchange->header("Set-Cookie").empty() ? "no" : "yes"));
  }
  const StreamSignals stream = detect_stream(path, upstream_type, req.get_header_value("Accept"),
                                             req.get_param_value("stream"), has_body(req.method) ? req.body : "");
  log::line("[OvranaProxy] stream_detect path=/" + lower_path + " accept_sse=" + log::flag(stream.accept_sse) +
            " body_stream=" + log::flag(stream.body_stream) + " ct=" + ascii_text::to_lower(upstream_type) +
            " result=" + log::flag(stream.result));

  res.status = static_cast<int>(exchange->status());
  replace_header(res, "Content-Type", DEFAULT_CONTENT_TYPE);
  if (stream.result) {
    replace_header(res, "Cache-Control", "no-cache, no-transform");
    replace_header(res, "X-Accel-Buffering", "no");
    copy_headers(exchange->headers(), "", remote_base, res);
    relay_stream(std::move(exchange), req, res);
    return;
  }

  std::string body;
  bool too_large = false;
  if (!exchange->read_body([&](std::string_view piece) {
        too_large = piece.size() > MAX_BUFFERED_ANSWER_BYTES - body.size();
        if (!too_large) body.append(piece);
        return !too_large;
      })) {
    res = httplib::Response();
    if (too_large) {
      answer_failure(res, "upstream answer larger than " + std::to_string(MAX_BUFFERED_ANSWER_BYTES >> 20) + " MiB");
    } else {
      res.status = 500;
    }
    return;
  }
  std::string content_type = upstream_type;
  if (is_html(upstream_type)) {
    std::string rewritten = body;
    if (rewrite_html_body(rewritten, content_type)) body = std::move(rewritten);
  }
  copy_headers(exchange->headers(), content_type, remote_base, res);
  res.body = std::move(body);
}

}  // namespace ovrana::server
