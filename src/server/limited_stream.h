#pragma once
// A TCP socket whose every wait is limited, as with Beast's tcp_stream, but whose
// limit costs nothing to move: the limit is a time kept beside the socket, and the
// event loop's timer is set again only when it fires before that time. Moving a
// loop timer on every read and write costs a system call each, several per request.
#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core/error.hpp>

#include <chrono>
#include <memory>
#include <type_traits>
#include <utility>

namespace ovrana::server {

class LimitedStream {
 public:
  // The loop's own executor type, not a type-erased one: every operation asks for it.
  using executor_type = boost::asio::io_context::executor_type;
  using socket_type = boost::asio::basic_stream_socket<boost::asio::ip::tcp, executor_type>;
  using lowest_layer_type = socket_type::lowest_layer_type;
  using clock = std::chrono::steady_clock;

  explicit LimitedStream(socket_type socket);
  explicit LimitedStream(const executor_type& executor);
  ~LimitedStream();
  LimitedStream(const LimitedStream&) = delete;
  LimitedStream& operator=(const LimitedStream&) = delete;

  executor_type get_executor() { return socket_.get_executor(); }
  socket_type& socket() { return socket_; }
  lowest_layer_type& lowest_layer() { return socket_.lowest_layer(); }

  // Reads and writes waiting at that time fail with beast::error::timeout, and the
  // socket is closed. The limit runs only while one of them is waiting.
  void expires_after(clock::duration limit);
  // From now on every read and write gets `limit` of its own from when it starts:
  // a peer that sends anything at all within the limit is never cut off.
  void limit_each_wait(clock::duration limit) { each_wait_ = limit; }
  void close();

  // The socket's own read, which tries the socket before it waits. Nearly every wait
  // for a request or an answer starts on an empty socket, so that try fails with
  // EAGAIN; but Asio offers no cheaper start: a readiness wait (async_wait) re-arms
  // the descriptor with epoll_ctl, a system call in place of the failed read, and it
  // never finds data that came in meanwhile, as the try sometimes does.
  template <class Buffers, class Handler>
  void async_read_some(const Buffers& buffers, Handler&& handler) {
    begin_wait();
    socket_.async_read_some(buffers, Finish<std::decay_t<Handler>>{this, std::forward<Handler>(handler)});
  }
  template <class Buffers, class Handler>
  void async_write_some(const Buffers& buffers, Handler&& handler) {
    begin_wait();
    socket_.async_write_some(buffers, Finish<std::decay_t<Handler>>{this, std::forward<Handler>(handler)});
  }

  template <class Handler>
  void async_connect(const boost::asio::ip::tcp::endpoint& endpoint, Handler&& handler) {
    begin_wait();
    socket_.async_connect(endpoint, Finish<std::decay_t<Handler>>{this, std::forward<Handler>(handler)});
  }
  // The first of `endpoints` that takes the connection.
  template <class Endpoints, class Handler>
  void async_connect(const Endpoints& endpoints, Handler&& handler) {
    begin_wait();
    boost::asio::async_connect(socket_, endpoints, Finish<std::decay_t<Handler>>{this, std::forward<Handler>(handler)});
  }

  // What the socket takes at once, without waiting: a socket that would block
  // fails with would_block. For writing first and waiting only for the rest.
  template <class Buffers>
  size_t write_some(const Buffers& buffers, boost::beast::error_code& ec) {
    ec = {};
    if (!socket_.non_blocking()) socket_.non_blocking(true, ec);
    return ec ? 0 : socket_.write_some(buffers, ec);
  }

 private:
  // Outlives the stream while a timer wait is queued, so a late wait finds it gone.
  struct Watch {
    boost::asio::basic_waitable_timer<clock, boost::asio::wait_traits<clock>, executor_type> timer;
    LimitedStream* stream;
  };

  template <class Handler>
  struct Finish {
    LimitedStream* stream;
    Handler handler;
    template <class... Results>
    void operator()(boost::beast::error_code ec, Results&&... results) {
      --stream->waiting_;
      if (stream->expired_) ec = boost::beast::error::timeout;
      std::move(handler)(ec, std::forward<Results>(results)...);
    }
  };

  void begin_wait();
  void arm();
  void on_timer(unsigned generation);

  socket_type socket_;
  std::shared_ptr<Watch> watch_;
  clock::time_point deadline_ = clock::time_point::max();
  clock::duration each_wait_ = clock::duration::zero();
  // When the loop timer will fire; max while it is not set.
  clock::time_point armed_for_ = clock::time_point::max();
  // Tells a fired wait from one that was set again since.
  unsigned generation_ = 0;
  int waiting_ = 0;
  bool expired_ = false;
};

}  // namespace ovrana::server
