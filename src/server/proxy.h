#pragma once
// The reverse proxy: every request that is not one of the local server's own
// routes goes to the remote service, and its answer comes back adjusted to the
// local origin.
#include "server/loop_log.h"
#include "server/page_link.h"
#include "server/remote_target.h"
#include "server/upstream_pool.h"

#include <boost/asio/thread_pool.hpp>

#include <chrono>
#include <string>

namespace ovrana::server {

// The limit on connecting upstream and on every wait for upstream data.
inline constexpr std::chrono::milliseconds kProxyTimeout{30000};

struct ProxyOptions {
  // Keep upstream connections open across requests (no cookies or other state
  // kept); off: one connection per request.
  bool reuse_upstream_connections = true;
  std::chrono::milliseconds wait_limit = kProxyTimeout;
};

// What the relays of one event loop share; used only on that loop's thread,
// except `workers`, where page rewrites run off the loop.
struct ProxyServices {
  RemoteTarget& remote;
  LoopLog& log;
  ProxyOptions options;
  UpstreamPool& pool;
  boost::asio::thread_pool& workers;
  // Known once the server is bound; Origin and Referer naming it are the pages' own.
  int local_port = 0;
};

namespace detail {
// Relays `request` upstream and the answer to `page`, on the page connection's
// event loop; it never waits there. `path` is the request's percent-decoded path
// without its leading "/" (empty for the root), for choosing how to relay; the
// service gets the path as the page sent it.
void proxy_request(const ProxyServices& services, std::string path, PageRequest request, PageLink page);
}  // namespace detail

}  // namespace ovrana::server
