#pragma once
// Writes what the socket takes at once, in the call, and waits on the event loop
// only for the rest: an answer that fits the socket's buffer then costs neither a
// trip through the loop nor a readiness wait. `done(error)` may run before the
// call returns. The stream's write_some(buffers, ec) must not block: it fails with
// would_block where it would have to wait.
#include <boost/asio/error.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/buffers_suffix.hpp>
#include <boost/beast/core/error.hpp>
#include <boost/beast/http/serializer.hpp>
#include <boost/beast/http/write.hpp>

#include <utility>

namespace ovrana::server {

// Gives a stream whose write_some(buffers, ec) never waits the throwing form too,
// which Beast's writer asks a stream to have, though write_soon never calls it.
template <class Stream>
class WritesAtOnce {
 public:
  template <class Buffers>
  size_t write_some(const Buffers& buffers) {
    boost::beast::error_code ec;
    const size_t written = static_cast<Stream&>(*this).write_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return written;
  }
};

template <class Stream, bool isRequest, class Body, class Fields, class Done>
void write_soon(Stream& stream, boost::beast::http::serializer<isRequest, Body, Fields>& serializer, Done&& done) {
  boost::beast::error_code ec;
  boost::beast::http::write(stream, serializer, ec);
  if (ec != boost::asio::error::would_block) return done(ec);
  boost::beast::http::async_write(
      stream, serializer,
      [done = std::forward<Done>(done)](const boost::beast::error_code& e, size_t) mutable { done(e); });
}

template <class Stream, class Buffers, class Done>
void write_soon(Stream& stream, const Buffers& buffers, Done&& done) {
  boost::beast::error_code ec;
  const size_t written = boost::asio::write(stream, buffers, ec);
  if (ec != boost::asio::error::would_block) return done(ec);
  boost::beast::buffers_suffix<Buffers> rest(buffers);
  rest.consume(written);
  boost::asio::async_write(
      stream, rest, [done = std::forward<Done>(done)](const boost::beast::error_code& e, size_t) mutable { done(e); });
}

}  // namespace ovrana::server
