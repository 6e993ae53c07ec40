#include "server/local_origin.h"

#include "platform/ascii_text.h"

#include <boost/beast/http/field.hpp>

#include <optional>
#include <string>

namespace ovrana::server {

namespace {

std::optional<std::string_view> after_http_scheme(std::string_view address) {
  constexpr std::string_view scheme = "http://";
  if (address.size() < scheme.size() || !ascii_text::iequals(address.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  return address.substr(scheme.size());
}

}  // namespace

bool is_local_host(std::string_view host, int port) {
  const size_t colon = host.rfind(':');
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  for (std::string_view local : {"127.0.0.1", "localhost", "[::1]"}) {
    if (ascii_text::iequals(name, local)) return true;
  }
  return false;
}

bool is_local_origin(std::string_view origin, int port) {
  const auto host = after_http_scheme(origin);
  return host && is_local_host(*host, port);
}

bool is_local_referer(std::string_view referer, int port) {
  const auto rest = after_http_scheme(referer);
  if (!rest) return false;
  return is_local_host(rest->substr(0, rest->find_first_of("/?#")), port);
}

bool only_local_origins(const PageRequest& req, int port) {
  const auto [first, end] = req.equal_range(boost::beast::http::field::origin);
  for (auto field = first; field != end; ++field) {
    if (!is_local_origin(view(field->value()), port)) return false;
  }
  return true;
}

}  // namespace ovrana::server
