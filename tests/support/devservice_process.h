#pragma once
// The reference service as a child process for tests: started with the given
// flags, ready once it printed its listening line, killed by PID at the end.
// Its output lines are kept so a test can wait for one (no polling).
#include "platform/json.h"
#include "test_support.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http.hpp>

#include <signal.h>

#include <chrono>
#include <stdexcept>
#include <string>
#include <vector>

namespace ovrana::testing {

class DevService {
 public:
  // `ca_file`: the certificate the test API calls trust when the service serves TLS.
  explicit DevService(const std::vector<std::string>& flags, std::string ca_file = {})
      : ca_file_(std::move(ca_file)), process_(command_line(flags)) {
    // Generous: a loaded machine starting browsers beside it can hold a sanitized start up for long.
    const std::string ready = process_.line_containing("listening on ", std::chrono::seconds(60));
    if (ready.empty()) throw std::runtime_error("ovrana-devservice did not become ready");
    base_url_ = ready.substr(ready.find("listening on ") + 13);
    port_ = std::stoi(base_url_.substr(base_url_.rfind(':') + 1));
  }

  ~DevService() { stop(); }
  DevService(const DevService&) = delete;
  DevService& operator=(const DevService&) = delete;

  int port() const { return port_; }
  // "http://127.0.0.1:PORT" (https with TLS).
  const std::string& base_url() const { return base_url_; }

  struct Answer {
    int status = 0;
    Json body;  // null when the body is not JSON
    std::string set_cookie;
  };
  // One request to the service's HTTP API; a null `body` sends none (a POST still
  // declares JSON, as the test API asks of every POST).
  Answer call(const std::string& method, const std::string& target, const Json& body = nullptr) const {
    if (body.is_null()) return send(method, target, "", method == "POST" ? "application/json" : "", "");
    return send(method, target, body.dump(), "application/json", "");
  }
  // A login form as a browser sends it; the answer carries the session cookie.
  Answer log_in(const std::string& user) const {
    return send("POST", "/login", "user=" + user, "application/x-www-form-urlencoded", "");
  }
  // A GET with the session of log_in (its "name=value").
  Answer get_with_cookie(const std::string& target, const std::string& cookie) const {
    return send("GET", target, "", "", cookie);
  }

 private:
  Answer send(const std::string& method, const std::string& target, const std::string& body,
              const std::string& content_type, const std::string& cookie) const {
    namespace beast = boost::beast;
    namespace http = beast::http;
    namespace net = boost::asio;
    net::io_context ioc;
    net::ip::tcp::resolver resolver(ioc);
    const auto endpoints = resolver.resolve("127.0.0.1", std::to_string(port_));
    http::request<http::string_body> request{http::string_to_verb(method), target, 11};
    request.set(http::field::host, "127.0.0.1:" + std::to_string(port_));
    if (!content_type.empty()) {
      request.set(http::field::content_type, content_type);
      request.body() = body;
    }
    if (!cookie.empty()) request.set(http::field::cookie, cookie);
    request.prepare_payload();
    http::response<http::string_body> response;
    beast::flat_buffer buffer;
    if (ca_file_.empty()) {
      net::ip::tcp::socket socket(ioc);
      net::connect(socket, endpoints);
      http::write(socket, request);
      http::read(socket, buffer, response);
    } else {
      net::ssl::context context(net::ssl::context::tls_client);
      context.load_verify_file(ca_file_);
      context.set_verify_mode(net::ssl::verify_peer);
      net::ssl::stream<net::ip::tcp::socket> stream(ioc, context);
      net::connect(stream.next_layer(), endpoints);
      stream.handshake(net::ssl::stream_base::client);
      http::write(stream, request);
      http::read(stream, buffer, response);
    }
    const auto parsed = json_text::parse(response.body());
    return {static_cast<int>(response.result_int()), parsed ? *parsed : Json(),
            std::string(response[http::field::set_cookie])};
  }

 public:
  // Kills the service at once (SIGKILL), as a crash or a power cut would.
  void stop() { process_.stop(SIGKILL); }

  // The first line (counting from `skip` matches) containing `text`, waiting up to
  // `limit`; empty when none came.
  std::string wait_for_line(const std::string& text, std::chrono::milliseconds limit, int skip = 0) {
    return process_.line_containing(text, limit, skip);
  }

 private:
  static std::vector<std::string> command_line(const std::vector<std::string>& flags) {
    std::vector<std::string> args{binary("ovrana-devservice").string()};
    args.insert(args.end(), flags.begin(), flags.end());
    return args;
  }

  const std::string ca_file_;
  ChildProcess process_;
  int port_ = 0;
  std::string base_url_;
};

}  // namespace ovrana::testing
