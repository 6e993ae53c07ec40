#include "server/server.h"

#include "core/app_paths.h"
#include "core/local_port.h"
#include "platform/http_client.h"
#include "platform/log.h"
#include "server/server_routes.h"
#include "server/vendor_assets.h"

#include <httplib.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>

namespace ovrana::server {

namespace {

// Each connection on a thread of its own: a long stream or a long tool run never
// holds up another request. shutdown() waits for the threads still running.
class ThreadPerConnection : public httplib::TaskQueue {
 public:
  void enqueue(std::function<void()> fn) override {
    {
      std::lock_guard lock(mutex_);
      ++running_;
    }
    auto run = [this, fn = std::move(fn)] {
      fn();
      std::lock_guard lock(mutex_);
      --running_;
      finished_.notify_all();
    };
    try {
      std::thread(run).detach();
    } catch (const std::system_error&) {
      // Out of threads: serve this connection on the accepting thread.
      run();
    }
  }

  void shutdown() override {
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable finished_;
  int running_ = 0;
};

}  // namespace

struct LocalServer::Impl {
  ServerContext context;
  http_client::ConnectionPool upstream_pool;
  httplib::Server server;
  // The socket the framework made to listen on, known from its options callback.
  int listen_fd = -1;
};

LocalServer::LocalServer(ServerContext context) : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
  httplib::Server& server = impl_->server;
  server.new_task_queue = [] { return new ThreadPerConnection; };
  // Only SO_REUSEADDR: a second program must not share the port unnoticed.
  server.set_socket_options([impl = impl_.get()](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    impl->listen_fd = sock;
  });
  server.set_keep_alive_max_count(1000);
  // Head and body go out in separate writes; without this the second waits for a delayed ACK.
  server.set_tcp_nodelay(true);
  add_routes(server, impl_->context,
             ProxyOptions{.pool = impl_->context.reuse_upstream_connections ? &impl_->upstream_pool : nullptr,
                          .wait_limit = impl_->context.upstream_wait_limit});
}

LocalServer::~LocalServer() { stop(); }

Status LocalServer::bind(int port) {
  errno = 0;
  if (impl_->server.bind_to_port(LOCAL_HOST, port)) {
    // The framework listens with a backlog of 5: a burst of page connections
    // overflows it and waits out SYN retries of a second and more. Listening
    // again only raises the backlog.
    ::listen(impl_->listen_fd, SOMAXCONN);
    return {};
  }
  return {.ok = false, .error = errno ? std::strerror(errno) : "cannot bind"};
}

void LocalServer::serve() { impl_->server.listen_after_bind(); }

void LocalServer::stop() { impl_->server.stop(); }

const std::vector<std::filesystem::path>& vendor_roots() {
  static const std::vector<std::filesystem::path> roots =
      existing_vendor_roots(app_paths::resource_dir(), app_paths::executable_dir());
  return roots;
}

void start_local_server(std::shared_ptr<const tool_registry::ToolRegistry> registry) {
  static LocalServer* server = new LocalServer(
      ServerContext{.cfg = &config::config(), .registry = std::move(registry), .vendor_roots = vendor_roots()});
  const int port = local_port();
  if (const Status bound = server->bind(port); !bound) {
    log::line("[OvranaServer] cannot listen on " + std::string(LOCAL_HOST) + ":" + std::to_string(port) + ": " +
              bound.error);
    return;
  }
  server->serve();
}

void start_local_server_in_background(std::shared_ptr<const tool_registry::ToolRegistry> registry) {
  std::thread(start_local_server, std::move(registry)).detach();
}

}  // namespace ovrana::server
