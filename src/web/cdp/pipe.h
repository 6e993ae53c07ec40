#pragma once
// The DevTools protocol over a pair of descriptors: JSON messages, each ended
// by a NUL byte. Commands carry an id and get one answer with that id; events
// of a page session are kept for that session until someone waits for them.
// Several threads may call at once (one browser serves calls side by side): a
// reader thread of its own hands each answer and event to its waiter.
#include "platform/json.h"
#include "platform/unique_fd.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace ovrana::cdp {

using Clock = std::chrono::steady_clock;

struct ProtocolError : std::runtime_error {
  enum class Kind { TimedOut, Closed, Failed };
  ProtocolError(Kind kind, const std::string& text) : std::runtime_error(text), kind(kind) {}
  Kind kind;
};

class Pipe {
 public:
  // Works on copies of the two non-blocking descriptors, so the owner may
  // close its own at any time; the reader then still sees the end of the pipe.
  Pipe(int write_fd, int read_fd);
  ~Pipe();
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  // Sends a command (to a page's session when `session_id` is not empty) and
  // returns its `result`; throws ProtocolError on an error answer, a closed
  // pipe or the deadline.
  Json call(std::string_view method, const Json& params, const std::string& session_id, Clock::time_point deadline);

  // Events of a session are kept from `open_session` until `close_session`;
  // those of other sessions and of the browser itself are dropped.
  void open_session(const std::string& session_id);
  void close_session(const std::string& session_id);
  // Returns the first event of the session, old or new, for which `matches` holds.
  Json wait_event(const std::string& session_id, const std::function<bool(const Json&)>& matches,
                  Clock::time_point deadline);

  // False once the browser closed its end (it quit or died) or sent garbage.
  bool open() const;

 private:
  void send(const std::string& message, Clock::time_point deadline);
  void read_loop();
  void deliver(Json message);
  void throw_if_closed() const;

  UniqueFd write_fd_;
  UniqueFd read_fd_;
  UniqueFd wake_fd_;  // an eventfd that ends the reader thread

  std::mutex write_mutex_;
  mutable std::mutex mutex_;
  std::condition_variable arrived_;
  long next_id_ = 1;
  std::set<long> pending_;
  std::map<long, Json> answers_;
  std::map<std::string, std::deque<Json>> events_;
  std::string closed_reason_;

  std::thread reader_;
};

}  // namespace ovrana::cdp
