/*
 * Checks Referer and Origin values against the local server, leaving the host-and-port test to
 * loopback_origin.
 */
#include "server/local_origin.h"

#include "platform/ascii_text.h"
#include "platform/loopback_origin.h"

#include <boost/beast/http/field.hpp>

#include <optional>
#include <string>

namespace ovrana::server {

namespace {

std::optional<std::string_view> after_http_scheme(std::string_view address) {
  constexpr std::string_view scheme = "http://";
  // The scheme is matched without regard to case, and any scheme other than plain http gives
  // nullopt.
  if (address.size() < scheme.size() || !ascii_text::iequals(address.substr(0, scheme.size()), scheme)) {
    return std::nullopt;
  }
  return address.substr(scheme.size());
}

}  // namespace

bool is_local_referer(std::string_view referer, int port) {
  const auto rest = after_http_scheme(referer);
  if (!rest) return false;
  return loopback_origin::is_loopback_host(rest->substr(0, rest->find_first_of("/?#")), port);
}

bool only_local_origins(const PageRequest& req, int port) {
  const auto [first, end] = req.equal_range(boost::beast::http::field::origin);
  for (auto field = first; field != end; ++field) {
    if (!loopback_origin::is_loopback_origin(view(field->value()), "http", port)) return false;
  }
  return true;
}

}  // namespace ovrana::server
