/*
 * Speaks the DevTools protocol over two non-blocking descriptors, and ends each JSON message with
 * a NUL byte. call() numbers a command, sends it, then reads until the answer with that id
 * arrives. On the way it queues every message without an id in events_, and wait_event() searches
 * that queue first and then reads on. Both read through receive(), which keeps partial input in
 * buffer_ between calls. Sending and reading both wait with poll() only until the caller's
 * deadline.
 */
#include "platform/cdp_pipe.h"

#include <poll.h>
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
  // Recomputed on each pass, so a poll that is interrupted or cut short by the cap never waits
  // past the deadline.
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return false;
    pollfd entry{fd, events, 0};
    // The extra millisecond keeps truncation from waking poll just before the deadline and looping
    // for nothing. The 60 s cap keeps the value inside int, and the loop then waits again for the
    // rest.
    const int ready = ::poll(&entry, 1, static_cast<int>(std::min<long long>(left.count() + 1, 60000)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) throw ProtocolError(ProtocolError::Kind::Failed, std::strerror(errno));
  }
}

[[noreturn]] void closed() { throw ProtocolError(ProtocolError::Kind::Closed, "browser closed the DevTools pipe"); }

}  // namespace

Json Pipe::call(std::string_view method, const Json& params, const std::string& session_id, Clock::time_point deadline) {
  const long id = next_id_++;
  Json message{{"id", id}, {"method", method}, {"params", params}};
  if (!session_id.empty()) message["sessionId"] = session_id;
  send(json_text::compact_ascii(message), deadline);
  while (true) {
    Json answer = receive(deadline);
    // Messages without an id are events; they are kept in arrival order for wait_event().
    if (!answer.contains("id")) {
      events_.push_back(std::move(answer));
      continue;
    }
    if (answer["id"] != id) continue;  // answer to a command given up on earlier
    if (answer.contains("error")) {
      const Json& error = answer["error"];
      // The error's own message when it is a string, otherwise the whole error object as compact
      // JSON.
      const std::string text = error.is_object() && error.contains("message") && error["message"].is_string()
                                   ? error["message"].get<std::string>()
                                   : json_text::compact_ascii(error);
      throw ProtocolError(ProtocolError::Kind::Failed, std::string(method) + ": " + text);
    }
    // An answer without a result still counts as success and yields an empty object.
    return answer.contains("result") ? answer["result"] : Json::object();
  }
}

Json Pipe::wait_event(const std::function<bool(const Json&)>& matches, Clock::time_point deadline) {
  for (auto it = events_.begin(); it != events_.end(); ++it) {
    if (matches(*it)) {
      Json event = std::move(*it);
      events_.erase(it);
      return event;
    }
  }
  while (true) {
    Json message = receive(deadline);
    // With no command waiting, any answer read here is dropped.
    if (message.contains("id")) continue;
    if (matches(message)) return message;
    events_.push_back(std::move(message));
  }
}

void Pipe::send(const std::string& message, Clock::time_point deadline) {
  // Copied so the terminating NUL can be appended.
  std::string frame = message;
  frame.push_back('\0');
  std::string_view rest = frame;
  while (!rest.empty()) {
    // MSG_NOSIGNAL turns a vanished reader into an error return instead of SIGPIPE, so that case
    // ends in closed().
    const ssize_t sent = ::send(write_fd_, rest.data(), rest.size(), MSG_NOSIGNAL);
    if (sent > 0) {
      rest.remove_prefix(static_cast<size_t>(sent));
    } else if (errno == EAGAIN || errno == EINTR) {
      if (!wait_ready(write_fd_, POLLOUT, deadline)) throw ProtocolError(ProtocolError::Kind::TimedOut, "timed out writing to the browser");
    } else {
      closed();
    }
  }
}

Json Pipe::receive(Clock::time_point deadline) {
  size_t end = buffer_.find('\0');
  while (end == std::string::npos) {
    // Checked before each read, so the buffer can pass the limit by up to one chunk before this
    // throws.
    if (buffer_.size() > MAX_MESSAGE_BYTES) throw ProtocolError(ProtocolError::Kind::Failed, "message from the browser too large");
    char chunk[65536];
    const ssize_t got = ::read(read_fd_, chunk, sizeof chunk);
    if (got > 0) {
      const size_t searched = buffer_.size();
      buffer_.append(chunk, static_cast<size_t>(got));
      // The search resumes at the old end, so bytes already scanned are not scanned again.
      end = buffer_.find('\0', searched);
    } else if (got < 0 && (errno == EAGAIN || errno == EINTR)) {
      if (!wait_ready(read_fd_, POLLIN, deadline)) throw ProtocolError(ProtocolError::Kind::TimedOut, "timed out");
    } else {
      // Reached on end of file, where read returns 0, and on any read error other than EAGAIN or
      // EINTR.
      closed();
    }
  }
  auto parsed = json_text::parse(std::string_view(buffer_).substr(0, end));
  // Drops the message and its NUL, and bytes of a following message stay for the next call:
  // "{"a":1}\0{"b"" returns {"a":1} and keeps "{"b"".
  buffer_.erase(0, end + 1);
  if (!parsed || !parsed->is_object()) throw ProtocolError(ProtocolError::Kind::Failed, "malformed message from the browser");
  return std::move(*parsed);
}

}  // namespace ovrana::cdp
