/*
 * Implements the WebSocket client on Boost.Beast over an Asio io_context run in the calling
 * thread, turning each asynchronous step into a blocking call with a deadline. Impl owns the
 * resolver and one plain or TLS stream, picked by the scheme in connect; with_stream dispatches to
 * whichever exists. Each step starts an operation whose handler sets a flag, then runs the context
 * until the flag is set or the deadline passes. connect must succeed before send_text and receive,
 * which check usable; receive keeps one read alive across calls.
 */
#include "platform/websocket.h"

#include "platform/url.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/websocket.hpp>
#include <boost/beast/websocket/ssl.hpp>

#include <openssl/ssl.h>

namespace ovrana::websocket {

namespace beast = boost::beast;
namespace net = boost::asio;
namespace ssl = net::ssl;
namespace ws = beast::websocket;
using tcp = net::ip::tcp;
using Clock = std::chrono::steady_clock;

struct Client::Impl {
  // Concurrency hint 1: only the thread calling the client's methods runs this context.
  net::io_context ioc{1};
  tcp::resolver resolver{ioc};
  std::unique_ptr<ssl::context> tls_context;
  std::unique_ptr<ws::stream<tcp::socket>> plain;
  std::unique_ptr<ws::stream<ssl::stream<tcp::socket>>> tls;
  // Set only after every handshake in connect succeeded; cleared by drop and by any send or read
  // error.
  bool usable = false;

  // The one read that may stay under way across receive() calls.
  beast::flat_buffer buffer;
  // Stays true through timed-out receive() calls while the read is still in flight; read_finished
  // is set by that read's handler.
  bool read_started = false;
  bool read_finished = false;
  beast::error_code read_error;

  template <class F>
  void with_stream(F&& f) {
    if (plain)
      f(*plain);
    else if (tls)
      f(*tls);
  }

  // Runs the io_context until `done` is true; false when the deadline came first.
  bool run_until(const bool& done, Clock::time_point deadline) {
    while (!done) {
      const auto now = Clock::now();
      if (now >= deadline) return false;
      // A context that ran out of work reports stopped and runs nothing until restarted.
      if (ioc.stopped()) ioc.restart();
      // Waits at most the time left, so the deadline is checked again after each handler.
      ioc.run_one_for(deadline - now);
    }
    return true;
  }

  // run_until for an operation whose handler writes to the caller's locals: on the
  // deadline the connection is dropped at once, so that handler runs (aborted)
  // while those locals still exist.
  bool run_or_drop(const bool& done, Clock::time_point deadline) {
    if (run_until(done, deadline)) return true;
    drop();
    return false;
  }

  // Drops the connection and lets every operation under way finish as aborted.
  void drop() {
    usable = false;
    beast::error_code ignored;
    resolver.cancel();
    with_stream([&](auto& stream) { beast::get_lowest_layer(stream).close(ignored); });
    ioc.restart();
    // Closing the TCP socket makes every pending read, write and handshake complete with an error;
    // run() then executes those handlers now, so none fires later.
    ioc.run();
  }

  void start_read() {
    read_started = true;
    read_finished = false;
    with_stream([&](auto& stream) {
      // The handler captures only this, so it may outlive the receive() call that started it.
      stream.async_read(buffer, [this](beast::error_code ec, std::size_t) {
        read_error = ec;
        read_finished = true;
      });
    });
  }

