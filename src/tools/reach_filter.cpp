#include "tools/reach_filter.h"

#include "platform/address_class.h"
#include "platform/log.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>

namespace ovrana::tools::renderer {
namespace {

using Clock = std::chrono::steady_clock;

// A page opens a few dozen connections at most; more at once is a flood.
constexpr size_t kMaxConnections = 128;
constexpr size_t kRelayBuffer = 64 * 1024;

// Reply codes of the protocol.
constexpr unsigned char kSucceeded = 0x00;
constexpr unsigned char kNotAllowed = 0x02;
constexpr unsigned char kHostUnreachable = 0x04;
constexpr unsigned char kConnectionRefused = 0x05;
constexpr unsigned char kCommandNotSupported = 0x07;
constexpr unsigned char kAddressTypeNotSupported = 0x08;

// Waits for `events` on `fd`; false when the filter stops, the time is up or the poll fails.
bool wait_for(int fd, short events, int stop_fd, Clock::time_point deadline) {
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd fds[2] = {{fd, events, 0}, {stop_fd, POLLIN, 0}};
    // Polls in slices of at most one second and recomputes what is left each round, so a long
    // deadline never overflows the int timeout. A slice that times out, or an EINTR, just loops.
    const int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left, 1000)));
    if (ready < 0 && errno != EINTR) return false;
    if (ready <= 0) continue;
    // The stop descriptor is checked first, so a stop wins even when `fd` is ready too. Any event
    // on `fd` counts as ready, including an error or a hang-up, and the following recv or send
    // then reports it.
    if (fds[1].revents) return false;
    if (fds[0].revents) return true;
  }
}

// Fills exactly `size` bytes or fails. A peer that closes early (recv returns 0), a stop, the
// deadline or a hard error all give false, and `into` may then hold a partial read. A size of 0
// succeeds at once.
bool read_exactly(int fd, unsigned char* into, size_t size, int stop_fd, Clock::time_point deadline) {
  size_t got = 0;
  while (got < size) {
    if (!wait_for(fd, POLLIN, stop_fd, deadline)) return false;
    const ssize_t n = ::recv(fd, into + got, size - got, 0);
    if (n == 0) return false;
    if (n < 0) {
      // The sockets are non-blocking, so a wake-up with nothing to read shows as EAGAIN and goes
      // back to waiting.
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    got += static_cast<size_t>(n);
  }
  return true;
}

// Sends all `size` bytes before the deadline. MSG_NOSIGNAL turns a peer that has gone away into an
// error return (EPIPE) instead of a SIGPIPE to the process.
bool write_all(int fd, const unsigned char* data, size_t size, int stop_fd, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < size) {
    if (!wait_for(fd, POLLOUT, stop_fd, deadline)) return false;
    const ssize_t n = ::send(fd, data + sent, size - sent, MSG_NOSIGNAL);
    if (n < 0) {
      if (errno == EINTR || errno == EAGAIN) continue;
      return false;
    }
    sent += static_cast<size_t>(n);
  }
  return true;
}

// One CONNECT target: serve judges the entries of `addresses` and connects to them, and each of
// them already carries `port`.
struct Destination {
  std::string host;  // as the client named it
  std::uint16_t port = 0;
  std::vector<sockaddr_storage> addresses;
};

// Text for the refusal list: a name becomes "name (address text)", while a literal whose text
// equals the address text stays as it is.
std::string destination_text(const std::string& host, const sockaddr_storage& address) {
  const std::string text = address_class::to_text(reinterpret_cast<const sockaddr&>(address));
  return host == text ? host : host + " (" + text + ")";
}

// The request's raw address bytes are already in network order and are copied as they are; only
// the port is converted. Any family other than AF_INET is built as IPv6.
sockaddr_storage from_bytes(int family, const unsigned char* bytes, std::uint16_t port) {
  sockaddr_storage storage{};
  if (family == AF_INET) {
    auto& v4 = reinterpret_cast<sockaddr_in&>(storage);
    v4.sin_family = AF_INET;
    v4.sin_port = htons(port);
    std::memcpy(&v4.sin_addr, bytes, 4);
  } else {
    auto& v6 = reinterpret_cast<sockaddr_in6&>(storage);
    v6.sin6_family = AF_INET6;
    v6.sin6_port = htons(port);
    std::memcpy(&v6.sin6_addr, bytes, 16);
  }
  return storage;
}

