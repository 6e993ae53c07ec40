/*
 * Serves HTTP/1.1 for the router on 127.0.0.1. listen binds the acceptor, then run accepts
 * connections forever and hands each one, with its own io_context, to serve_connection.
 * serve_connection performs the TLS handshake when a context was given. serve_http then reads
 * requests one after another from the stream under the websocket wrapper, routes each to its
 * handler, and lets a ConnectionResponse write the answer. A connection takes further requests
 * only while its last answer finished cleanly with keep-alive, and an upgrade to /ws/agent hands
 * the whole connection to the agent socket.
 */
#include "devservice/http_server.h"

#include "devservice/agent_socket.h"
#include "devservice/streams.h"
#include "platform/daemon_steps.h"
#include "platform/log.h"
#include "platform/url.h"

#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <exception>
#include <memory>
#include <type_traits>

namespace ovrana::devservice {

namespace beast = boost::beast;
namespace http = beast::http;
namespace net = boost::asio;
namespace ssl = net::ssl;
using tcp = net::ip::tcp;

namespace {

// A body over 16 MiB stops the read with body_limit, which serve_http answers with 413 before
// closing the connection.
constexpr std::uint64_t kMaxRequestBody = 16 * 1024 * 1024;

// Answers one request on the connection's stream, at once or as chunks.
template <class Stream>
class ConnectionResponse : public Response {
 public:
  ConnectionResponse(Stream& stream, unsigned version, bool keep_alive)
      : stream_(stream), version_(version), keep_alive_(keep_alive) {}

  // Writes the whole response at once, with Beast adding Content-Length from the body. It acts
  // only while nothing was answered, so a second send, or a send after begin_stream, is dropped. A
  // write error marks the connection broken, so it is not reused.
  void send(int status, const Headers& headers, std::string_view body) override {
    if (state_ != State::fresh) return;
    state_ = State::done;
    http::response<http::string_body> res{static_cast<http::status>(status), version_};
    for (const auto& [name, value] : headers) res.insert(name, value);
    res.keep_alive(keep_alive_);
    res.body() = std::string(body);
    res.prepare_payload();
    beast::error_code ec;
    http::write(stream_, res, ec);
    if (ec) broken_ = true;
  }

  // Writes only the status line and headers, with chunked transfer encoding; write and end send
  // the body. Returns false if an answer was already started or the header write failed.
  bool begin_stream(int status, const Headers& headers) override {
    if (state_ != State::fresh) return false;
    state_ = State::streaming;
    http::response<http::empty_body> res{static_cast<http::status>(status), version_};
    for (const auto& [name, value] : headers) res.insert(name, value);
    res.keep_alive(keep_alive_);
    res.chunked(true);
    http::response_serializer<http::empty_body> serializer{res};
    beast::error_code ec;
    http::write_header(stream_, serializer, ec);
    if (ec) broken_ = true;
    return !broken_;
  }

  bool write(std::string_view chunk) override {
    if (state_ != State::streaming || broken_) return false;
    // In chunked encoding a zero-size chunk marks the end of the body, so empty text is not
    // written and counts as success.
    if (chunk.empty()) return true;
    beast::error_code ec;
    net::write(stream_, http::make_chunk(net::buffer(chunk.data(), chunk.size())), ec);
    if (ec) broken_ = true;
    return !broken_;
  }

  // After a failed write the closing chunk is not attempted. The state still becomes done, but
  // broken_ keeps the connection from being reused.
  void end() override {
    if (state_ != State::streaming) return;
    state_ = State::done;
    if (broken_) return;
    beast::error_code ec;
    net::write(stream_, http::make_chunk_last(), ec);
    if (ec) broken_ = true;
  }

  bool answered() const { return state_ != State::fresh; }
  // Whether the connection can serve another request.
  bool reusable() const { return keep_alive_ && state_ == State::done && !broken_; }

