#include "main/headless.h"

#include "core/agent_tunnel.h"
#include "core/app_state.h"
#include "main/startup.h"
#include "platform/daemon_steps.h"
#include "platform/log.h"
#include "server/server.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace ovrana::headless {

void run(config::Config& cfg) {
  // Blocked before any thread starts, so every thread inherits the mask and
  // the signal is taken here by sigwait.
  sigset_t stop_signals;
  sigemptyset(&stop_signals);
  sigaddset(&stop_signals, SIGINT);
  sigaddset(&stop_signals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stop_signals, nullptr);

  const startup::Startup prepared = startup::prepare(cfg);
  // A taken port fails the start like any other: its line is written, the process ends with 1.
  if (!server::start_local_server(startup::builtin_registry())) {
    std::fflush(stdout);
    std::quick_exit(1);
  }
  daemon_steps::start(
      [registry = prepared.registry, token = prepared.agent_token, base_url = runtime::service_address(cfg)] {
        agent_tunnel::detail::agent_tunnel_loop(*registry, token, base_url);
      });
  log::line("[OvranaCode] headless tool node running; stop with Ctrl+C");

  int signal_number = 0;
  sigwait(&stop_signals, &signal_number);
  app_state::STOP_POLL.set();
  log::line(std::string("[OvranaCode] ") + (signal_number == SIGINT ? "SIGINT" : "SIGTERM") + " received, stopping");
  std::fflush(stdout);
  std::quick_exit(0);
}

}  // namespace ovrana::headless
