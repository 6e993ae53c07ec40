/*
 * Starts one LocalServer inside the test process and gives tests a way to send HTTP requests to
 * it. The constructor makes a Config in a temporary folder and stores the given ovrana_url in it.
 * It then builds the server over that config and the builtin tool modules, binds it and starts it.
 * request() sends one exchange to url(target). header_values() reads the answer's headers.
 */
#pragma once
// A local server on a loopback port of the system's choosing in this process, with its
// own settings folder; stopped and joined when the object goes away.
#include "core/config.h"
#include "platform/ascii_text.h"
#include "platform/http_client.h"
#include "server/server.h"
#include "test_support.h"
#include "tools/builtin_modules.h"

#include <memory>
#include <stdexcept>
#include <string>

namespace ovrana::testing {

class LocalServerEnv {
 public:
  explicit LocalServerEnv(const std::string& ovrana_url, std::vector<std::filesystem::path> vendor_roots = {},
                          std::chrono::milliseconds upstream_wait_limit = server::kProxyTimeout,
                          server::PageLimits page_limits = {})
      : cfg_(std::make_unique<config::Config>(dir_.path())) {
    // A failed setting throws with the config's own error text, before any server exists.
    if (const Status saved = cfg_->set("ovrana_url", ovrana_url); !saved) throw std::runtime_error(saved.error);
    server_ = std::make_unique<server::LocalServer>(server::ServerContext{
        .cfg = cfg_.get(),
        .registry = std::make_shared<const tool_registry::ToolRegistry>(tools::builtin_tool_modules()),
        .vendor_roots = std::move(vendor_roots),
        .upstream_wait_limit = upstream_wait_limit,
        .page_limits = page_limits});
    // Port 0 lets the system pick a free port; the result carries the port actually bound.
    const Result<int> bound = server_->bind(0);
    if (!bound) throw std::runtime_error("the local server cannot listen: " + bound.error);
    port_ = *bound.value;
    server_->start();
  }

  config::Config& cfg() { return *cfg_; }
  int port() const { return port_; }
  std::string url(const std::string& target) const { return "http://127.0.0.1:" + std::to_string(port_) + target; }

  http_client::Response request(const std::string& method, const std::string& target, http_client::Headers headers = {},
                                std::string body = {}) const {
    http_client::Request r;
    r.method = method;
    r.url = url(target);
    r.headers = std::move(headers);
    r.body = std::move(body);
    // Caps the whole exchange at 60 seconds, so a server that never answers fails the request.
    r.total_timeout = std::chrono::seconds(60);
    return http_client::perform(r);
  }

 private:
  // Declared first so it is built before cfg_, which uses its path. Members are destroyed in
  // reverse order: server_ goes first, then cfg_, and the folder last.
  TempDir dir_;
  std::unique_ptr<config::Config> cfg_;
  std::unique_ptr<server::LocalServer> server_;
  int port_ = 0;
};

// Every value of a header name in an answer, in order.
inline std::vector<std::string> header_values(const http_client::Response& r, std::string_view name) {
  std::vector<std::string> values;
  for (const auto& [key, value] : r.headers) {
    // Case-insensitive, so asking for "content-type" also collects "Content-Type" entries.
    if (ascii_text::iequals(key, name)) values.push_back(value);
  }
  return values;
}

}  // namespace ovrana::testing
