#pragma once
// A raw HTTP peer for one connection: it reads the request's head, then writes
// each piece of its script after that piece's delay, then closes. The delays
// are the peer's own pace (a trickle, a stall), which no library server keeps.
// A piece can also wait for the test's word, so a test learns without a clock
// whether what came before it had already reached the far end.
#include "loopback_listener.h"
#include "platform/event.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace ovrana::testing {

// Reads from `fd` until a request's head has arrived (or the peer is gone).
inline std::string read_request_head(int fd) {
  char buffer[4096];
  std::string request;
  while (request.find("\r\n\r\n") == std::string::npos) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got <= 0) break;
    request.append(buffer, static_cast<size_t>(got));
  }
  return request;
}

class ScriptedUpstream {
 public:
  struct Piece {
    std::chrono::milliseconds delay;
    std::string bytes;
    // Sent once this is set, or at the wait's limit, which every_gate_opened() then reports.
    const Event* after = nullptr;
  };
  static constexpr std::chrono::seconds GATE_WAIT_LIMIT{10};

  explicit ScriptedUpstream(std::vector<Piece> script) : script_(std::move(script)) {
    done_ = std::async(std::launch::async, [this] { serve(); });
  }
  ~ScriptedUpstream() {
    // Nobody came: a connection of our own ends the wait in accept().
    if (done_.wait_for(std::chrono::milliseconds(0)) != std::future_status::ready && !accepted_) {
      const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
      sockaddr_in addr{};
      addr.sin_family = AF_INET;
      addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
      addr.sin_port = htons(static_cast<uint16_t>(listener_.port()));
      [[maybe_unused]] const int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
      ::close(fd);
    }
    done_.wait();
  }
  ScriptedUpstream(const ScriptedUpstream&) = delete;
  ScriptedUpstream& operator=(const ScriptedUpstream&) = delete;

  std::string url() const { return "http://127.0.0.1:" + std::to_string(listener_.port()); }
  // False when some piece went out only because its event stayed clear for the whole wait.
  bool every_gate_opened() const { return !gate_waited_out_; }
  // Whether anyone connected at all.
  bool reached() const { return accepted_; }
  // The head of the request it was sent; empty when none came within GATE_WAIT_LIMIT.
  std::string request_head() const {
    if (head_seen_.wait_for(GATE_WAIT_LIMIT) != std::future_status::ready) return {};
    return head_seen_.get();
  }

 private:
  void serve() {
    const int fd = listener_.accept();
    accepted_ = true;
    head_.set_value(read_request_head(fd));
    for (const Piece& piece : script_) {
      std::this_thread::sleep_for(piece.delay);
      if (piece.after && !piece.after->wait_for(GATE_WAIT_LIMIT)) gate_waited_out_ = true;
      if (::send(fd, piece.bytes.data(), piece.bytes.size(), MSG_NOSIGNAL) < 0) break;
    }
    ::close(fd);
  }

  LoopbackListener listener_;
  std::vector<Piece> script_;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> gate_waited_out_{false};
  std::promise<std::string> head_;
  std::shared_future<std::string> head_seen_ = head_.get_future().share();
  std::future<void> done_;
};

}  // namespace ovrana::testing
