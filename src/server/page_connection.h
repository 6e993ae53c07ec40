#pragma once
// One connection from a page: its requests read, routed and answered in turn,
// all on the event loop that owns the socket; nothing here waits on that loop.
#include "server/proxy.h"
#include "server/server.h"
#include "server/waiting_heads.h"

#include <boost/asio/thread_pool.hpp>

namespace ovrana::server {

// What the connections of one event loop share.
struct LoopServices {
  const ServerContext& context;
  const ProxyServices& proxy;
  boost::asio::thread_pool& workers;
  // This loop's share of the cap on connections waiting for a head.
  WaitingHeads& waiting_heads;
  int local_port;
};

// Serves the connection until it closes; call on the socket's own event loop.
void serve_page_connection(LimitedStream::socket_type socket, const LoopServices& services);

}  // namespace ovrana::server
