/*
 * Compares a Host or Origin value against the three loopback spellings, with the port matched as
 * exact decimal text.
 */
#include "platform/loopback_origin.h"

#include "platform/ascii_text.h"

#include <string>

namespace ovrana::loopback_origin {

bool is_loopback_host(std::string_view host, int port) {
  const size_t colon = host.rfind(':');
  // rfind takes the last colon, so "[::1]:8080" splits right; a missing port, "08080" or a
  // trailing "/" fails the comparison.
  if (colon == std::string_view::npos || host.substr(colon + 1) != std::to_string(port)) return false;
  const std::string_view name = host.substr(0, colon);
  for (std::string_view local : {"127.0.0.1", "localhost", "[::1]"}) {
    if (ascii_text::iequals(name, local)) return true;
  }
  return false;
}

bool is_loopback_origin(std::string_view origin, std::string_view scheme, int port) {
  if (!origin.starts_with(scheme) || !origin.substr(scheme.size()).starts_with("://")) return false;
  return is_loopback_host(origin.substr(scheme.size() + 3), port);
}

}  // namespace ovrana::loopback_origin
