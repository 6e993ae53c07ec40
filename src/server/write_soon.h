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

#include <utility>

namespace ovrana::server {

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
