/*
 * Serves one agent's WebSocket link on an io_context that only this connection runs:
 * serve_agent_socket accepts the upgrade, registers an AgentSession with the hub and runs the
 * context until the link ends. The session keeps a read loop that hands each frame to handle.
 * handle requires an "auth" frame first, then answers or records the agent's frames. Outgoing
 * frames are posted onto the context and queued in outbox_. write_next drains that queue one frame
 * at a time, so at most one async write is pending. retire stops further posts once the context is
 * finished.
 */
#include "devservice/agent_socket.h"

#include "platform/log.h"

#include <boost/asio/buffer.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>

#include <deque>
#include <memory>
#include <mutex>

namespace ovrana::devservice {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace websocket = beast::websocket;

namespace {

// 64 MiB (67,108,864 bytes), used as the read limit; a larger incoming message makes async_read
// fail, which ends the read loop.
constexpr std::size_t kMaxAgentFrame = 64 * 1024 * 1024;

template <class Ws>
class AgentSession : public AgentLink, public std::enable_shared_from_this<AgentSession<Ws>> {
 public:
  AgentSession(Ws& ws, net::io_context& ioc, ServiceState& state) : ws_(ws), ioc_(ioc), state_(state) {}

  void start(std::int64_t id) {
    id_ = id;
    read_next();
  }

  // These only queue; the frame is written later on the io_context's thread.
  void send_text(std::string text) override { enqueue({Out::text, std::move(text)}); }
  void send_binary(std::string data) override { enqueue({Out::binary, std::move(data)}); }
  void close() override { enqueue({Out::close, {}}); }

  // After this nothing is posted to the io_context, which is about to go away.
  void retire() {
    std::lock_guard lock(mutex_);
    alive_ = false;
  }

 private:
  struct Out {
    enum Kind { text, binary, close } kind;
    std::string data;
  };

  void enqueue(Out out) {
    std::lock_guard lock(mutex_);
    // Once retired, frames are dropped. Holding the lock across the post keeps retire from landing
    // between this check and the post.
    if (!alive_) return;
    // The captured shared_ptr keeps the session alive until the lambda runs, and the lambda
    // touches outbox_ only on the context's thread.
    net::post(ioc_, [self = this->shared_from_this(), out = std::move(out)]() mutable {
      self->outbox_.push_back(std::move(out));
      if (!self->writing_) self->write_next();
    });
  }

  void write_next() {
    // After a close or a failed write, anything still queued stays unsent.
    if (outbox_.empty() || closed_) {
      writing_ = false;
      return;
    }
    writing_ = true;
    // done pops the entry only after the write completes, because the write reads straight from
    // that entry's string; an error marks the link closed, so the following write_next stops.
    auto done = [self = this->shared_from_this()](beast::error_code ec, std::size_t = 0) {
      self->outbox_.pop_front();
      if (ec) self->closed_ = true;
      self->write_next();
    };
    // std::deque keeps references to existing elements valid on push_back, so frames queued during
    // this write leave out.data in place.
    Out& out = outbox_.front();
    if (out.kind == Out::close) {
      // Set before async_close so nothing queued behind the close is written.
      closed_ = true;
      ws_.async_close(websocket::close_code::normal, [done](beast::error_code ec) mutable { done(ec); });
      return;
    }
    // Selects text or binary framing for the write that follows.
    ws_.text(out.kind == Out::text);
    ws_.async_write(net::buffer(out.data), done);
  }

  void read_next() {
    ws_.async_read(buffer_, [self = this->shared_from_this()](beast::error_code ec, std::size_t) {
      if (ec) return;  // the link is over; the io_context runs out of work
      // The message is copied out and the buffer emptied before handling, so the next read starts
      // from an empty buffer.
      const std::string text = beast::buffers_to_string(self->buffer_.data());
      self->buffer_.consume(self->buffer_.size());
      self->handle(self->ws_.got_text(), text);
      self->read_next();
    });
  }

  void reply(const Json& frame) {
    outbox_.push_back({Out::text, json_text::compact_ascii(frame)});
    if (!writing_) write_next();
  }

  // Binary frames are dropped unrecorded; text that is not a JSON object is recorded but gets no
  // reply, even before authentication.
  void handle(bool is_text, const std::string& text) {
    AgentHub& hub = state_.agents();
    if (!is_text) return;
    hub.record_frame(id_, text);
    const auto frame = json_text::parse(text);
    if (!frame || !frame->is_object()) return;
    const Json type = frame->value("type", Json());

    // Before authentication, any object other than an "auth" with an accepted string agent_token
    // gets auth_failed and then a close. reply starts the write, and the close pushed after it
    // goes out once that write completes.
    if (!authenticated_) {
      const Json token = frame->value("agent_token", Json());
      if (type == "auth" && token.is_string() && state_.token_accepted(token.get<std::string>())) {
        authenticated_ = true;
        hub.authenticated(id_, token.get<std::string>());
        log::line("[OvranaDevService] agent " + std::to_string(id_) + " authenticated");
        reply({{"type", "auth_ok"}});
      } else {
        log::line("[OvranaDevService] agent " + std::to_string(id_) + " refused");
        reply({{"type", "auth_failed"}, {"error", "unknown agent token"}});
        outbox_.push_back({Out::close, {}});
      }
      return;
    }
    // After authentication, unknown types are ignored without a reply.
    if (type == "sync_tools") {
      const std::size_t count = hub.synced_tools(id_, frame->value("tools", Json()));
      log::line("[OvranaDevService] agent " + std::to_string(id_) + " synced " + std::to_string(count) + " tools");
    } else if (type == "ping") {
      reply({{"type", "pong"}});
    } else if (type == "tool_result") {
      hub.tool_result(*frame);
    }
  }

  Ws& ws_;
  net::io_context& ioc_;
  ServiceState& state_;
  std::int64_t id_ = 0;
  beast::flat_buffer buffer_;
  std::deque<Out> outbox_;  // only touched on the io_context's thread
  bool writing_ = false;
  bool closed_ = false;
  bool authenticated_ = false;
  std::mutex mutex_;
  bool alive_ = true;
};

}  // namespace

template <class Ws>
void serve_agent_socket(Ws& ws, net::io_context& ioc, const beast::http::request<beast::http::string_body>& upgrade,
                        ServiceState& state) {
  beast::error_code ec;
  // Set on the stream before the handshake so it governs every read of the session.
  ws.read_message_max(kMaxAgentFrame);
  ws.accept(upgrade, ec);
  // A failed handshake returns before the hub ever sees the connection.
  if (ec) return;
  auto session = std::make_shared<AgentSession<Ws>>(ws, ioc, state);
  const std::int64_t id = state.agents().connect(session);
  log::line("[OvranaDevService] agent " + std::to_string(id) + " connected");
  session->start(id);
  // Blocks until no read, write or posted handler is left.
  ioc.run();
  // The hub drops the session first; retire then stops posts into the context that is about to go
  // away.
  state.agents().disconnected(id);
  session->retire();
  log::line("[OvranaDevService] agent " + std::to_string(id) + " disconnected");
}

template void serve_agent_socket<PlainWs>(PlainWs&, net::io_context&,
                                          const beast::http::request<beast::http::string_body>&, ServiceState&);
template void serve_agent_socket<TlsWs>(TlsWs&, net::io_context&, const beast::http::request<beast::http::string_body>&,
                                        ServiceState&);

}  // namespace ovrana::devservice