 private:
  enum class State { fresh, streaming, done };
  Stream& stream_;
  const unsigned version_;
  const bool keep_alive_;
  State state_ = State::fresh;
  bool broken_ = false;
};

// Splits the target at the first '?': "/dev/frames?agent=a%20b" gives path "/dev/frames" and a
// form-decoded query. A target without '?' is taken whole as the path, since substr runs up to
// npos, and the query stays empty.
Request to_request(const http::request<http::string_body>& message) {
  Request request;
  request.method = std::string(message.method_string());
  request.target = std::string(message.target());
  const auto question = request.target.find('?');
  request.path = request.target.substr(0, question);
  if (question != std::string::npos) request.query = url::form_decode(request.target.substr(question + 1));
  for (const auto& field : message) request.headers.emplace_back(field.name_string(), field.value());
  request.body = message.body();
  return request;
}

// The flat buffer lives across iterations, so bytes read past one request are kept for the next.
// Each request needs a fresh parser because a parser reads a single message.
template <class Ws>
void serve_http(Ws& ws, net::io_context& ioc, const Router& router, ServiceState& state) {
  auto& stream = ws.next_layer();
  beast::flat_buffer buffer;
  for (;;) {
    http::request_parser<http::string_body> parser;
    parser.body_limit(kMaxRequestBody);
    beast::error_code ec;
    http::read(stream, buffer, parser, ec);
    if (ec == http::error::body_limit) {
      // The rest of the oversized body is still unread, so the 413 goes out without keep-alive and
      // the connection is dropped.
      ConnectionResponse<decltype(stream)>(stream, 11, false).send_json(413, {{"error", "request body too large"}});
      return;
    }
    if (ec) return;
    http::request<http::string_body> message = parser.release();
    Request request = to_request(message);
    // Read from the TCP socket under any TLS layer; if the lookup fails, the default endpoint
    // makes the port 0.
    request.local_port = beast::get_lowest_layer(stream).local_endpoint(ec).port();
    request.tls = std::is_same_v<Ws, TlsWs>;
    if (state.log_requests()) log::line("[OvranaDevService] request " + request.method + " " + request.path);

    if (beast::websocket::is_upgrade(message)) {
      // The agent socket takes the connection over and the request loop ends. Any other upgrade
      // path gets a 404 and the connection closes.
      if (request.path == "/ws/agent") return serve_agent_socket(ws, ioc, message, state);
      ConnectionResponse<decltype(stream)>(stream, message.version(), false)
          .send_json(404, {{"error", "no such socket"}});
      return;
    }

    ConnectionResponse<decltype(stream)> response(stream, message.version(), message.keep_alive());
    const RouteMatch route = router.find(request.method, request.path);
    // An exception thrown before any answer becomes a 500 carrying its message. Once the stream
    // headers are out no status can follow, so the connection is left to close.
    try {
      if (route.handler)
        (*route.handler)(request, response);
      else
        response.send_json(route.path_known ? 405 : 404,
                           {{"error", route.path_known ? "method not allowed" : "not found"}});
    } catch (const std::exception& failure) {
      log::line(std::string("[OvranaDevService] handler failed: ") + failure.what());
      if (!response.answered())
        response.send_json(500, {{"error", failure.what()}});
      else
        return;  // mid-stream: the client sees the connection end
    }
    // Covers handlers that return without answering. A handler that began a stream but never
    // called end counts as answered, stays streaming, and so is not reusable.
    if (!response.answered()) response.send_json(500, {{"error", "handler gave no answer"}});
    if (!response.reusable()) return;
  }
}

void serve_connection(net::io_context& ioc, tcp::socket socket, const Router& router, ServiceState& state,
                      const std::shared_ptr<ssl::context>& tls) {
  if (!tls) {
    PlainWs ws(std::move(socket));
    serve_http(ws, ioc, router, state);
    return;
  }
  TlsWs ws(std::move(socket), *tls);
  beast::error_code ec;
  ws.next_layer().handshake(ssl::stream_base::server, ec);
  if (ec) return;
  serve_http(ws, ioc, router, state);
}

}  // namespace

HttpServer::HttpServer(const Router& router, ServiceState& state, std::shared_ptr<ssl::context> tls)
    : router_(router), state_(state), tls_(std::move(tls)) {}

// Each failed call reads ec through its reference, so the message names the step that just failed
// and its error. The port is read back from the bound socket, so a request for 0 yields the port
// the system chose.
Result<int> HttpServer::listen(int port) {
  const tcp::endpoint endpoint(net::ip::make_address_v4("127.0.0.1"), static_cast<unsigned short>(port));
  beast::error_code ec;
  const auto failed = [&ec](const char* step) { return Result<int>{.error = std::string(step) + ": " + ec.message()}; };
  if (acceptor_.open(endpoint.protocol(), ec)) return failed("open");
  // A restarted service takes its old port back at once.
  if (acceptor_.set_option(net::socket_base::reuse_address(true), ec)) return failed("set_option");
  if (acceptor_.bind(endpoint, ec)) return failed("bind");
  if (acceptor_.listen(net::socket_base::max_listen_connections, ec)) return failed("listen");
  const tcp::endpoint bound = acceptor_.local_endpoint(ec);
  if (ec) return failed("local_endpoint");
  return {.value = bound.port()};
}

void HttpServer::run() {
  // A connection's own loop, and its socket, which goes first.
  struct Connection {
    net::io_context ioc{1};
    tcp::socket socket{ioc};
  };
  for (;;) {
    // Each accepted connection gets its own Connection. The started task holds it by shared_ptr,
    // so its io_context and socket outlive this loop iteration.
    auto connection = std::make_shared<Connection>();
    beast::error_code ec;
    acceptor_.accept(connection->socket, ec);
    if (ec) continue;
    daemon_steps::start([connection, this] {
      try {
        serve_connection(connection->ioc, std::move(connection->socket), router_, state_, tls_);
      } catch (const std::exception& failure) {
        log::line(std::string("[OvranaDevService] connection failed: ") + failure.what());
      }
    });
  }
}

}  // namespace ovrana::devservice
