#pragma once
// The socket of a request's connection, found from its two addresses. The
// server framework does not hand it to handlers, and a relay needs it to
// notice a page that has gone while the upstream is silent.
#include <string_view>

namespace ovrana::client_socket {

// The descriptor connected local_port <-> remote_addr:remote_port, or -1.
int find_client_socket(int local_port, std::string_view remote_addr, int remote_port);

}  // namespace ovrana::client_socket
