/*
 * Runs the DevTools exchange on duplicated descriptors: callers write NUL-ended JSON frames under
 * write_mutex_, while a reader thread started in the constructor parses incoming frames. Under
 * mutex_ it files each into answers_ (only for ids still in pending_) or into the queue of an open
 * session, and wakes all waiters through arrived_. `call` registers its id before sending, so an
 * answer that comes back quickly is not dropped. When the reader ends for any reason it records
 * closed_reason_, after which `call` and `wait_event` throw Closed. The destructor signals the
 * eventfd and joins the reader.
 */
#include "web/cdp/pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace ovrana::cdp {
namespace {

// A document larger than this is not worth reading back.
constexpr size_t MAX_MESSAGE_BYTES = 256u << 20;

// Waits for `events` on `fd`; false when the deadline passed first.
bool wait_ready(int fd, short events, Clock::time_point deadline) {
  while (true) {
    // The cast truncates, so 150.7 ms left becomes 150; adding 1 ms keeps poll from returning just
    // short of the deadline and spinning, and the 60 s cap keeps the int timeout small.
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
    if (ready > 0) return true;
    // A timeout or an interruption loops back and is settled by the deadline check above.
    if (ready < 0 && errno != EINTR) throw ProtocolError(ProtocolError::Kind::Failed, std::strerror(errno));
  }
}

// Uses the error's message when it has one, giving "method: message"; any other error value is
// shown as compact JSON.
std::string error_text(std::string_view method, const Json& error) {
  const std::string text = error.is_object() && error.contains("message") && error["message"].is_string()
                               ? error["message"].get<std::string>()
                               : json_text::compact_ascii(error);
  return std::string(method) + ": " + text;
}

}  // namespace

// Each copy is the lowest free descriptor with close-on-exec; if any of the three fails, the
// constructor throws before the reader thread starts and the valid copies are closed by their
// UniqueFd.
Pipe::Pipe(int write_fd, int read_fd)
    : write_fd_(::fcntl(write_fd, F_DUPFD_CLOEXEC, 0)),
      read_fd_(::fcntl(read_fd, F_DUPFD_CLOEXEC, 0)),
      wake_fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (!write_fd_.valid() || !read_fd_.valid() || !wake_fd_.valid())
    throw ProtocolError(ProtocolError::Kind::Failed, std::string("DevTools pipe: ") + std::strerror(errno));
  reader_ = std::thread([this] { read_loop(); });
}

Pipe::~Pipe() {
  const uint64_t one = 1;
  // A write to the eventfd makes it readable, which the reader takes as the order to stop; the
  // join has to come before the members it uses are destroyed.
  while (::write(wake_fd_.get(), &one, sizeof one) < 0 && errno == EINTR) {
  }
  reader_.join();
}

bool Pipe::open() const {
  std::lock_guard lock(mutex_);
  return closed_reason_.empty();
}

void Pipe::throw_if_closed() const {
  if (!closed_reason_.empty()) throw ProtocolError(ProtocolError::Kind::Closed, closed_reason_);
}

Json Pipe::call(std::string_view method, const Json& params, const std::string& session_id,
                Clock::time_point deadline) {
  long id = 0;
  {
    std::lock_guard lock(mutex_);
    throw_if_closed();
    id = next_id_++;
    pending_.insert(id);
  }
  Json message{{"id", id}, {"method", method}, {"params", params}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  // The frame is sent without mutex_ held, so the reader can keep delivering while a large frame
  // is still being written.
  std::unique_lock lock(mutex_, std::defer_lock);
  try {
    send(json_text::compact_ascii(message), deadline);
    lock.lock();
    const bool answered =
        arrived_.wait_until(lock, deadline, [&] { return answers_.count(id) || !closed_reason_.empty(); });
    // An answer that is already there wins even if the pipe closed or the deadline passed
    // afterwards.
    if (!answers_.count(id)) {
      throw_if_closed();
      if (!answered) throw ProtocolError(ProtocolError::Kind::TimedOut, "timed out");
    }
  } catch (...) {
    if (!lock.owns_lock()) lock.lock();
    pending_.erase(id);
    throw;
  }
  Json answer = std::move(answers_[id]);
  answers_.erase(id);
  pending_.erase(id);
  lock.unlock();
  if (answer.contains("error")) throw ProtocolError(ProtocolError::Kind::Failed, error_text(method, answer["error"]));
  // An answer without a result gives an empty object.
  return answer.contains("result") ? answer["result"] : Json::object();
}

void Pipe::open_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  // Creates an empty queue; opening a session again keeps the events it already has.
  events_[session_id];
}

void Pipe::close_session(const std::string& session_id) {
  std::lock_guard lock(mutex_);
  // Any events still queued for the session are dropped with it.
  events_.erase(session_id);
}

