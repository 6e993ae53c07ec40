#pragma once
// A socket read that tells the event loop when it emptied the socket.
//
// This Asio tries every read at once before it waits for data, and takes a socket
// to be empty only after a read of 0 bytes. A server reads mostly just after it
// answered, before the peer can have sent more, so nearly every wait for a request
// or an answer began with a read that failed with EAGAIN: a wasted system call or
// two per proxied request. A read that comes back short has emptied the socket;
// this one says so, and the loop then reads again only once epoll reports new data
// (its registration is edge-triggered and lasts as long as the socket, so new data
// always raises an event).
//
// It goes through the loop's reactor, which Asio does not make public: checked
// against the Boost this project builds with, and refused by the compiler on any other.
#include <boost/asio/detail/reactive_socket_service.hpp>
#include <boost/asio/detail/reactor_op.hpp>
#include <boost/asio/error.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/version.hpp>

#include <sys/socket.h>
#include <cerrno>
#include <memory>
#include <utility>

#if BOOST_VERSION != 107400
#error "drain_aware_read.h uses Asio's reactor as Boost 1.74 has it; check it against this Boost"
#endif

namespace ovrana::server::drain_aware {

namespace asio_detail = boost::asio::detail;

template <class Handler>
class ReadOp : public asio_detail::reactor_op {
 public:
  ReadOp(int fd, boost::asio::mutable_buffer buffer, Handler handler)
      : reactor_op(boost::system::error_code(), &perform_read, &complete),
        fd_(fd),
        buffer_(buffer),
        handler_(std::move(handler)) {}

 private:
  static status perform_read(reactor_op* base) {
    auto* op = static_cast<ReadOp*>(base);
    for (;;) {
      const ssize_t got = ::recv(op->fd_, op->buffer_.data(), op->buffer_.size(), 0);
      if (got > 0) {
        op->bytes_transferred_ = static_cast<size_t>(got);
        return op->bytes_transferred_ < op->buffer_.size() ? done_and_exhausted : done;
      }
      if (got == 0) {
        op->ec_ = boost::asio::error::eof;
        return done_and_exhausted;
      }
      if (errno == EINTR) continue;
      if (errno == EAGAIN || errno == EWOULDBLOCK) return not_done;
      op->ec_ = boost::system::error_code(errno, boost::system::system_category());
      return done_and_exhausted;
    }
  }

  // `owner` is null when the loop is destroyed with the read still queued: no call then.
  static void complete(void* owner, asio_detail::operation* base, const boost::system::error_code&, std::size_t) {
    std::unique_ptr<ReadOp> op(static_cast<ReadOp*>(base));
    if (!owner) return;
    Handler handler = std::move(op->handler_);
    const boost::system::error_code ec = op->ec_;
    const size_t got = op->bytes_transferred_;
    op.reset();
    std::move(handler)(ec, got);
  }

  int fd_;
  boost::asio::mutable_buffer buffer_;
  Handler handler_;
};

using Service = asio_detail::reactive_socket_service<boost::asio::ip::tcp>;

// The socket's state and the service's way of starting an operation, both protected.
template <class Socket>
struct SocketInternals : Socket {
  static auto& object(Socket& socket) { return socket.*(&SocketInternals::impl_); }
};
struct ServiceInternals : Service {
  static constexpr auto start = &ServiceInternals::start_op;
};

// Reads into a buffer that is not empty; `handler(error_code, size_t)` runs on the socket's loop.
template <class Socket, class Handler>
void async_read_some(Socket& socket, boost::asio::mutable_buffer buffer, Handler&& handler) {
  auto& object = SocketInternals<Socket>::object(socket);
  auto& implementation = object.get_implementation();
  auto* op = new ReadOp<std::decay_t<Handler>>(implementation.socket_, buffer, std::forward<Handler>(handler));
  Service& service = object.get_service();
  (service.*ServiceInternals::start)(implementation, asio_detail::reactor::read_op, op, /*is_continuation=*/false,
                                     /*is_non_blocking=*/true, /*noop=*/false);
}

}  // namespace ovrana::server::drain_aware
