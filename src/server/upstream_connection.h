#pragma once
// One connection to the remote service, plain or over TLS, usable as a stream
// by the HTTP reader and writer; every wait on it is limited.
#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/core/tcp_stream.hpp>
#include <boost/beast/ssl/ssl_stream.hpp>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>

namespace ovrana::server {

// Where a remote URL points: the scheme, host and port that make one connection
// interchangeable with another, and the target to ask for there.
struct UpstreamAddress {
  bool tls = false;
  std::string host;
  std::string port;
  std::string host_header;  // host and port as the URL writes them
  std::string target;       // path and query
  // "scheme://host:port": connections to one key are interchangeable.
  std::string key() const { return (tls ? "https://" : "http://") + host + ":" + port; }
};

// nullopt for a URL that is not http or https or names no host.
std::optional<UpstreamAddress> upstream_address(std::string_view url);

class UpstreamConnection {
 public:
  using executor_type = boost::asio::any_io_executor;
  using Opened = std::function<void(std::shared_ptr<UpstreamConnection>, const std::string& error)>;

  // Connects (and for https shakes hands, checking the certificate against the
  // host) on `executor`; `done` gets the connection, or null and the error.
  static void open(executor_type executor, const UpstreamAddress& address, std::chrono::milliseconds limit,
                   Opened done);

  explicit UpstreamConnection(executor_type executor, bool tls);

  executor_type get_executor() { return tcp_.get_executor(); }
  boost::beast::tcp_stream& tcp() { return tls_ ? tls_->next_layer() : tcp_; }
  // The next operation must finish within `limit`; its failure then says timeout.
  void limit_next(std::chrono::milliseconds limit) { tcp().expires_after(limit); }
  void close() { tcp().close(); }

  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_read_some(buffers, std::forward<Handler>(handler));
    } else {
      tcp_.async_read_some(buffers, std::forward<Handler>(handler));
    }
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    if (tls_) {
      tls_->async_write_some(buffers, std::forward<Handler>(handler));
    } else {
      tcp_.async_write_some(buffers, std::forward<Handler>(handler));
    }
  }

  // Bytes read past the end of one answer; a connection with any left is not reused.
  boost::beast::flat_buffer buffer;

 private:
  boost::beast::tcp_stream tcp_;
  std::unique_ptr<boost::beast::ssl_stream<boost::beast::tcp_stream>> tls_;
};

}  // namespace ovrana::server
