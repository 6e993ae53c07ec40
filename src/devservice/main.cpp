// ovrana-devservice: the reference implementation of the remote service's side,
// for tests, benchmarks and the demo. Listens on 127.0.0.1 only.
#include "devservice/chat_app.h"
#include "devservice/dev_routes.h"
#include "devservice/http_server.h"
#include "platform/log.h"

#include <sys/prctl.h>
#include <boost/asio/ssl/context.hpp>

#include <csignal>
#include <cstdio>
#include <exception>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace ovrana;
using namespace ovrana::devservice;

// Defaults: a free port, no tokens, closed auth, plain HTTP and no request log.
struct Options {
  int port = 0;
  std::vector<std::string> agent_tokens;
  bool open_auth = false;
  std::string tls_cert;
  std::string tls_key;
  std::string demo_user;
  bool log_requests = false;
};

constexpr const char* kUsage =
    "usage: ovrana-devservice [--port N] [--agent-token TOKEN]... [--open-auth]\n"
    "                         [--tls-cert FILE --tls-key FILE] [--demo-user NAME] [--log-requests]\n"
    "  --port 0 (the default) picks a free port; the ready line names it.\n"
    "  --demo-user fills in the login form with NAME and sends it, as a browser's saved login would.\n"
    "  --log-requests prints a line with the method and path of each request.\n";

// Returns nullopt for an unknown flag, a flag that needs a value but comes last, a bad port, or
// only one of --tls-cert and --tls-key; main answers that with the usage text and exit code 2. A
// repeated flag overwrites the earlier one, except --agent-token, which adds each token.
std::optional<Options> parse_options(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string flag = argv[i];
    const bool has_value = i + 1 < argc;
    if (flag == "--open-auth") {
      options.open_auth = true;
    } else if (flag == "--log-requests") {
      options.log_requests = true;
    } else if (flag == "--port" && has_value) {
      try {
        std::size_t used = 0;
        options.port = std::stoi(argv[++i], &used);
        // stoi stops at the first non-digit, so the unconsumed position catches trailing text. For
        // "80x", used is 2 and argv[i][2] is 'x', so the value is rejected, as is anything outside
        // 0 to 65535.
        if (argv[i][used] != '\0' || options.port < 0 || options.port > 65535) return std::nullopt;
      } catch (const std::exception&) {
        return std::nullopt;
      }
    } else if (flag == "--agent-token" && has_value) {
      options.agent_tokens.emplace_back(argv[++i]);
    } else if (flag == "--tls-cert" && has_value) {
      options.tls_cert = argv[++i];
    } else if (flag == "--tls-key" && has_value) {
      options.tls_key = argv[++i];
    } else if (flag == "--demo-user" && has_value) {
      options.demo_user = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (options.tls_cert.empty() != options.tls_key.empty()) return std::nullopt;
  return options;
}

// A null result means plain HTTP. SSLv2, SSLv3, TLS 1.0 and TLS 1.1 are switched off, leaving TLS
// 1.2 and later. A certificate or key file that fails to load throws, and main reports that with
// exit code 1.
std::shared_ptr<boost::asio::ssl::context> tls_context(const Options& options) {
  if (options.tls_cert.empty()) return nullptr;
  namespace ssl = boost::asio::ssl;
  auto context = std::make_shared<ssl::context>(ssl::context::tls_server);
  context->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                       ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1);
  context->use_certificate_chain_file(options.tls_cert);
  context->use_private_key_file(options.tls_key, ssl::context::pem);
  return context;
}

}  // namespace

int main(int argc, char** argv) {
  // A client that goes away mid-answer must not end the service.
  std::signal(SIGPIPE, SIG_IGN);
  // A test peer ends with whoever started it, even when that one crashed.
  ::prctl(PR_SET_PDEATHSIG, SIGTERM);
  const auto options = parse_options(argc, argv);
  if (!options) {
    std::cerr << kUsage;
    return 2;
  }
  try {
    // Everything is set up before the server starts, because the router is only read after this
    // point.
    ServiceState state(options->open_auth);
    state.set_demo_user(options->demo_user);
    state.set_log_requests(options->log_requests);
    for (const auto& token : options->agent_tokens) state.accept_token(token);
    Router router;
    add_dev_routes(router, state);
    add_chat_app_routes(router, state);

    HttpServer server(router, state, tls_context(*options));
    const Result<int> port = server.listen(options->port);
    if (!port) {
      std::cerr << "ovrana-devservice: " << port.error << "\n";
      return 1;
    }
    const std::string scheme = options->tls_cert.empty() ? "http" : "https";
    // The ready line names the bound port, so with --port 0 it carries the port that was actually
    // picked.
    log::line("[OvranaDevService] listening on " + scheme + "://127.0.0.1:" + std::to_string(*port.value));
    // run never returns, so main ends only through an exception or a signal.
    server.run();
  } catch (const std::exception& failure) {
    std::cerr << "ovrana-devservice: " << failure.what() << "\n";
    return 1;
  }
}
