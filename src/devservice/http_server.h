#pragma once
// The service's listener on 127.0.0.1: HTTP/1.1 with keep-alive and chunked
// streaming, and the upgrade of /ws/agent to the agent tunnel, all on one port.
// One counted daemon thread per connection.
#include "devservice/router.h"
#include "devservice/service_state.h"
#include "platform/result.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl/context.hpp>

#include <memory>

namespace ovrana::devservice {

class HttpServer {
 public:
  // `tls` null serves plain HTTP, otherwise HTTPS and wss with that context.
  HttpServer(const Router& router, ServiceState& state, std::shared_ptr<boost::asio::ssl::context> tls);

  // Binds 127.0.0.1:port (0 picks a free port) and gives the bound port, or why
  // the port cannot be bound.
  [[nodiscard]] Result<int> listen(int port);
  // Accepts connections for the rest of the process's life.
  [[noreturn]] void run();

 private:
  const Router& router_;
  ServiceState& state_;
  std::shared_ptr<boost::asio::ssl::context> tls_;
  boost::asio::io_context accept_context_;
  boost::asio::ip::tcp::acceptor acceptor_{accept_context_};
};

}  // namespace ovrana::devservice
