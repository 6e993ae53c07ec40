#include "server/server_routes.h"

#include "platform/ascii_text.h"
#include "platform/content_type.h"
#include "platform/json.h"
#include "platform/log.h"
#include "platform/secrets.h"
#include "server/proxy.h"
#include "server/shell_page_holders.h"
#include "server/vendor_assets.h"

#include <array>
#include <cstdlib>
#include <optional>
#include <string_view>

namespace ovrana::server {

namespace {

constexpr const char* JSON_TYPE = "application/json";
constexpr const char* HTML_TYPE = "text/html; charset=utf-8";
constexpr const char* GET_ALLOW = "GET, HEAD, OPTIONS";
constexpr const char* POST_ALLOW = "OPTIONS, POST";

void answer_json(httplib::Response& res, int status, const Json& value) {
  res.status = status;
  res.set_content(json_text::sorted_compact_ascii_line(value), JSON_TYPE);
}

// application/json, or another application/...+json type.
bool declared_json(const httplib::Request& req) {
  const std::string type = content_type::media_type(req.get_header_value("Content-Type"));
  return type == JSON_TYPE ||
         (type.rfind("application/", 0) == 0 && type.size() > 17 && type.compare(type.size() - 5, 5, "+json") == 0);
}

// The local server's own addresses, as a Host header names them; anything else is
// another name resolving here (DNS rebinding) and must not reach the tools.
bool is_local_host(std::string_view host, int port) {
  const std::string lowered = ascii_text::to_lower(host);
  const std::string suffix = ":" + std::to_string(port);
  for (std::string_view name : {"127.0.0.1", "localhost", "[::1]"}) {
    if (lowered == std::string(name) + suffix) return true;
  }
  return false;
}

std::optional<std::string_view> http_origin_host(std::string_view origin) {
  constexpr std::string_view scheme = "http://";
  if (origin.substr(0, scheme.size()) != scheme) return std::nullopt;
  return origin.substr(scheme.size());
}

// Absent, or one of the local server's own origins.
bool local_or_no_origin(const httplib::Request& req) {
  if (!req.has_header("Origin")) return true;
  const std::string origin = req.get_header_value("Origin");
  const auto host = http_origin_host(origin);
  return host && is_local_host(*host, req.local_port);
}

void refuse_and_close(httplib::Response& res, int status, const std::string& error) {
  answer_json(res, status, Json{{"error", error}});
  // The body was never read; the connection cannot carry another request.
  res.set_header("Connection", "close");
}

bool declared_too_large(const httplib::Request& req) {
  const std::string length = req.get_header_value("Content-Length");
  return !length.empty() && std::strtoull(length.c_str(), nullptr, 10) > MAX_REQUEST_BYTES;
}

// The request body up to MAX_REQUEST_BYTES; nullopt (the 413 answer written) beyond it.
std::optional<std::string> read_body(const httplib::Request& req, const httplib::ContentReader& read,
                                     httplib::Response& res) {
  std::string body;
  bool too_large = false;
  const bool complete = read([&](const char* data, size_t length) {
    too_large = length > MAX_REQUEST_BYTES - body.size();
    if (!too_large) body.append(data, length);
    return !too_large;
  });
  if (complete) return body;
  if (too_large || declared_too_large(req)) {
    refuse_and_close(res, 413, "request body larger than " + std::to_string(MAX_REQUEST_BYTES >> 20) + " MiB");
  } else {
    refuse_and_close(res, 400, "request body could not be read");
  }
  return std::nullopt;
}

void tool_endpoint(const ServerContext& context, const httplib::Request& req, httplib::Response& res,
                   const httplib::ContentReader& read) {
  if (!local_or_no_origin(req)) {
    refuse_and_close(res, 403, "Forbidden origin");
    return;
  }
  std::string token = req.get_header_value("X-Agent-Token");
  if (token.empty()) token = req.get_param_value("token");
  if (!secrets::same_secret(token, context.cfg->agent_token())) {
    refuse_and_close(res, 401, "Unauthorized");
    return;
  }
  const auto raw = read_body(req, read, res);
  if (!raw) return;
  Json body = Json::object();
  if (declared_json(req)) {
    if (auto parsed = json_text::parse(*raw)) body = std::move(*parsed);
  }
  if (!body.is_object()) {
    res.status = 500;
    return;
  }
  const Json tool = body.contains("tool") ? body["tool"] : Json(nullptr);
  const Json params = body.contains("params") ? body["params"] : Json::object();
  answer_json(res, 200, context.registry->execute(tool, params));
}

void serve_page(const ShellPage& page, httplib::Response& res) { res.set_content(*page.get(), HTML_TYPE); }

void allow(httplib::Server& server, const std::string& pattern, const char* methods) {
  server.Options(pattern, [methods](const httplib::Request&, httplib::Response& res) {
    res.status = 200;
    res.set_header("Allow", methods);
  });
}

bool handled_method(const std::string& method) {
  static constexpr std::array<std::string_view, 7> methods{"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"};
  for (std::string_view m : methods) {
    if (method == m) return true;
  }
  return false;
}

}  // namespace

void add_routes(httplib::Server& server, const ServerContext& context, const ProxyOptions& proxy_options) {
  server.set_payload_max_length(MAX_REQUEST_BYTES);
  server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
    if (!is_local_host(req.get_header_value("Host"), req.local_port)) {
      refuse_and_close(res, 403, "Forbidden host");
      return httplib::Server::HandlerResponse::Handled;
    }
    if (!handled_method(req.method)) {
      res.status = 405;
      return httplib::Server::HandlerResponse::Handled;
    }
    // Loopback gains nothing from compression, and the framework's compressor
    // would hold streamed pieces back. The request object is the framework's
    // own mutable one, handed to handlers as const.
    auto& request = const_cast<httplib::Request&>(req);
    request.headers.erase("Accept-Encoding");
    // A request with neither a length nor chunks has an empty body (HTTP/1.1);
    // the framework would otherwise wait for one until its read time limit.
    if (!req.has_header("Content-Length") && !req.has_header("Transfer-Encoding")) {
      request.headers.emplace("Content-Length", "0");
    }
    return httplib::Server::HandlerResponse::Unhandled;
  });
  server.set_exception_handler([](const httplib::Request&, httplib::Response& res, std::exception_ptr error) {
    std::string what = "unknown error";
    try {
      std::rethrow_exception(error);
    } catch (const std::exception& e) {
      what = e.what();
    } catch (...) {
    }
    log::line("[OvranaServer] request failed: " + what);
    res.status = 500;
  });

  server.Post("/api/tool/execute",
              [&context](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& read) {
                tool_endpoint(context, req, res, read);
              });
  server.Get("/api/health", [](const httplib::Request&, httplib::Response& res) {
    answer_json(res, 200, Json{{"status", "ok"}});
  });
  server.Get("/oc/shell", [](const httplib::Request&, httplib::Response& res) { serve_page(main_shell_page(), res); });
  server.Get("/oc/notes-shell",
             [](const httplib::Request&, httplib::Response& res) { serve_page(notes_shell_page(), res); });
  server.Get("/favicon.ico", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
  server.Get(R"(/oc/vendor/([\s\S]+))", [&context](const httplib::Request& req, httplib::Response& res) {
    VendorAnswer answer = find_vendor_asset(context.vendor_roots, req.matches[1].str());
    res.status = answer.status;
    if (answer.status == 200) res.set_content(std::move(answer.body), answer.content_type);
  });
  allow(server, "/api/tool/execute", POST_ALLOW);
  for (const char* path : {"/api/health", "/oc/shell", "/oc/notes-shell", "/favicon.ico", R"(/oc/vendor/([\s\S]+))"}) {
    allow(server, path, GET_ALLOW);
  }

  auto proxy = [&context, proxy_options](const httplib::Request& req, httplib::Response& res) {
    _proxy_request(*context.cfg, req.matches[1].str(), req, res, proxy_options);
  };
  const std::string any_path = R"(/([\s\S]*))";
  server.Get(any_path, proxy);
  server.Post(any_path, proxy);
  server.Put(any_path, proxy);
  server.Patch(any_path, proxy);
  server.Delete(any_path, proxy);
  server.Options(any_path, proxy);
}

}  // namespace ovrana::server
