#pragma once
// The render tool's gate to the network: a SOCKS5 proxy on 127.0.0.1 of its
// own for one render. It resolves each destination itself, refuses private and
// local addresses unless allowed, and connects to the very address it checked,
// so a name that resolves differently a moment later gains nothing. Every way
// of rendering (web view, headless browser, plain download) goes through it,
// for the page, its redirects and its sub-requests alike.
#include "platform/result.h"
#include "platform/unique_fd.h"

#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ovrana::tools::renderer {

struct ReachFilterOptions {
  bool allow_private = false;
  // Ports of 127.0.0.1 that count as public. Tests have no other address to
  // serve a page from whose redirects and sub-requests are then refused.
  std::vector<std::uint16_t> public_loopback_ports = {};
  // For the client's greeting and request, and for each connection attempt.
  std::chrono::milliseconds handshake{10000};
  std::chrono::milliseconds connect{10000};
};

class ReachFilter {
 public:
  // Listens on an ephemeral loopback port until destroyed.
  [[nodiscard]] static Result<std::unique_ptr<ReachFilter>> start(ReachFilterOptions options);
  ~ReachFilter();
  ReachFilter(const ReachFilter&) = delete;
  ReachFilter& operator=(const ReachFilter&) = delete;

  // "socks5://127.0.0.1:<port>"; the host name goes to the filter unresolved.
  std::string proxy_url() const;
  // The same for libcurl, whose "socks5://" would resolve the name itself.
  std::string curl_proxy_url() const;
  std::uint16_t port() const { return port_; }
  // Refuses (and counts among the refusals) a literal address it would refuse
  // as a destination; false for names and for addresses it lets through. An
  // engine may treat some literals on its own before asking (a blank page in
  // place of a failure), so the page's own address is judged here first.
  bool refuse_literal(const std::string& host, std::uint16_t port);
  // Each destination refused so far, as "host (address)".
  std::vector<std::string> refusals() const;

 private:
  struct Connection {
    std::thread thread;
    std::atomic<bool> finished{false};
  };

  explicit ReachFilter(ReachFilterOptions options) : options_(std::move(options)) {}
  void accept_loop();
  void serve(UniqueFd client);
  bool allowed(const sockaddr_storage& address) const;
  void refuse(const std::string& destination);

  const ReachFilterOptions options_;
  UniqueFd listener_;
  // Readable once the filter stops; every wait of every thread watches it.
  UniqueFd stop_;
  std::uint16_t port_ = 0;
  std::thread acceptor_;
  std::list<Connection> connections_;  // the acceptor's only
  mutable std::mutex mutex_;
  std::vector<std::string> refusals_;
};

}  // namespace ovrana::tools::renderer
