#include "server/server.h"

#include "core/app_paths.h"
#include "core/local_port.h"
#include "platform/log.h"
#include "platform/open_file_limit.h"
#include "platform/unique_fd.h"
#include "server/page_connection.h"
#include "server/upstream_pool.h"
#include "server/vendor_assets.h"

#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <atomic>
#include <optional>
#include <thread>

namespace ovrana::server {

namespace {

namespace net = boost::asio;
using tcp = net::ip::tcp;

// Tool runs, file reads and page rewrites at once; more wait for a free worker,
// while the event loops go on serving everything else.
constexpr size_t kWorkerThreads = 16;
// After a failed accept (out of descriptors, say) the next one waits this long.
constexpr std::chrono::milliseconds kAcceptRetry{50};

size_t loop_count() { return std::clamp<size_t>(std::thread::hardware_concurrency(), 1, 4); }

// One event loop on one thread, with its own upstream pool: nothing of it is
// touched from another thread, so nothing needs a lock.
struct Loop {
  Loop(const ServerContext& context, net::thread_pool& workers)
      : waiting_heads((context.page_limits.max_waiting_heads + loop_count() - 1) / loop_count()),
        remote(*context.cfg),
        log(ioc),
        proxy{.remote = remote,
              .log = log,
              .options = {.reuse_upstream_connections = context.reuse_upstream_connections,
                          .wait_limit = context.upstream_wait_limit},
              .pool = pool,
              .workers = workers},
        // The port is known once bound.
        services{
            .context = context, .proxy = proxy, .workers = workers, .waiting_heads = waiting_heads, .local_port = 0} {}

  // Runs until stopped; a failure escaping a handler is logged and the loop goes on.
  void run() {
    for (;;) {
      try {
        ioc.run();
        log.flush();
        return;
      } catch (const std::exception& e) {
        log::line(std::string("[OvranaServer] request failed: ") + e.what());
      }
    }
  }

  // Its sockets are used from its own thread alone (see hand_over), so they need no
  // locks; handlers are still posted to it from other threads.
  // Outlives the context: connections still held by its handlers leave it as they go.
  WaitingHeads waiting_heads;
  net::io_context ioc{BOOST_ASIO_CONCURRENCY_HINT_UNSAFE_IO};
  net::executor_work_guard<net::io_context::executor_type> busy = net::make_work_guard(ioc);
  UpstreamPool pool;
  RemoteTarget remote;
  LoopLog log;
  ProxyServices proxy;
  LoopServices services;
};

}  // namespace

struct LocalServer::Impl {
  ServerContext context;
  net::thread_pool workers{kWorkerThreads};
  std::vector<std::unique_ptr<Loop>> loops;
  // Lives on the first loop.
  std::optional<tcp::acceptor> acceptor;
  std::optional<net::steady_timer> retry;
  size_t next_loop = 0;
  std::atomic<bool> stopped{false};
  // Runs serve() for start().
  std::thread serving;

  void accept() {
    // Taken up by the acceptor's own loop first; see hand_over.
    acceptor->async_accept(loops.front()->ioc,
                           [this](const boost::system::error_code& ec, LimitedStream::socket_type socket) {
                             if (ec == net::error::operation_aborted || !acceptor->is_open()) return;
                             if (ec) {
                               retry->expires_after(kAcceptRetry);
                               retry->async_wait([this](const boost::system::error_code& e) {
                                 if (!e) accept();
                               });
                               return;
                             }
                             hand_over(std::move(socket));
                             accept();
                           });
  }

  // A loop's sockets are only ever touched from its own thread (they go without
  // locks), so an accepted one leaves the accepting loop as a bare descriptor and
  // is taken up by its new loop there.
  void hand_over(LimitedStream::socket_type accepted) {
    Loop& target = *loops[next_loop++ % loops.size()];
    boost::system::error_code ec;
    // Closed if it never reaches its loop.
    UniqueFd descriptor(accepted.release(ec));
    if (ec) return;
    net::post(target.ioc, [&target, descriptor = std::move(descriptor)]() mutable {
      LimitedStream::socket_type socket(target.ioc);
      boost::system::error_code e;
      socket.assign(tcp::v4(), descriptor.get(), e);
      if (e) return;
      descriptor.release();
      serve_page_connection(std::move(socket), target.services);
    });
  }
};

LocalServer::LocalServer(ServerContext context) : impl_(std::make_unique<Impl>()) {
  impl_->context = std::move(context);
}

LocalServer::~LocalServer() {
  stop();
  if (impl_->serving.joinable()) impl_->serving.join();
  // No worker may post back to a loop that is gone.
  impl_->workers.stop();
  impl_->workers.join();
}

Result<int> LocalServer::bind(int port) {
  Impl& impl = *impl_;
  impl.acceptor.reset();
  impl.loops.clear();
  for (size_t i = 0; i < loop_count(); ++i) impl.loops.push_back(std::make_unique<Loop>(impl.context, impl.workers));
  tcp::acceptor acceptor(impl.loops.front()->ioc);
  boost::system::error_code ec;
  acceptor.open(tcp::v4(), ec);
  // Only SO_REUSEADDR: a second program must not share the port unnoticed.
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind(tcp::endpoint(net::ip::make_address_v4(kLocalHost), static_cast<unsigned short>(port)), ec);
  // A burst of page connections must not overflow the queue and wait out SYN retries.
  if (!ec) acceptor.listen(net::socket_base::max_listen_connections, ec);
  const tcp::endpoint bound = ec ? tcp::endpoint() : acceptor.local_endpoint(ec);
  if (ec) return {.error = ec.message()};
  for (auto& loop : impl.loops) {
    loop->services.local_port = bound.port();
    loop->proxy.local_port = bound.port();
  }
  impl.acceptor.emplace(std::move(acceptor));
  impl.retry.emplace(impl.loops.front()->ioc);
  return {.value = bound.port()};
}

void LocalServer::serve() {
  Impl& impl = *impl_;
  if (!impl.acceptor || impl.stopped) return;
  impl.accept();
  std::vector<std::thread> others;
  for (size_t i = 1; i < impl.loops.size(); ++i) others.emplace_back([loop = impl.loops[i].get()] { loop->run(); });
  impl.loops.front()->run();
  for (auto& thread : others) thread.join();
}

void LocalServer::start() {
  impl_->serving = std::thread([this] { serve(); });
}

void LocalServer::stop() {
  impl_->stopped = true;
  for (auto& loop : impl_->loops) loop->ioc.stop();
}

const std::vector<std::filesystem::path>& vendor_roots() {
  static const std::vector<std::filesystem::path> roots =
      existing_vendor_roots(app_paths::resource_dir(), app_paths::executable_dir());
  return roots;
}

Status start_local_server(std::shared_ptr<const tool_registry::ToolRegistry> registry) {
  // A flood of connections must run into the server's own cap, not the descriptor limit.
  if (const auto raised = open_file_limit::raise_to_hard(); !raised) {
    log::line("[OvranaServer] open file limit " + raised.error);
  }
  auto server = std::make_unique<LocalServer>(
      ServerContext{.cfg = &config::config(), .registry = std::move(registry), .vendor_roots = vendor_roots()});
  const int port = local_port();
  if (const Result<int> bound = server->bind(port); !bound) {
    log::line("[OvranaServer] cannot listen on " + std::string(kLocalHost) + ":" + std::to_string(port) + ": " +
              bound.error);
    return {.ok = false, .error = bound.error};
  }
  // Never destroyed: it serves until the process ends, which does not wait for it.
  server.release()->start();
  return {};
}

}  // namespace ovrana::server
