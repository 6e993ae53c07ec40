/*
 * Wraps test-API handlers so a request is refused with a JSON error before the handler runs unless
 * its Host, Origin and, for POST, Content-Type pass.
 */
#include "devservice/dev_guard.h"

#include "platform/content_type.h"
#include "platform/loopback_origin.h"

#include <utility>

namespace ovrana::devservice {

namespace {

// The reason to refuse, or nothing.
std::optional<std::pair<int, const char*>> refusal(const Request& request) {
  const auto host = request.header("Host");
  // || stops at a count mismatch, so a missing or repeated Host is refused before *host is read.
  if (request.header_count("Host") != 1 || !loopback_origin::is_loopback_host(*host, request.local_port)) {
    return std::pair{403, "Forbidden host"};
  }
  if (const auto origin = request.header("Origin")) {
    // Origin may be absent; when present, the expected scheme follows whether the connection uses
    // TLS.
    if (request.header_count("Origin") != 1 ||
        !loopback_origin::is_loopback_origin(*origin, request.tls ? "https" : "http", request.local_port)) {
      return std::pair{403, "Forbidden origin"};
    }
  }
  if (request.method == "POST") {
    // A form or a cross-site "simple" request can carry any of the other types without asking first.
    const auto type = request.header("Content-Type");
    if (request.header_count("Content-Type") != 1 || content_type::media_type(*type) != "application/json") {
      return std::pair{415, "Content-Type must be application/json"};
    }
  }
  return std::nullopt;
}

}  // namespace

Handler guarded(Handler handler) {
  return [handler = std::move(handler)](const Request& request, Response& response) {
    // Host is checked first, so a request breaking several rules gets the host refusal.
    if (const auto refused = refusal(request)) return response.send_json(refused->first, {{"error", refused->second}});
    handler(request, response);
  };
}

}  // namespace ovrana::devservice
