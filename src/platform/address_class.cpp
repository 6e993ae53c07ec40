/*
 * Classifies socket addresses as private or public. IPv4 addresses are checked against a table of
 * prefix ranges. IPv6 addresses are checked by fixed prefixes, with mapped and compatible forms
 * reduced to their IPv4 part. The sockaddr overload dispatches on the family, and to_text renders
 * either family as inet_ntop does.
 */
#include "platform/address_class.h"

#include <arpa/inet.h>

#include <cstdint>
#include <cstring>

namespace ovrana::address_class {
namespace {

// network is in host byte order with every bit past the prefix zero, because in_range compares the
// masked address with it exactly.
struct V4Range {
  std::uint32_t network;
  int prefix;
};

constexpr V4Range kPrivateV4[] = {
    {0x00000000, 8},   // "this network", 0.0.0.0 among it
    {0x0A000000, 8},   // private
    {0x64400000, 10},  // shared address space behind carrier NAT and overlay networks
    {0x7F000000, 8},   // loopback
    {0xA9FE0000, 16},  // link-local
    {0xAC100000, 12},  // private
    {0xC0A80000, 16},  // private
};

bool in_range(std::uint32_t host_order, const V4Range& range) {
  // A prefix of 0 is special-cased because shifting a 32-bit value by 32 is undefined. A prefix of
  // 12 gives ~0 << 20 = 0xFFF00000, so 0xAC100501 masks to 0xAC100000 and matches.
  const std::uint32_t mask = range.prefix == 0 ? 0 : ~std::uint32_t{0} << (32 - range.prefix);
  return (host_order & mask) == range.network;
}

}  // namespace

bool is_private(const in_addr& address) {
  // s_addr is in network order; ntohl brings it to the table's host order.
  const std::uint32_t host_order = ntohl(address.s_addr);
  for (const V4Range& range : kPrivateV4)
    if (in_range(host_order, range)) return true;
  return false;
}

bool is_private(const in6_addr& address) {
  const unsigned char* b = address.s6_addr;
  if (IN6_IS_ADDR_UNSPECIFIED(&address) || IN6_IS_ADDR_LOOPBACK(&address)) return true;
  // The kernel connects an IPv4-mapped or IPv4-compatible address to its IPv4 part.
  if (IN6_IS_ADDR_V4MAPPED(&address) || IN6_IS_ADDR_V4COMPAT(&address)) {
    in_addr v4{};
    // Bytes 12 to 15 already hold the IPv4 address in network order, so they are copied straight
    // into s_addr.
    std::memcpy(&v4.s_addr, b + 12, 4);
    return is_private(v4);
  }
  if ((b[0] & 0xFE) == 0xFC) return true;                  // unique-local fc00::/7
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0x80) return true;  // link-local fe80::/10
  if (b[0] == 0xFE && (b[1] & 0xC0) == 0xC0) return true;  // old site-local fec0::/10
  return false;
}

bool is_private(const sockaddr& address) {
  if (address.sa_family == AF_INET) return is_private(reinterpret_cast<const sockaddr_in&>(address).sin_addr);
  if (address.sa_family == AF_INET6) return is_private(reinterpret_cast<const sockaddr_in6&>(address).sin6_addr);
  // Unknown families count as private, so only IPv4 and IPv6 addresses can ever be judged public.
  return true;
}

std::string to_text(const sockaddr& address) {
  // Zeroed, so an unknown family returns an empty string.
  char text[INET6_ADDRSTRLEN] = {};
  if (address.sa_family == AF_INET) {
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in&>(address).sin_addr, text, sizeof text);
  } else if (address.sa_family == AF_INET6) {
    inet_ntop(AF_INET6, &reinterpret_cast<const sockaddr_in6&>(address).sin6_addr, text, sizeof text);
  }
  return text;
}

}  // namespace ovrana::address_class
