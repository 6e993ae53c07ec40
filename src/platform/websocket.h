#pragma once
// A WebSocket client for text messages over ws:// and wss://, with time limits on
// every step. TLS is verified against the system's CA store (OpenSSL's default
// paths, so SSL_CERT_FILE / SSL_CERT_DIR apply) and the certificate must name the
// host. Not thread-safe: one thread uses a client at a time.
#include "platform/result.h"

#include <chrono>
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace ovrana::websocket {

// Larger messages end the link (status error), like binary ones.
inline constexpr std::size_t MAX_MESSAGE_BYTES = 16 * 1024 * 1024;

enum class ReceiveStatus {
  message,    // `text` holds one text message
  timed_out,  // nothing arrived in time; the link is intact
  closed,     // the peer closed the link (closing frame or end of stream)
  error,      // the link failed; `error` says how
};

struct Received {
  ReceiveStatus status;
  std::string text;
  std::string error;
};

// A link for text messages as its users see it; tests script one in place of the network.
class Link {
 public:
  virtual ~Link() = default;

  // Resolves, connects, does the TLS and WebSocket handshakes, all within `limit`.
  // A link connects once.
  virtual Status connect(const std::string& url, std::chrono::milliseconds limit) = 0;
  // Sends one text message within `limit`; after a failure the link is unusable.
  virtual Status send_text(std::string_view text, std::chrono::milliseconds limit) = 0;
  // Waits up to `limit` for the next message. A timed-out wait leaves the read
  // under way, so no message is lost or cut.
  virtual Received receive(std::chrono::milliseconds limit) = 0;
  // Sends a closing frame when the link is up (waiting at most `limit` for the
  // peer's), then drops the connection. Never fails.
  virtual void close(std::chrono::milliseconds limit = std::chrono::seconds(1)) = 0;
};

// The real link over the network.
class Client : public Link {
 public:
  Client();
  ~Client() override;
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  Status connect(const std::string& url, std::chrono::milliseconds limit) override;
  Status send_text(std::string_view text, std::chrono::milliseconds limit) override;
  Received receive(std::chrono::milliseconds limit) override;
  void close(std::chrono::milliseconds limit = std::chrono::seconds(1)) override;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrana::websocket
