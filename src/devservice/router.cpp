/*
 * Reads headers, cookies and query values out of a Request, writes JSON answers through the
 * virtual send, and maps method and path pairs to handlers.
 */
#include "devservice/router.h"

#include "platform/ascii_text.h"
#include "platform/url.h"

namespace ovrana::devservice {

namespace {

// Compares lowercased copies, so "content-type" matches "Content-Type".
bool same_name(std::string_view a, std::string_view b) {
  return ascii_text::to_lower(std::string(a)) == ascii_text::to_lower(std::string(b));
}

}  // namespace

std::optional<std::string> Request::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (same_name(key, name)) return value;
  return std::nullopt;
}

size_t Request::header_count(std::string_view name) const {
  size_t count = 0;
  for (const auto& [key, value] : headers) count += same_name(key, name);
  return count;
}

// Scans every Cookie header in order and splits it at ';'. A piece without '=' is skipped, and
// names and values are trimmed, so with "a=1; b = 2" cookie("b") gives "2". The first match wins.
std::optional<std::string> Request::cookie(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (!same_name(key, "Cookie")) continue;
    std::string_view rest = value;
    while (!rest.empty()) {
      const auto end = rest.find(';');
      std::string_view pair = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      const auto eq = pair.find('=');
      if (eq == std::string_view::npos) continue;
      if (ascii_text::trim(std::string(pair.substr(0, eq))) == name)
        return ascii_text::trim(std::string(pair.substr(eq + 1)));
    }
  }
  return std::nullopt;
}

std::optional<std::string> Request::query_value(std::string_view name) const {
  for (const auto& [key, value] : query)
    if (key == name) return value;
  return std::nullopt;
}

void Response::send_json(int status, const Json& value) {
  send(status, {{"Content-Type", "application/json"}}, json_text::compact_ascii(value));
}

void Router::add(std::string method, std::string path, Handler handler) {
  routes_[{std::move(method), std::move(path)}] = std::move(handler);
}

// Walks every route, so a path registered under another method still sets path_known, which turns
// a miss into 405 rather than 404.
RouteMatch Router::find(std::string_view method, std::string_view path) const {
  RouteMatch match;
  for (const auto& [key, handler] : routes_) {
    if (key.second != path) continue;
    match.path_known = true;
    if (key.first == method) match.handler = &handler;
  }
  return match;
}

}  // namespace ovrana::devservice
