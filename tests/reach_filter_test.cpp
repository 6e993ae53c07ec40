// The render tool's address filter as a browser or libcurl meets it: a SOCKS5
// client on a real loopback socket, destinations on real loopback listeners.
#include "tools/reach_filter.h"

#include "loopback_listener.h"
#include "platform/unique_fd.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <string>

namespace ovrana::testing {
namespace {

using namespace std::chrono_literals;
using tools::renderer::ReachFilter;
using tools::renderer::ReachFilterOptions;

// Starts a filter with the given options; on failure it records a test failure carrying the error
// text and returns null, so every caller must ASSERT_TRUE on the pointer before using it.
std::unique_ptr<ReachFilter> start_filter(ReachFilterOptions options) {
  Result<std::unique_ptr<ReachFilter>> started = ReachFilter::start(std::move(options));
  EXPECT_TRUE(started) << started.error;
  return started ? std::move(*started.value) : nullptr;
}

// Opens a TCP connection to the given loopback port. A failed connect is only an EXPECT, so the
// descriptor is returned anyway and the later reads or sends fail instead.
UniqueFd connect_to(int port) {
  UniqueFd fd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  EXPECT_EQ(::connect(fd.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Bounds a failure: a filter that never answers fails the read, not the run.
  const timeval limit{10, 0};
  ::setsockopt(fd.get(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  return fd;
}

void send_bytes(int fd, const std::string& bytes) {
  // MSG_NOSIGNAL turns a send to a peer that already closed into an error return instead of
  // SIGPIPE, which would end the whole test process; a short or failed send fails the test.
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
}

// Up to `size` bytes; fewer when the peer closes first.
std::string receive(int fd, size_t size) {
  std::string got;
  std::array<char, 512> buffer{};
  while (got.size() < size) {
    // Each read asks for at most what is still missing, so no bytes beyond `size` are consumed; n
    // <= 0 covers the peer closing, a socket error and the ten-second receive timeout alike.
    const ssize_t n = ::recv(fd, buffer.data(), std::min(buffer.size(), size - got.size()), 0);
    if (n <= 0) break;
    got.append(buffer.data(), static_cast<size_t>(n));
  }
  return got;
}

// Two bytes, high byte first, as the protocol carries ports: 8080 gives 0x1F then 0x90.
std::string port_bytes(int port) { return {static_cast<char>(port >> 8), static_cast<char>(port & 0xFF)}; }

// SOCKS5 address of type 1: the four bytes inet_pton wrote, which are already in network order,
// followed by the port.
std::string v4(const char* text, int port) {
  in_addr address{};
  EXPECT_EQ(inet_pton(AF_INET, text, &address), 1) << text;
  return std::string("\x01", 1) + std::string(reinterpret_cast<const char*>(&address), 4) + port_bytes(port);
}

std::string v6(const char* text, int port) {
  in6_addr address{};
  EXPECT_EQ(inet_pton(AF_INET6, text, &address), 1) << text;
  return std::string("\x04", 1) + std::string(reinterpret_cast<const char*>(&address), 16) + port_bytes(port);
}

// Type 3: one length byte, then the name bytes with no terminator. A zero byte inside `host` is
// kept because std::string counts it, which the malformed-request test relies on.
std::string name(const std::string& host, int port) {
  return std::string("\x03", 1) + static_cast<char>(host.size()) + host + port_bytes(port);
}

// Greets without authentication and asks to connect to `destination`; the
// reply's code, or -1 when the filter closed instead.
int ask_connect(int fd, const std::string& destination) {
  // Version 5, one method offered, method 0 (no authentication); the filter must answer 05 00 to
  // choose it.
  send_bytes(fd, std::string("\x05\x01\x00", 3));
  if (receive(fd, 2) != std::string("\x05\x00", 2)) return -1;
  // Version 5, command 1 (connect), a reserved zero byte, then the destination.
  send_bytes(fd, std::string("\x05\x01\x00", 3) + destination);
  // Ten bytes is the reply size when the bound address is IPv4, which is the form these tests
  // expect; a reply with another address type would not match and gives -1.
  const std::string reply = receive(fd, 10);
  return reply.size() == 10 && reply[0] == 5 ? static_cast<unsigned char>(reply[1]) : -1;
}

// Every destination must get reply 0x02, SOCKS5's "not allowed by ruleset", and leave one refusal
// record that begins with the destination as the client sent it. For a name, the record starts
// with the name and then " (".
TEST(ReachFilter, RefusesEachPrivateClassByLiteralAndByName) {
  LoopbackListener target;
  auto filter = start_filter({});
  ASSERT_TRUE(filter);
  const struct {
    std::string destination;
    const char* recorded;
  } cases[] = {
      {v4("127.0.0.1", target.port()), "127.0.0.1"},
      {v4("127.1.2.3", target.port()), "127.1.2.3"},
      {v4("10.0.0.1", 80), "10.0.0.1"},
      {v4("172.16.5.4", 80), "172.16.5.4"},
      {v4("192.168.1.1", 80), "192.168.1.1"},
      {v4("169.254.169.254", 80), "169.254.169.254"},
      {v4("0.0.0.0", target.port()), "0.0.0.0"},
      {v6("::1", target.port()), "::1"},
      {v6("::", target.port()), "::"},
      {v6("fc00::1", 80), "fc00::1"},
      {v6("fe80::1", 80), "fe80::1"},
      {v6("::ffff:127.0.0.1", target.port()), "::ffff:127.0.0.1"},
      {v6("::ffff:192.168.0.1", 80), "::ffff:192.168.0.1"},
      // A name is judged by what it resolves to.
      {name("localhost", target.port()), "localhost ("},
  };
  for (const auto& c : cases) {
    // A fresh client for each case, so one refused request cannot affect the next.
    UniqueFd client = connect_to(filter->port());
    EXPECT_EQ(ask_connect(client.get(), c.destination), 0x02) << c.recorded;
    ASSERT_FALSE(filter->refusals().empty()) << c.recorded;
    EXPECT_THAT(filter->refusals().back(), ::testing::StartsWith(c.recorded));
  }
  // One record per refused request, so no case was recorded twice or skipped.
  EXPECT_EQ(filter->refusals().size(), std::size(cases));
  // Several cases aim at the target's real port, so a request let through by mistake would leave a
  // connection waiting here.
  EXPECT_FALSE(target.has_waiting_connection()) << "a refused destination was connected to";
}

// For each configuration that permits the destination, the reply must be 0x00, bytes must reach
// the destination and come back, and closing the destination's side must close the client's side.
TEST(ReachFilter, AllowedDestinationIsRelayedBothWaysUntilEitherEnds) {
  LoopbackListener target;
  LoopbackListener other;
  const struct {
    const char* label;
    ReachFilterOptions options;
    std::string destination;
  } cases[] = {
      {"private allowed, literal", {.allow_private = true}, v4("127.0.0.1", target.port())},
      {"private allowed, name", {.allow_private = true}, name("localhost", target.port())},
      {"port counted public",
       {.public_loopback_ports = {static_cast<std::uint16_t>(other.port()), static_cast<std::uint16_t>(target.port())}},
       v4("127.0.0.1", target.port())},
  };
  for (const auto& c : cases) {
    auto filter = start_filter(c.options);
    ASSERT_TRUE(filter);
    UniqueFd client = connect_to(filter->port());
    ASSERT_EQ(ask_connect(client.get(), c.destination), 0x00) << c.label;
    // Takes the connection the filter opened to the destination on the client's behalf.
    UniqueFd upstream(target.accept());
    ASSERT_TRUE(upstream.valid()) << c.label;
    send_bytes(client.get(), "GET / HTTP/1.1\r\n\r\n");
    // 18 and 27 are the exact lengths of the request and response strings, so receive stops at the
    // end of each.
    EXPECT_EQ(receive(upstream.get(), 18), "GET / HTTP/1.1\r\n\r\n") << c.label;
    send_bytes(upstream.get(), "HTTP/1.1 204 No Content\r\n\r\n");
    EXPECT_EQ(receive(client.get(), 27), "HTTP/1.1 204 No Content\r\n\r\n") << c.label;
    // Closing the destination's end must be passed on, so the client's next read sees end of
    // stream and returns an empty string.
    upstream.reset();
    EXPECT_EQ(receive(client.get(), 1), "") << c.label << ": the destination's end reaches the client";
    EXPECT_TRUE(filter->refusals().empty()) << c.label;
  }
}

TEST(ReachFilter, PublicPortIsThatPortOfThatAddressAlone) {
  LoopbackListener counted;
  LoopbackListener other;
  auto filter = start_filter({.public_loopback_ports = {static_cast<std::uint16_t>(counted.port())}});
  ASSERT_TRUE(filter);
  for (const std::string& destination :
       {v4("127.0.0.1", other.port()), v4("127.0.0.2", counted.port()), v6("::ffff:127.0.0.1", counted.port())}) {
    UniqueFd client = connect_to(filter->port());
    EXPECT_EQ(ask_connect(client.get(), destination), 0x02);
  }
  EXPECT_EQ(filter->refusals().size(), 3u);
}

TEST(ReachFilter, MalformedRequestsGetTheProtocolsAnswerOrAClose) {
  // allow_private is on, so loopback destinations here are judged only for form. The 300 ms
  // handshake limit ends the truncated cases with a close instead of a wait.
  auto filter = start_filter({.allow_private = true, .handshake = 300ms});
  ASSERT_TRUE(filter);
  const std::string greeting("\x05\x01\x00", 3);
  const std::string chosen("\x05\x00", 2);
  // A full failure reply: version 5, the code, a reserved zero, address type 1, then a zero IPv4
  // address and a zero port.
  auto reply = [](char code) {
    return std::string("\x05", 1) + code + std::string("\x00\x01\x00\x00\x00\x00\x00\x00", 8);
  };
  // Each case pairs what is sent with the exact bytes that must come back before the filter
  // closes. An empty answer means a close with no reply at all; "chosen" alone means the method
  // was accepted and the request then got no reply.
  const struct {
    const char* label;
    std::string sent;
    std::string answered;
  } cases[] = {
      {"another version", std::string("\x04\x01\x00", 3), ""},
      {"no method without authentication", std::string("\x05\x02\x01\x02", 4), std::string("\x05\xFF", 2)},
      {"bind", greeting + std::string("\x05\x02\x00", 3) + v4("127.0.0.1", 80), chosen + reply(0x07)},
      {"udp associate", greeting + std::string("\x05\x03\x00", 3) + v4("127.0.0.1", 80), chosen + reply(0x07)},
      {"unknown address type", greeting + std::string("\x05\x01\x00\x09", 4), chosen + reply(0x08)},
      {"empty name", greeting + std::string("\x05\x01\x00\x03\x00", 5), chosen},
      {"name with a zero byte", greeting + std::string("\x05\x01\x00", 3) + name(std::string("a\0b", 3), 80),
       chosen + reply(0x04)},
      {"request cut short", greeting + std::string("\x05\x01\x00\x01\x7f", 5), chosen},
      {"greeting cut short", std::string("\x05\x03\x00", 3), ""},
  };
  for (const auto& c : cases) {
    UniqueFd client = connect_to(filter->port());
    send_bytes(client.get(), c.sent);
    // Reading one byte more than expected shows any extra reply byte as a mismatch; the filter's
    // close or the receive timeout ends the read early.
    EXPECT_EQ(receive(client.get(), c.answered.size() + 1), c.answered) << c.label;
  }
  // Malformed requests are answered or dropped; none is counted as a refusal of an address.
  EXPECT_TRUE(filter->refusals().empty());
}

// Destroying the filter must close both an established relay and a connection that has not yet
// greeted.
TEST(ReachFilter, StoppingEndsOpenRelays) {
  LoopbackListener target;
  auto filter = start_filter({.allow_private = true});
  ASSERT_TRUE(filter);
  UniqueFd client = connect_to(filter->port());
  ASSERT_EQ(ask_connect(client.get(), v4("127.0.0.1", target.port())), 0x00);
  // Kept open so that the relay is still live when the filter stops; only the filter's shutdown
  // can then end the client's stream.
  UniqueFd upstream(target.accept());
  UniqueFd idle = connect_to(filter->port());
  filter.reset();
  EXPECT_EQ(receive(client.get(), 1), "");
  EXPECT_EQ(receive(idle.get(), 1), "");
}

}  // namespace
}  // namespace ovrana::testing