  template <class Stream>
  std::string handshake(Stream& stream, const std::string& host_header, const std::string& target,
                        Clock::time_point deadline) {
    // A larger message fails the read, which receive reports as an error.
    stream.read_message_max(MAX_MESSAGE_BYTES);
    stream.set_option(ws::stream_base::decorator(
        [](ws::request_type& request) { request.set(beast::http::field::user_agent, "OvranaCode"); }));
    bool done = false;
    beast::error_code ec;
    stream.async_handshake(host_header, target, [&](beast::error_code e) {
      ec = e;
      done = true;
    });
    if (!run_or_drop(done, deadline)) return "timed out";
    if (ec) return "WebSocket handshake: " + ec.message();
    return {};
  }
};

Client::Client() : impl_(std::make_unique<Impl>()) {}

// Dropping runs any pending handlers, which refer to Impl, before Impl is freed.
Client::~Client() { impl_->drop(); }

Status Client::connect(const std::string& address, std::chrono::milliseconds limit) {
  Impl& state = *impl_;
  // A stream exists after any attempt that got past name resolution, even a failed one, so such a
  // client cannot connect again.
  if (state.plain || state.tls) return Status::failure("already connected once");
  const auto deadline = Clock::now() + limit;
  const url::Parts parts = url::split(address);
  const bool secure = parts.scheme == "wss";
  if (!secure && parts.scheme != "ws") return Status::failure("unsupported scheme: " + parts.scheme);
  const std::string host = url::host_of_netloc(parts.netloc);
  if (host.empty()) return Status::failure("no host in " + address);
  const auto at = parts.netloc.rfind('@');
  // The Host header keeps the port as written but not the user info: netloc "u@h:9" sends "h:9".
  const std::string host_header = at == std::string::npos ? parts.netloc : parts.netloc.substr(at + 1);
  const int written_port = url::port(address);
  const std::string port = written_port >= 0 ? std::to_string(written_port) : (secure ? "443" : "80");
  std::string target = parts.path.empty() ? "/" : parts.path;
  if (parts.has_query) target += "?" + parts.query;

  // Resolve.
  bool resolved = false;
  beast::error_code ec;
  tcp::resolver::results_type endpoints;
  state.resolver.async_resolve(host, port, [&](beast::error_code e, tcp::resolver::results_type results) {
    ec = e;
    endpoints = std::move(results);
    resolved = true;
  });
  if (!state.run_or_drop(resolved, deadline)) return Status::failure("timed out");
  if (ec) return Status::failure("resolve " + host + ": " + ec.message());

  if (secure) {
    state.tls_context = std::make_unique<ssl::context>(ssl::context::tls_client);
    // The system CA store is loaded, and verify_peer makes the TLS handshake fail on an unverified
    // certificate.
    state.tls_context->set_default_verify_paths();
    state.tls_context->set_verify_mode(ssl::verify_peer);
    state.tls = std::make_unique<ws::stream<ssl::stream<tcp::socket>>>(state.ioc, *state.tls_context);
  } else {
    state.plain = std::make_unique<ws::stream<tcp::socket>>(state.ioc);
  }

  // Connect, then (for wss) the TLS handshake, then the WebSocket handshake.
  std::string failure;
  state.with_stream([&](auto& stream) {
    bool connected = false;
    net::async_connect(beast::get_lowest_layer(stream), endpoints, [&](beast::error_code e, const tcp::endpoint&) {
      ec = e;
      connected = true;
    });
    if (!state.run_or_drop(connected, deadline)) {
      failure = "timed out";
      return;
    }
    if (ec) {
      failure = "connect " + host_header + ": " + ec.message();
      return;
    }
    // Only the TLS form of this generic lambda compiles this block.
    if constexpr (std::is_same_v<std::decay_t<decltype(stream)>, ws::stream<ssl::stream<tcp::socket>>>) {
      auto& tls_stream = stream.next_layer();
      // The server name is sent before the handshake, and host_name_verification then requires the
      // certificate to name the same host.
      if (!SSL_set_tlsext_host_name(tls_stream.native_handle(), host.c_str())) {
        failure = "TLS: cannot set the server name";
        return;
      }
      tls_stream.set_verify_callback(ssl::host_name_verification(host));
      bool shaken = false;
      tls_stream.async_handshake(ssl::stream_base::client, [&](beast::error_code e) {
        ec = e;
        shaken = true;
      });
      if (!state.run_or_drop(shaken, deadline)) {
        failure = "timed out";
        return;
      }
      if (ec) {
        failure = "TLS handshake: " + ec.message();
        return;
      }
    }
    failure = state.handshake(stream, host_header, target, deadline);
  });
  if (!failure.empty()) {
    // drop also closes the socket after a connect, TLS or WebSocket failure that did not time out.
    state.drop();
    return Status::failure(failure);
  }
  state.usable = true;
  return {};
}

Status Client::send_text(std::string_view text, std::chrono::milliseconds limit) {
  Impl& state = *impl_;
  if (!state.usable) return Status::failure("not connected");
  bool done = false;
  beast::error_code ec;
  state.with_stream([&](auto& stream) {
    stream.text(true);
    // The buffer points at the caller's text without a copy; the call returns only after the
    // write's handler has run, normally or through run_or_drop's drop.
    stream.async_write(net::buffer(text.data(), text.size()), [&](beast::error_code e, std::size_t) {
      ec = e;
      done = true;
    });
  });
  if (!state.run_or_drop(done, Clock::now() + limit)) return Status::failure("send timed out");
  if (ec) {
    // A write error leaves the link unusable; a timeout has already dropped it.
    state.usable = false;
    return Status::failure(ec.message());
  }
  return {};
}

Received Client::receive(std::chrono::milliseconds limit) {
  Impl& state = *impl_;
  if (!state.usable) return {ReceiveStatus::error, {}, "not connected"};
  // A read left under way by a timed-out call is waited on again instead of a second one being
  // started.
  if (!state.read_started) state.start_read();
  // Unlike send_text, a timeout here neither drops the link nor abandons the read.
  if (!state.run_until(state.read_finished, Clock::now() + limit)) return {ReceiveStatus::timed_out, {}, {}};
  state.read_started = false;
  const beast::error_code ec = state.read_error;
  // A closing frame, end of stream or a TLS stream cut short all count as the peer closing.
  if (ec == ws::error::closed || ec == net::error::eof || ec == net::ssl::error::stream_truncated) {
    state.usable = false;
    return {ReceiveStatus::closed, {}, ec.message()};
  }
  if (ec) {
    state.usable = false;
    return {ReceiveStatus::error, {}, ec.message()};
  }
  bool text = true;
  state.with_stream([&](auto& stream) { text = stream.got_text(); });
  std::string message = beast::buffers_to_string(state.buffer.data());
  // Emptying the buffer before the next read starts keeps messages from running together.
  state.buffer.consume(state.buffer.size());
  if (!text) {
    state.usable = false;
    return {ReceiveStatus::error, {}, "binary frame received"};
  }
  return {ReceiveStatus::message, std::move(message), {}};
}

void Client::close(std::chrono::milliseconds limit) {
  Impl& state = *impl_;
  if (state.usable) {
    bool done = false;
    state.with_stream(
        [&](auto& stream) { stream.async_close(ws::close_code::normal, [&](beast::error_code) { done = true; }); });
    // The close handshake's outcome is ignored; drop below runs in every case.
    state.run_or_drop(done, Clock::now() + limit);
  }
  state.drop();
}

}  // namespace ovrana::websocket
