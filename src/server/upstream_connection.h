#pragma once
// One connection to the remote service, plain or over TLS, usable as a stream
// by the HTTP reader and writer; every wait on it is limited.
#include "platform/result.h"
#include "server/limited_stream.h"

#include <boost/asio/ssl/context.hpp>
#include <boost/beast/core/flat_buffer.hpp>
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
  std::string key;
};

// nullopt for a URL that is not http or https or names no host.
std::optional<UpstreamAddress> upstream_address(std::string_view url);

class UpstreamConnection {
 public:
  using executor_type = LimitedStream::executor_type;
  using Opened = std::function<void(Result<std::shared_ptr<UpstreamConnection>>)>;

  // Connects (and for https shakes hands, checking the certificate against the
  // host) on `executor`; `done` gets the connection, or why there is none. Every
  // wait on the connection, from the connect on, fails with a timeout after `limit`.
  static void open(executor_type executor, const UpstreamAddress& address, std::chrono::milliseconds limit,
                   Opened done);

  explicit UpstreamConnection(executor_type executor, bool tls);

  executor_type get_executor() { return tcp_.get_executor(); }
  LimitedStream& tcp() { return tls_ ? tls_->next_layer() : tcp_; }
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

  // What the connection takes at once; would_block where it would wait, and always over
  // TLS, whose records the encryption layer writes.
  template <class Buffers>
  size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    if (tls_) {
      ec = boost::asio::error::would_block;
      return 0;
    }
    return tcp_.write_some(buffers, ec);
  }

  // Bytes read past the end of one answer; a connection with any left is not reused.
  boost::beast::flat_buffer buffer;

 private:
  LimitedStream tcp_;
  std::unique_ptr<boost::beast::ssl_stream<LimitedStream>> tls_;
};

}  // namespace ovrana::server