// Every address the name has now; an empty list when it has none.
std::vector<sockaddr_storage> resolve(const std::string& name, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::vector<sockaddr_storage> addresses;
  // Passing the port as the service makes every returned address carry it. allowed needs it for
  // the loopback-port exception, and connect_to uses the address as it is. A failed lookup gives
  // the empty list.
  if (::getaddrinfo(name.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family != AF_INET && entry->ai_family != AF_INET6) continue;
    sockaddr_storage storage{};
    std::memcpy(&storage, entry->ai_addr, std::min<size_t>(entry->ai_addrlen, sizeof storage));
    addresses.push_back(storage);
  }
  ::freeaddrinfo(found);
  return addresses;
}

socklen_t length_of(const sockaddr_storage& address) {
  return address.ss_family == AF_INET ? sizeof(sockaddr_in) : sizeof(sockaddr_in6);
}

// A connected socket to `address`, or an invalid one.
UniqueFd connect_to(const sockaddr_storage& address, int stop_fd, std::chrono::milliseconds limit) {
  UniqueFd socket(::socket(address.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
  if (!socket.valid()) return {};
  if (::connect(socket.get(), reinterpret_cast<const sockaddr*>(&address), length_of(address)) == 0) return socket;
  // On a non-blocking socket, connect normally returns EINPROGRESS. Writability within `limit`
  // marks the attempt as finished, and SO_ERROR then tells success from failure.
  if (errno != EINPROGRESS) return {};
  if (!wait_for(socket.get(), POLLOUT, stop_fd, Clock::now() + limit)) return {};
  int error = 0;
  socklen_t size = sizeof error;
  if (::getsockopt(socket.get(), SOL_SOCKET, SO_ERROR, &error, &size) != 0 || error != 0) return {};
  return socket;
}

// Copies both ways until both sides have finished sending.
void relay(int client, int upstream, int stop_fd) {
  std::array<unsigned char, kRelayBuffer> buffer{};
  bool client_open = true;
  bool upstream_open = true;
  while (client_open || upstream_open) {
    // A direction whose sender has finished polls for no events, though poll still reports errors
    // and hang-ups on it. There is no timeout, so only traffic, an error or the stop ends the
    // wait.
    pollfd fds[3] = {{client, static_cast<short>(client_open ? POLLIN : 0), 0},
                     {upstream, static_cast<short>(upstream_open ? POLLIN : 0), 0},
                     {stop_fd, POLLIN, 0}};
    if (::poll(fds, 3, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[2].revents) return;
    // Example: the client sends its request and shuts down writing. recv on the client returns 0,
    // upstream gets SHUT_WR, and the answer keeps flowing back until upstream closes too, which
    // ends the loop.
    for (int side = 0; side < 2; ++side) {
      if (!fds[side].revents) continue;
      const int from = side == 0 ? client : upstream;
      const int to = side == 0 ? upstream : client;
      const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
      if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
      if (n <= 0) {
        // One side done sending: pass the end on, keep the other direction.
        ::shutdown(to, SHUT_WR);
        (side == 0 ? client_open : upstream_open) = false;
        // A receive error, unlike an orderly end, drops both directions at once.
        if (n < 0) return;
        continue;
      }
      // A slow reader holds the relay no longer than a dead one.
      if (!write_all(to, buffer.data(), static_cast<size_t>(n), stop_fd, Clock::now() + std::chrono::minutes(1)))
        return;
    }
  }
}

}  // namespace

Result<std::unique_ptr<ReachFilter>> ReachFilter::start(ReachFilterOptions options) {
  std::unique_ptr<ReachFilter> filter(new ReachFilter(std::move(options)));
  // Nobody reads this eventfd. After the destructor writes 1, its counter stays non-zero, so it
  // stays readable for every poll in every thread.
  filter->stop_.reset(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!filter->stop_.valid()) return {.error = std::string("eventfd: ") + std::strerror(errno)};
  filter->listener_.reset(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (!filter->listener_.valid()) return {.error = std::string("socket: ") + std::strerror(errno)};
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t size = sizeof address;
  if (::bind(filter->listener_.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(filter->listener_.get(), 64) != 0 ||
      ::getsockname(filter->listener_.get(), reinterpret_cast<sockaddr*>(&address), &size) != 0) {
    return {.error = std::string("cannot listen on loopback: ") + std::strerror(errno)};
  }
  filter->port_ = ntohs(address.sin_port);
  filter->acceptor_ = std::thread([raw = filter.get()] { raw->accept_loop(); });
  return {.value = std::move(filter)};
}

// Order matters. It signals stop first, then joins the acceptor so that connections_ no longer
// changes, and only then joins each connection thread, which returns once its waits see the stop.
ReachFilter::~ReachFilter() {
  const std::uint64_t one = 1;
  if (::write(stop_.get(), &one, sizeof one) != sizeof one) log::line("[OvranaRender] cannot stop the address filter");
  if (acceptor_.joinable()) acceptor_.join();
  for (Connection& connection : connections_) connection.thread.join();
}

std::string ReachFilter::proxy_url() const { return "socks5://127.0.0.1:" + std::to_string(port_); }

std::string ReachFilter::curl_proxy_url() const { return "socks5h://127.0.0.1:" + std::to_string(port_); }

// Returns a copy taken under the lock, since connection threads may append while the caller reads.
std::vector<std::string> ReachFilter::refusals() const {
  std::lock_guard lock(mutex_);
  return refusals_;
}

bool ReachFilter::allowed(const sockaddr_storage& address) const {
  const auto& any = reinterpret_cast<const sockaddr&>(address);
  if (options_.allow_private || !address_class::is_private(any)) return true;
  if (address.ss_family != AF_INET) return false;
  const auto& v4 = reinterpret_cast<const sockaddr_in&>(address);
  return v4.sin_addr.s_addr == htonl(INADDR_LOOPBACK) &&
         std::ranges::find(options_.public_loopback_ports, ntohs(v4.sin_port)) != options_.public_loopback_ports.end();
}

// AI_NUMERICHOST makes getaddrinfo fail for names, so a name returns false without a lookup and is
// judged later by serve. For a literal, only the first result is judged.
bool ReachFilter::refuse_literal(const std::string& host, std::uint16_t port) {
  addrinfo hints{};
  hints.ai_flags = AI_NUMERICHOST;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (::getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &found) != 0) return false;
  sockaddr_storage address{};
  std::memcpy(&address, found->ai_addr, std::min<size_t>(found->ai_addrlen, sizeof address));
  ::freeaddrinfo(found);
  if (allowed(address)) return false;
  refuse(destination_text(host, address));
  return true;
}

void ReachFilter::refuse(const std::string& destination) {
  std::lock_guard lock(mutex_);
  refusals_.push_back(destination);
}

// Runs on acceptor_ until the stop descriptor is readable or poll fails. Only this thread touches
// connections_, so the list needs no lock.
void ReachFilter::accept_loop() {
  for (;;) {
    pollfd fds[2] = {{listener_.get(), POLLIN, 0}, {stop_.get(), POLLIN, 0}};
    if (::poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[1].revents) return;
    UniqueFd client(::accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK));
    if (!client.valid()) {
      // Out of descriptors: the waiting connection stays readable, so pause instead of spinning.
      if (errno == EMFILE || errno == ENFILE) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      continue;
    }
    // Finished threads are joined and dropped before the count is taken, so the cap counts live
    // connections only. These joins return promptly because `finished` is set just as the thread's
    // work ends.
    connections_.remove_if([](Connection& connection) {
      if (!connection.finished) return false;
      connection.thread.join();
      return true;
    });
    // Over the cap, `client` leaves scope on continue and its socket is closed without a reply.
    if (connections_.size() >= kMaxConnections) continue;
    // A std::list keeps each element at the same address while others are added and removed, so
    // the thread can hold a reference to its Connection.
    Connection& connection = connections_.emplace_back();
    try {
      // The thread takes over the descriptor only once it exists. Until then `client` still owns
      // it, so a failed thread creation closes it when `client` leaves scope.
      connection.thread = std::thread([this, &connection, fd = client.get()] {
        serve(UniqueFd(fd));
        connection.finished = true;
      });
      (void)client.release();
    } catch (const std::system_error& failure) {
      // Out of threads: this connection fails, the page may retry.
      log::line(std::string("[OvranaRender] address filter: ") + failure.what());
      connections_.pop_back();
    }
  }
}

// Handles one client: greeting, CONNECT request, destination check, connect, reply, relay. The
// greeting and the request share one deadline of options_.handshake. Malformed or late input ends
// the connection, with a reply code only where the request has got far enough for one.
void ReachFilter::serve(UniqueFd client) {
  const int fd = client.get();
  const int stop = stop_.get();
  const auto deadline = Clock::now() + options_.handshake;
  // Every reply is a fixed 10 bytes: address type 1 followed by a zeroed IPv4 address and port.
  auto reply = [&](unsigned char code) {
    const unsigned char answer[10] = {5, code, 0, 1, 0, 0, 0, 0, 0, 0};
    return write_all(fd, answer, sizeof answer, stop, deadline);
  };

  unsigned char head[2];
  // The second greeting byte counts the methods that follow, at most 255, which fits `methods`.
  // With no methods, `plain` is false and the client gets 0xFF.
  if (!read_exactly(fd, head, 2, stop, deadline) || head[0] != 5) return;
  unsigned char methods[255];
  if (!read_exactly(fd, methods, head[1], stop, deadline)) return;
  // Only "no authentication": the listener is loopback and lives for one render.
  const bool plain = std::find(methods, methods + head[1], 0) != methods + head[1];
  const unsigned char choice[2] = {5, static_cast<unsigned char>(plain ? 0x00 : 0xFF)};
  if (!write_all(fd, choice, 2, stop, deadline) || !plain) return;

  unsigned char request[4];
  if (!read_exactly(fd, request, 4, stop, deadline) || request[0] != 5) return;
  // Only CONNECT (command 1) is served; any other command gets kCommandNotSupported.
  if (request[1] != 1) {
    (void)reply(kCommandNotSupported);
    return;
  }
  Destination destination;
  unsigned char literal[16];
  int literal_family = 0;
  // Address type 1 is 4 bytes of IPv4 and type 4 is 16 bytes of IPv6. Type 3 is a length byte
  // followed by a name, and an empty name ends the connection.
  if (request[3] == 1 || request[3] == 4) {
    literal_family = request[3] == 1 ? AF_INET : AF_INET6;
    if (!read_exactly(fd, literal, literal_family == AF_INET ? 4 : 16, stop, deadline)) return;
  } else if (request[3] == 3) {
    unsigned char length = 0;
    if (!read_exactly(fd, &length, 1, stop, deadline) || length == 0) return;
    destination.host.resize(length);
    if (!read_exactly(fd, reinterpret_cast<unsigned char*>(destination.host.data()), length, stop, deadline)) return;
  } else {
    (void)reply(kAddressTypeNotSupported);
    return;
  }
  unsigned char port[2];
  if (!read_exactly(fd, port, 2, stop, deadline)) return;
  // The port arrives big-endian, so bytes 0x01 0xBB give 443.
  destination.port = static_cast<std::uint16_t>(port[0] << 8 | port[1]);

  if (literal_family) {
    destination.addresses.push_back(from_bytes(literal_family, literal, destination.port));
    destination.host = address_class::to_text(reinterpret_cast<const sockaddr&>(destination.addresses.front()));
  } else if (destination.host.find('\0') != std::string::npos) {
    (void)reply(kHostUnreachable);
    return;
  } else {
    // The name is resolved once here, and the same addresses are both judged and connected to, so
    // a later, different answer for the name is never used.
    destination.addresses = resolve(destination.host, destination.port);
  }
  if (destination.addresses.empty()) {
    (void)reply(kHostUnreachable);
    return;
  }

  std::vector<sockaddr_storage> reachable;
  std::optional<std::string> refused;
  // Only the first refused address is kept for the refusal text, and it is recorded only when no
  // address passes at all. Disallowed addresses listed beside allowed ones are skipped without a
  // record.
  for (const sockaddr_storage& address : destination.addresses) {
    if (allowed(address)) {
      reachable.push_back(address);
    } else if (!refused) {
      refused = destination_text(destination.host, address);
    }
  }
  if (reachable.empty()) {
    // `refused` is always set here, because `addresses` was non-empty and none of them passed.
    refuse(*refused);
    (void)reply(kNotAllowed);
    return;
  }
  UniqueFd upstream;
  // Tries the allowed addresses in resolver order, each within options_.connect, and keeps the
  // first that connects.
  for (const sockaddr_storage& address : reachable) {
    upstream.reset(connect_to(address, stop, options_.connect).release());
    if (upstream.valid()) break;
  }
  if (!upstream.valid()) {
    (void)reply(kConnectionRefused);
    return;
  }
  // The success reply goes out before relaying. If it cannot be sent, the upstream socket closes
  // as `upstream` leaves scope.
  if (!reply(kSucceeded)) return;
  relay(fd, upstream.get(), stop);
}

}  // namespace ovrana::tools::renderer
