/*
 * Keeps the limit as a deadline and moves the loop timer only toward an earlier time. begin_wait
 * counts the pending operation, resets the deadline when each wait has its own limit, and arms the
 * timer if the deadline is sooner than armed_for_. A timer that fires early arms itself again. One
 * that fires at or after the deadline marks the stream expired and closes the socket, so pending
 * operations end and Finish reports a timeout.
 */
#include "server/limited_stream.h"

namespace ovrana::server {

namespace net = boost::asio;

LimitedStream::LimitedStream(socket_type socket)
    : socket_(std::move(socket)),
      watch_(std::make_shared<Watch>(Watch{decltype(Watch::timer)(socket_.get_executor()), this})) {}

LimitedStream::LimitedStream(const executor_type& executor) : LimitedStream(socket_type(executor)) {}

LimitedStream::~LimitedStream() {
  // The queued timer handler keeps Watch alive, and a null stream tells it the stream is gone.
  watch_->stream = nullptr;
  watch_->timer.cancel();
}

void LimitedStream::expires_after(clock::duration limit) {
  deadline_ = clock::now() + limit;
  // Only a limit that comes sooner than the timer needs the timer moved.
  if (waiting_ > 0 && deadline_ < armed_for_) arm();
}

void LimitedStream::close() {
  boost::system::error_code ignored;
  socket_.close(ignored);
}

void LimitedStream::begin_wait() {
  ++waiting_;
  if (each_wait_ != clock::duration::zero()) deadline_ = clock::now() + each_wait_;
  if (deadline_ < armed_for_) arm();
}

void LimitedStream::arm() {
  armed_for_ = deadline_;
  const unsigned generation = ++generation_;
  watch_->timer.expires_at(deadline_);
  watch_->timer.async_wait([watch = watch_, generation](const boost::system::error_code& ec) {
    if (!ec && watch->stream) watch->stream->on_timer(generation);
  });
}

void LimitedStream::on_timer(unsigned generation) {
  if (generation != generation_) return;
  armed_for_ = clock::time_point::max();
  // Nothing waits, or no limit is set: the next wait sets the timer again.
  if (waiting_ == 0 || deadline_ == clock::time_point::max()) return;
  if (clock::now() < deadline_) return arm();
  expired_ = true;
  close();
}

}  // namespace ovrana::server
