#pragma once
// Log lines of one event loop, gathered for a short while and written together:
// writing a line never holds up the answer it tells of, and a loop writes one
// batch per interval however many requests it serves.
#include "platform/log.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>

#include <chrono>
#include <string>
#include <string_view>

namespace ovrana::server {

class LoopLog {
 public:
  // Lines wait at most this long, and are written at once when this many bytes wait.
  static constexpr std::chrono::milliseconds kMaxDelay{20};
  static constexpr size_t kMaxPendingBytes = 16384;

  explicit LoopLog(boost::asio::io_context& loop) : timer_(loop) {}
  ~LoopLog() { flush(); }
  LoopLog(const LoopLog&) = delete;
  LoopLog& operator=(const LoopLog&) = delete;

  // On the loop's own thread only.
  void line(std::string_view text) {
    const bool first = pending_.empty();
    if (!first) pending_.push_back('\n');
    pending_.append(text);
    if (pending_.size() >= kMaxPendingBytes) return flush();
    if (first && !timer_armed_) {
      timer_armed_ = true;
      timer_.expires_after(kMaxDelay);
      timer_.async_wait([this](const boost::system::error_code&) {
        timer_armed_ = false;
        flush();
      });
    }
  }

  // On the loop's own thread, or once the loop has stopped.
  void flush() {
    if (pending_.empty()) return;
    log::line(pending_);
    pending_.clear();
  }

 private:
  boost::asio::steady_timer timer_;
  bool timer_armed_ = false;
  std::string pending_;
};

}  // namespace ovrana::server
