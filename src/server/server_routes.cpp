/*
 * Decides for each page request whether it is refused before its body is read, answered by the
 * server itself, or passed to the proxy. refusal_before_body checks Host, method, Origin and the
 * tool token in that order, and each refusal closes the connection. route_for then gives the tool
 * endpoint to the worker pool and the fixed GET/HEAD paths (health, shell pages, favicon, vendor
 * files) to quick or off-loop answers. It answers OPTIONS on those paths with their allowed
 * methods and sends everything else to the proxy.
 */
#include "server/server_routes.h"

#include "platform/ascii_text.h"
#include "platform/content_type.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/loopback_origin.h"
#include "platform/secrets.h"
#include "platform/url.h"
#include "server/local_origin.h"
#include "server/shell_page_holders.h"
#include "server/vendor_assets.h"

#include <boost/beast/http.hpp>

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace ovrana::server {

namespace {

namespace http = boost::beast::http;

constexpr const char* kJsonType = "application/json";
constexpr const char* kHtmlType = "text/html; charset=utf-8";
constexpr const char* kGetAllow = "GET, HEAD, OPTIONS";
constexpr const char* kPostAllow = "OPTIONS, POST";
constexpr std::string_view kToolPath = "/api/tool/execute";
constexpr std::string_view kVendorPrefix = "/oc/vendor/";

PageResponse json_answer(http::status status, const Json& value) {
  // Version 11 is HTTP/1.1 in Beast's numbering; the body is a single compact ASCII line with
  // sorted keys.
  PageResponse res{status, 11};
  res.set(http::field::content_type, kJsonType);
  res.body() = json_text::sorted_compact_ascii_line(value);
  return res;
}

PageResponse refuse_and_close(http::status status, const std::string& error) {
  PageResponse res = json_answer(status, Json{{"error", error}});
  // The body was never read; the connection cannot carry another request.
  res.keep_alive(false);
  return res;
}

// Everything after the first '?', so "/a?b?c" gives "b?c"; a target without '?' gives an empty
// string.
std::string query_of(const PageRequest& req) {
  const std::string_view target = view(req.target());
  const auto mark = target.find('?');
  return mark == std::string_view::npos ? std::string() : std::string(target.substr(mark + 1));
}

// The first pair whose decoded key matches wins; an absent name and an empty value both give "".
std::string query_value(const PageRequest& req, std::string_view name) {
  for (const auto& [key, value] : url::form_decode(query_of(req))) {
    if (key == name) return value;
  }
  return {};
}

// application/json, or another application/...+json type.
bool declared_json(const PageRequest& req) {
  const std::string type = content_type::media_type(view(req[http::field::content_type]));
  // "application/" is 12 characters and "+json" is 5, so the size check needs at least one
  // character between them: "application/+json" (17) fails, "application/ld+json" (19) passes.
  return type == kJsonType ||
         (type.rfind("application/", 0) == 0 && type.size() > 17 && type.compare(type.size() - 5, 5, "+json") == 0);
}

bool handled_method(std::string_view method) {
  // Exact, case-sensitive match: "get" is not handled.
  static constexpr std::array<std::string_view, 7> methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  for (std::string_view m : methods) {
    if (method == m) return true;
  }
  return false;
}

PageResponse run_tool(const ServerContext& context, const PageRequest& req) {
  // A body not declared as JSON, or one that does not parse, leaves an empty object, so the
  // registry is still called with a null tool.
  Json body = Json::object();
  if (declared_json(req)) {
    if (auto parsed = json_text::parse(req.body())) body = std::move(*parsed);
  }
  // JSON that parses to something other than an object, such as an array, gets a 500 with no body.
  if (!body.is_object()) return PageResponse{http::status::internal_server_error, 11};
  // Checking contains() first keeps a missing key from being read; absent keys fall back to null
  // and {}.
  const Json tool = body.contains("tool") ? body["tool"] : Json(nullptr);
  const Json params = body.contains("params") ? body["params"] : Json::object();
  return json_answer(http::status::ok, context.registry->execute(tool, params));
}

PageResponse page_answer(const ShellPage& page) {
  PageResponse res{http::status::ok, 11};
  res.set(http::field::content_type, kHtmlType);
  res.body() = *page.get();
  return res;
}

PageResponse allow_answer(const char* methods) {
  PageResponse res{http::status::ok, 11};
  res.set(http::field::allow, methods);
  return res;
}

Route now(std::function<PageResponse(const PageRequest&)> answer) {
  return Route{.kind = Route::Kind::answer_now, .answer = std::move(answer)};
}

// The fixed routes answered to GET and HEAD; nullopt for any other path.
std::optional<Route> get_route(const ServerContext& context, std::string_view path) {
  // Compared with the decoded path exactly, so a trailing slash or a query-free variant does not
  // match.
  if (path == "/api/health")
    return now([](const PageRequest&) { return json_answer(http::status::ok, Json{{"status", "ok"}}); });
  if (path == "/oc/shell") return now([](const PageRequest&) { return page_answer(main_shell_page()); });
  if (path == "/oc/notes-shell") return now([](const PageRequest&) { return page_answer(notes_shell_page()); });
  if (path == "/favicon.ico") return now([](const PageRequest&) { return PageResponse{http::status::no_content, 11}; });
  // At least one character must follow the prefix; a bare "/oc/vendor/" is not a fixed route and
  // goes to the proxy.
  if (path.starts_with(kVendorPrefix) && path.size() > kVendorPrefix.size()) {
    return Route{.kind = Route::Kind::answer_off_loop,
                 .answer = [&context, requested = std::string(path.substr(kVendorPrefix.size()))](const PageRequest&) {
                   VendorAnswer found = find_vendor_asset(context.vendor_roots, requested);
                   // The finder's status becomes the HTTP status; the type and body are set only
                   // for 200.
                   PageResponse res{static_cast<http::status>(found.status), 11};
                   if (found.status == 200) {
                     res.set(http::field::content_type, found.content_type);
                     res.body() = std::move(found.body);
                   }
                   return res;
                 }};
  }
  return std::nullopt;
}

}  // namespace

std::optional<PageResponse> refusal_before_body(const ServerContext& context, const PageRequest& head,
                                                std::string_view path, int local_port) {
  // Host is checked before anything else, so a foreign Host is refused whatever the method or
  // path.
  if (!loopback_origin::is_loopback_host(view(head[http::field::host]), local_port)) {
    return refuse_and_close(http::status::forbidden, "Forbidden host");
  }
  if (!handled_method(view(head.method_string()))) {
    // A 405 with no body; keep-alive is off because the body stays unread.
    PageResponse res{http::status::method_not_allowed, 11};
    res.keep_alive(false);
    return res;
  }
  // Which of several Origin fields a browser or a check would take is anyone's guess.
  if (path == kToolPath && head.count(http::field::origin) > 1) {
    return refuse_and_close(http::status::forbidden, "Forbidden origin");
  }
  // A cross-site form or fetch that changes something never reaches a tool or the service.
  const bool safe_method = head.method() == http::verb::get || head.method() == http::verb::head;
  if (!safe_method && !only_local_origins(head, local_port)) {
    return refuse_and_close(http::status::forbidden, "Forbidden origin");
  }
  // Only a POST to the tool endpoint goes on to the token check.
  if (head.method() != http::verb::post || path != kToolPath) return std::nullopt;
  std::string token(head["X-Agent-Token"]);
  // The query token is read only when the X-Agent-Token header is absent or empty.
  if (token.empty()) token = query_value(head, "token");
  if (!secrets::same_secret(token, context.cfg->agent_token())) {
    return refuse_and_close(http::status::unauthorized, "Unauthorized");
  }
  return std::nullopt;
}

PageResponse refusal_of_body(bool too_large) {
  if (too_large) {
    // kMaxRequestBytes >> 20 is 64, so the message reads "64 MiB".
    return refuse_and_close(http::status::payload_too_large,
                            "request body larger than " + std::to_string(kMaxRequestBytes >> 20) + " MiB");
  }
  return refuse_and_close(http::status::bad_request, "request body could not be read");
}

PageResponse failed_request(std::string_view why) {
  log::line("[OvranaServer] request failed: " + std::string(why));
  return PageResponse{http::status::internal_server_error, 11};
}

Route route_for(const ServerContext& context, const PageRequest& request, std::string_view path) {
  const http::verb method = request.method();
  // Every method on the tool path is answered here and never falls through to the proxy.
  if (path == kToolPath) {
    if (method == http::verb::post) {
      return Route{.kind = Route::Kind::answer_off_loop,
                   .answer = [&context](const PageRequest& req) { return run_tool(context, req); }};
    }
    if (method == http::verb::options) return now([](const PageRequest&) { return allow_answer(kPostAllow); });
    // Never proxied: a token in its query must not reach the service.
    return now([](const PageRequest&) {
      PageResponse res{http::status::method_not_allowed, 11};
      res.set(http::field::allow, kPostAllow);
      return res;
    });
  }
  if (auto route = get_route(context, path)) {
    // Only GET, HEAD and OPTIONS are answered on fixed paths; a POST to "/api/health", for
    // example, falls through to the proxy.
    if (method == http::verb::get || method == http::verb::head) return *route;
    if (method == http::verb::options) return now([](const PageRequest&) { return allow_answer(kGetAllow); });
  }
  // The default Route has kind proxy and no answer.
  return Route{};
}

}  // namespace ovrana::server
