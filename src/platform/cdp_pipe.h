#pragma once
// The DevTools protocol over a pair of descriptors: JSON messages, each ended
// by a NUL byte. Commands carry an id and get one answer with that id; every
// other message is an event, kept until someone waits for it.
#include "platform/json.h"

#include <chrono>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace ovrana::cdp {

using Clock = std::chrono::steady_clock;

struct ProtocolError : std::runtime_error {
  enum class Kind { TimedOut, Closed, Failed };
  ProtocolError(Kind kind, const std::string& text) : std::runtime_error(text), kind(kind) {}
  Kind kind;
};

class Pipe {
 public:
  // Neither descriptor is owned; both must be non-blocking.
  Pipe(int write_fd, int read_fd) : write_fd_(write_fd), read_fd_(read_fd) {}

  // Sends a command (to a page's session when `session_id` is not empty) and
  // returns its `result`; throws ProtocolError on an error answer, a closed
  // pipe or the deadline.
  Json call(std::string_view method, const Json& params, const std::string& session_id, Clock::time_point deadline);
  // Returns the first event, old or new, for which `matches` holds.
  Json wait_event(const std::function<bool(const Json&)>& matches, Clock::time_point deadline);

 private:
  void send(const std::string& message, Clock::time_point deadline);
  // Reads the next whole message, waiting at most until the deadline.
  Json receive(Clock::time_point deadline);

  int write_fd_;
  int read_fd_;
  long next_id_ = 1;
  std::string buffer_;
  std::deque<Json> events_;
};

}  // namespace ovrana::cdp
