// Which addresses count as this machine's or its own network's.
#include "platform/address_class.h"

#include <arpa/inet.h>

#include <gtest/gtest.h>

#include <cstring>

namespace ovrana::testing {
namespace {

sockaddr_storage parsed(const char* text) {
  sockaddr_storage storage{};
  auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
  auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
  if (inet_pton(AF_INET, text, &v4.sin_addr) == 1) {
    v4.sin_family = AF_INET;
  } else if (inet_pton(AF_INET6, text, &v6.sin6_addr) == 1) {
    v6.sin6_family = AF_INET6;
  } else {
    ADD_FAILURE() << "not an address: " << text;
  }
  return storage;
}

TEST(AddressClass, EachClassAndItsEdges) {
  const struct {
    const char* address;
    bool is_private;
  } cases[] = {
      {"127.0.0.1", true},
      {"127.255.255.254", true},
      {"126.255.255.255", false},
      {"10.0.0.1", true},
      {"10.255.255.255", true},
      {"11.0.0.0", false},
      {"9.255.255.255", false},
      {"172.16.0.1", true},
      {"172.31.255.255", true},
      {"172.15.255.255", false},
      {"172.32.0.0", false},
      {"192.168.0.1", true},
      {"192.168.255.255", true},
      {"192.169.0.0", false},
      {"192.167.255.255", false},
      {"169.254.169.254", true},
      {"169.253.255.255", false},
      {"169.255.0.0", false},
      {"0.0.0.0", true},
      {"0.1.2.3", true},
      {"1.0.0.0", false},
      {"100.64.0.1", true},
      {"100.127.255.255", true},
      {"100.63.255.255", false},
      {"100.128.0.0", false},
      {"8.8.8.8", false},
      {"93.184.216.34", false},
      {"::1", true},
      {"::", true},
      {"fc00::1", true},
      {"fdff:ffff::1", true},
      {"fe80::1", true},
      {"febf::1", true},
      {"fec0::1", true},
      {"fbff::1", false},
      {"ff02::1", false},
      {"2001:4860::8888", false},
      // IPv4-mapped and IPv4-compatible forms reach the IPv4 address.
      {"::ffff:127.0.0.1", true},
      {"::ffff:10.1.2.3", true},
      {"::ffff:169.254.1.1", true},
      {"::ffff:192.168.1.1", true},
      {"::ffff:0.0.0.0", true},
      {"::ffff:8.8.8.8", false},
      {"::127.0.0.1", true},
      {"::8.8.8.8", false},
  };
  for (const auto& c : cases) {
    const sockaddr_storage address = parsed(c.address);
    EXPECT_EQ(address_class::is_private(reinterpret_cast<const sockaddr&>(address)), c.is_private) << c.address;
  }
}

TEST(AddressClass, OtherFamiliesCountAsPrivate) {
  sockaddr_storage local{};
  local.ss_family = AF_UNIX;
  EXPECT_TRUE(address_class::is_private(reinterpret_cast<const sockaddr&>(local)));
}

TEST(AddressClass, TextOfBothFamilies) {
  for (const char* text : {"192.168.1.20", "fe80::1", "::ffff:127.0.0.1"}) {
    const sockaddr_storage address = parsed(text);
    EXPECT_EQ(address_class::to_text(reinterpret_cast<const sockaddr&>(address)), text);
  }
}

}  // namespace
}  // namespace ovrana::testing
