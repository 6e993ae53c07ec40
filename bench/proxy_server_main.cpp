// ovrana-bench-proxy UPSTREAM_URL PORT [--no-reuse]: the local server with its
// proxy in front of UPSTREAM_URL, for comparing against another proxy.
#include "core/config.h"
#include "platform/log.h"
#include "server/server.h"
#include "tools/builtin_modules.h"

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

// With fewer than two arguments it prints usage and exits with 2; extra arguments past the third
// are ignored.
int main(int argc, char** argv) {
  if (argc < 3) {
    std::cerr << "usage: ovrana-bench-proxy UPSTREAM_URL PORT [--no-reuse] (settings in $OVRANA_APP_ROOT)\n";
    return 2;
  }
  // A client that closes mid-write must not end the process through SIGPIPE; the write fails
  // instead.
  std::signal(SIGPIPE, SIG_IGN);
  using namespace ovrana;
  config::Config cfg(config::get_app_root());
  // set() also tries to save the whole settings file, so the upstream URL may stay stored in the
  // app root after the run.
  cfg.set("ovrana_url", std::string(argv[1]));
  server::LocalServer local(server::ServerContext{
      .cfg = &cfg,
      .registry = std::make_shared<const tool_registry::ToolRegistry>(tools::builtin_tool_modules()),
      .vendor_roots = {},
      .reuse_upstream_connections = !(argc > 3 && std::string(argv[3]) == "--no-reuse")});
  // std::atoi reads non-numeric text as 0, which is what bind then receives.
  if (const auto bound = local.bind(std::atoi(argv[2])); !bound) {
    std::cerr << "cannot listen: " << bound.error << "\n";
    return 1;
  }
  log::line("ovrana-bench-proxy listening on 127.0.0.1:" + std::string(argv[2]));
  // Blocks; the return below runs only once serve returns.
  local.serve();
  return 0;
}
