#pragma once
// Whether a request names a server on this machine by the addresses it listens
// on: any other Host is a name that resolves here (DNS rebinding), any other
// Origin a page of another site.
#include <string_view>

namespace ovrana::loopback_origin {

// "127.0.0.1:<port>", "localhost:<port>" or "[::1]:<port>", the name in any case.
bool is_loopback_host(std::string_view host, int port);
// "<scheme>://" and a loopback host as above.
bool is_loopback_origin(std::string_view origin, std::string_view scheme, int port);

}  // namespace ovrana::loopback_origin