Json Pipe::wait_event(const std::string& session_id, const std::function<bool(const Json&)>& matches,
                      Clock::time_point deadline) {
  std::unique_lock lock(mutex_);
  while (true) {
    const auto queue = events_.find(session_id);
    // Also thrown when another thread closes the session while this one waits.
    if (queue == events_.end()) throw ProtocolError(ProtocolError::Kind::Failed, "no open session " + session_id);
    auto& events = queue->second;
    // Scans oldest first and removes only the match; other events stay queued for later waiters.
    for (auto it = events.begin(); it != events.end(); ++it) {
      if (matches(*it)) {
        Json event = std::move(*it);
        events.erase(it);
        return event;
      }
    }
    // Queued events are checked before the closed state, so events received before the pipe closed
    // can still be returned.
    throw_if_closed();
    // Every wake-up rescans the whole queue; the clock check guards against a timeout status
    // reported before the deadline.
    if (arrived_.wait_until(lock, deadline) == std::cv_status::timeout && Clock::now() >= deadline)
      throw ProtocolError(ProtocolError::Kind::TimedOut, "timed out");
  }
}

void Pipe::send(const std::string& message, Clock::time_point deadline) {
  // write_mutex_ keeps frames from different threads from interleaving.
  std::lock_guard lock(write_mutex_);
  std::string frame = message;
  frame.push_back('\0');
  std::string_view rest = frame;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a write to a closed pipe into an EPIPE error, reported as Closed, instead
    // of a SIGPIPE.
    const ssize_t sent = ::send(write_fd_.get(), rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      rest.remove_prefix(static_cast<size_t>(sent));
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!wait_ready(write_fd_.get(), POLLOUT, deadline))
        throw ProtocolError(ProtocolError::Kind::TimedOut, "timed out writing to the browser");
    } else {
      throw ProtocolError(ProtocolError::Kind::Closed, "browser closed the DevTools pipe");
    }
  }
}

void Pipe::deliver(Json message) {
  std::lock_guard lock(mutex_);
  // Messages with neither an id nor a string sessionId, such as browser-level events, are dropped,
  // and so are events of sessions not open.
  if (message.contains("id")) {
    const Json& id = message["id"];
    // Answers to commands given up on are dropped.
    if (id.is_number_integer() && pending_.count(id.get<long>())) answers_[id.get<long>()] = std::move(message);
  } else if (message.contains("sessionId") && message["sessionId"].is_string()) {
    const auto queue = events_.find(message["sessionId"].get<std::string>());
    if (queue != events_.end()) queue->second.push_back(std::move(message));
  }
  // Waiters are woken even for dropped messages; each one rechecks its own condition.
  arrived_.notify_all();
}

void Pipe::read_loop() {
  std::string buffer;
  std::string reason;
  while (reason.empty()) {
    pollfd entries[2] = {{read_fd_.get(), POLLIN, 0}, {wake_fd_.get(), POLLIN, 0}};
    const int ready = ::poll(entries, 2, -1);
    if (ready < 0) {
      if (errno == EINTR) continue;
      reason = std::string("poll: ") + std::strerror(errno);
      break;
    }
    // The wake descriptor is checked first, so the destructor ends the loop even while data is
    // still waiting to be read.
    if (entries[1].revents) {
      reason = "DevTools pipe closed";
      break;
    }
    char chunk[65536];
    const ssize_t got = ::read(read_fd_.get(), chunk, sizeof chunk);
    // EAGAIN comes from the non-blocking descriptor.
    if (got < 0 && (errno == EAGAIN || errno == EINTR)) continue;
    if (got <= 0) {
      reason = "browser closed the DevTools pipe";
      break;
    }
    // Bytes already in the buffer are known to hold no NUL, so only the new ones are searched:
    // "ab" plus a chunk "c\0d" finds the NUL at 3, parses "abc" and leaves "d".
    size_t searched = buffer.size();
    buffer.append(chunk, static_cast<size_t>(got));
    // After each erase the next frame starts at offset 0, hence the search from the start.
    for (size_t end = buffer.find('\0', searched); end != std::string::npos; end = buffer.find('\0')) {
      auto parsed = json_text::parse(std::string_view(buffer).substr(0, end));
      buffer.erase(0, end + 1);
      // One malformed frame ends reading for good; the break leaves this loop and the outer loop
      // ends on the set reason.
      if (!parsed || !parsed->is_object()) {
        reason = "malformed message from the browser";
        break;
      }
      deliver(std::move(*parsed));
    }
    // The limit applies to an unfinished frame still in the buffer, at 256 MiB.
    if (reason.empty() && buffer.size() > MAX_MESSAGE_BYTES) reason = "message from the browser too large";
  }
  std::lock_guard lock(mutex_);
  // Set once under the lock and broadcast, so every waiting call and wait_event throws Closed.
  closed_reason_ = reason;
  arrived_.notify_all();
}

}  // namespace ovrana::cdp
