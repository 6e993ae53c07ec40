// Many pages at once through the proxy: event streams held open together, and
// page loads in parallel over the shared upstream connections.
#include "devservice_process.h"
#include "local_server_env.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

namespace ovrana::testing {
namespace {

using namespace std::chrono_literals;

// One raw page connection and everything it has received.
struct PageConnection {
  // Descriptor from connect_to, or -1 if it failed; the test closes it after the streams end.
  int fd = -1;
  std::string received;
  // Set once recv returns zero or an error; from then on the connection is left out of polling.
  bool closed = false;
};

// Opens a blocking TCP connection to the loopback address on the given port. Returns the
// descriptor, or -1 after closing the socket if connect fails.
int connect_to(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) return fd;
  if (fd >= 0) ::close(fd);
  return -1;
}

// Reads from every open connection as data arrives until `done` holds for all of them.
bool read_until(std::vector<PageConnection>& pages, const std::function<bool(const PageConnection&)>& done,
                std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  // Every connection is checked against done before each poll round, so a finished one never keeps
  // the loop going on its own.
  while (!std::all_of(pages.begin(), pages.end(), done)) {
    std::vector<pollfd> watched;
    std::vector<PageConnection*> owners;
    for (auto& page : pages) {
      if (page.closed) continue;
      watched.push_back({page.fd, POLLIN, 0});
      owners.push_back(&page);
    }
    // Gives up when every connection has closed without meeting done, or when the deadline has
    // passed. The deadline is checked only between rounds, so a round may run up to one second
    // past it.
    if (watched.empty() || std::chrono::steady_clock::now() > deadline) return false;
    ::poll(watched.data(), watched.size(), 1000);
    for (size_t i = 0; i < watched.size(); ++i) {
      if (watched[i].revents == 0) continue;
      char buffer[4096];
      const ssize_t got = ::recv(watched[i].fd, buffer, sizeof buffer, 0);
      // Zero means the peer closed. A negative result is treated the same way, so the connection
      // stops being watched.
      if (got <= 0) {
        owners[i]->closed = true;
      } else {
        owners[i]->received.append(buffer, static_cast<size_t>(got));
      }
    }
  }
  return true;
}

TEST(ProxyLoad, TwoHundredEventStreamsHeldOpenAtOnce) {
  constexpr int kStreams = 200;
  DevService service({"--open-auth"});
  LocalServerEnv env(service.base_url());
  // Connection: close makes each stream end with the server closing the socket, which is what the
  // second read_until waits for.
  const std::string request = "POST /dev/test/held HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(env.port()) +
                              "\r\nAccept: text/event-stream\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
  std::vector<PageConnection> pages(kStreams);
  for (auto& page : pages) {
    page.fd = connect_to(env.port());
    ASSERT_GE(page.fd, 0);
    ASSERT_EQ(::send(page.fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  }
  // The upstream holds every stream after its first event until released: all are open together.
  const bool all_first = read_until(
      pages,
      [](const PageConnection& p) { return p.closed || p.received.find("data: first\n\n") != std::string::npos; },
      120s);
  // A closed connection also satisfies the first wait, so the loop below checks that none of them
  // closed.
  ASSERT_TRUE(all_first);
  for (const auto& page : pages) {
    EXPECT_FALSE(page.closed) << page.received;
    // rfind at position 0 matches only at the start, so each answer must begin with the status
    // line.
    EXPECT_EQ(page.received.rfind("HTTP/1.1 200", 0), 0u) << page.received;
  }
  EXPECT_EQ(service.call("POST", "/dev/test/release").status, 200);
  ASSERT_TRUE(read_until(
      pages, [](const PageConnection& p) { return p.closed; }, 120s));
  for (auto& page : pages) {
    EXPECT_NE(page.received.find("data: late\n\n"), std::string::npos) << page.received;
    // The zero-size chunk and its empty line mark a proper end of the chunked body, not a dropped
    // connection.
    EXPECT_TRUE(page.received.ends_with("\r\n0\r\n\r\n")) << "the stream ended with its last chunk";
    ::close(page.fd);
  }
  // After all the streams have ended, the local server still answers an ordinary request.
  EXPECT_EQ(env.request("GET", "/api/health").status, 200);
}

TEST(ProxyLoad, ParallelPageLoadsEachGetTheirOwnPage) {
  constexpr int kLoaders = 64;
  constexpr int kLoadsEach = 8;
  DevService service({"--open-auth"});
  LocalServerEnv env(service.base_url());
  // Pages of different sizes: an answer that went to the wrong page would not match.
  const auto target = [](int loader) { return "/dev/test/page?size=" + std::to_string(4000 + 997 * (loader % 16)); };
  std::vector<std::string> expected(16);
  for (int i = 0; i < 16; ++i) {
    const auto r = env.request("GET", target(i));
    ASSERT_EQ(r.status, 200);
    ASSERT_NE(r.body.find("/oc/vendor/katex/katex.min.css"), std::string::npos);
    // The reference bodies are fetched one at a time, before any thread starts.
    expected[i] = r.body;
  }
  std::atomic<int> wrong{0};
  std::vector<std::thread> loaders;
  for (int loader = 0; loader < kLoaders; ++loader) {
    loaders.emplace_back([&, loader] {
      for (int i = 0; i < kLoadsEach; ++i) {
        const auto r = env.request("GET", target(loader));
        // wrong is atomic because all 64 threads may increment it at once.
        if (r.status != 200 || r.body != expected[loader % 16]) ++wrong;
      }
    });
  }
  for (auto& t : loaders) t.join();
  EXPECT_EQ(wrong, 0) << "of " << kLoaders * kLoadsEach << " page loads";
}

}  // namespace
}  // namespace ovrana::testing
