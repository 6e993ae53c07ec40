#pragma once
// Which addresses lead to this machine or its own network rather than the
// public internet: loopback, link-local, private, unique-local, unspecified and
// shared (carrier-grade) ranges, in IPv4, IPv6 and IPv4-mapped IPv6 forms.
#include <netinet/in.h>
#include <sys/socket.h>

#include <string>

namespace ovrana::address_class {

bool is_private(const in_addr& address);
bool is_private(const in6_addr& address);
// An address of another family than IPv4 or IPv6 counts as private.
bool is_private(const sockaddr& address);

// The textual form of an IPv4 or IPv6 address, as inet_ntop writes it.
std::string to_text(const sockaddr& address);

}  // namespace ovrana::address_class
