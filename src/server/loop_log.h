#pragma once
// Log lines of one event loop, written by a handler of their own after the one at
// hand, together with the other lines of the same turn: writing a line never holds
// up the answer it tells of, and a busy loop writes many lines at once.
#include "platform/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>

#include <string>
#include <string_view>

namespace ovrana::server {

class LoopLog {
 public:
  explicit LoopLog(boost::asio::io_context& loop) : loop_(loop) {}
  // Lines still waiting are written now.
  ~LoopLog() { flush(); }
  LoopLog(const LoopLog&) = delete;
  LoopLog& operator=(const LoopLog&) = delete;

  // On the loop's own thread only.
  void line(std::string_view text) {
    const bool first = pending_.empty();
    if (!first) pending_.push_back('\n');
    pending_.append(text);
    if (first) boost::asio::post(loop_, [this] { flush(); });
  }

 private:
  void flush() {
    if (pending_.empty()) return;
    log::line(pending_);
    pending_.clear();
  }

  boost::asio::io_context& loop_;
  std::string pending_;
};

}  // namespace ovrana::server
