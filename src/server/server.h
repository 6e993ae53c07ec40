#pragma once
// The loopback HTTP server: shell pages, library copies, the tool endpoint, the
// health check, and the reverse proxy for every other path.
#include "core/config.h"
#include "core/tool_registry.h"
#include "platform/result.h"
#include "server/proxy.h"

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace ovrana::server {

inline constexpr const char* kLocalHost = "127.0.0.1";
// Far above any request of normal work; a bigger body is answered 413 unread.
inline constexpr size_t kMaxRequestBytes = 64u << 20;

// Binds 127.0.0.1:local_port() in the caller, then serves on threads of its own for
// the rest of the process's life, running tools through its own `registry`. A port
// that cannot be bound is logged here and is the failure.
[[nodiscard]] Status start_local_server(std::shared_ptr<const tool_registry::ToolRegistry> registry);

// Trim the text and, unless nothing is left, replace the holder's page with it.
void set_shell_html(std::string_view html);
void set_notes_shell_html(std::string_view html);

// The library folders searched for /oc/vendor/, fixed on first use.
const std::vector<std::filesystem::path>& vendor_roots();

// How long and how many pages may keep the server waiting for a request's head.
struct PageLimits {
  // From the start of the wait (after connecting, or after the previous answer on a
  // kept connection) to the head's last byte.
  std::chrono::milliseconds head_limit{10000};
  // Across the server's event loops. Far above what the app's own pages keep open
  // (a browser keeps six or so per host), and with the streams and upstream
  // connections still well inside the usual 1024 descriptors where the limit
  // cannot be raised.
  size_t max_waiting_heads = 512;
};

// What one server instance serves from; the process-wide server uses config::config(),
// its own registry, the process-wide shell pages and vendor_roots().
struct ServerContext {
  const config::Config* cfg = nullptr;
  std::shared_ptr<const tool_registry::ToolRegistry> registry;
  std::vector<std::filesystem::path> vendor_roots;
  // Keep upstream connections open across proxied requests.
  bool reuse_upstream_connections = true;
  // The proxy's limit on connecting upstream and on every wait for upstream data.
  std::chrono::milliseconds upstream_wait_limit = kProxyTimeout;
  PageLimits page_limits{};
};

// One server on one port, stoppable (tests run several side by side).
class LocalServer {
 public:
  explicit LocalServer(ServerContext context);
  ~LocalServer();
  LocalServer(const LocalServer&) = delete;
  LocalServer& operator=(const LocalServer&) = delete;

  // Binds 127.0.0.1:port, or a free port for 0, and gives the port bound; a failure
  // says why the port cannot be bound.
  [[nodiscard]] Result<int> bind(int port);
  // Serves on the calling thread until stop(); the requests in flight then end with it.
  void serve();
  // Serves on a thread of its own until stop(); the destructor joins it.
  void start();
  // Safe from any thread, also before serve() or start().
  void stop();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace ovrana::server
