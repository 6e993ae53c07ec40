#pragma once
// The remote service's base URL and origin as the settings give them, worked out
// again only after the settings changed: every proxied request needs them.
#include "core/config.h"
#include "server/upstream_connection.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>

namespace ovrana::server {

class RemoteTarget {
 public:
  struct Value {
    std::string base_url;  // see detail::remote_base_url()
    std::string origin;    // scheme://host[:port]
    // Where requests go, the target holding the base URL's path for a request's
    // path to follow; none for a base URL that is not http or https, or one with a
    // query or fragment, which a request's URL must be worked out whole for.
    std::optional<UpstreamAddress> address;
  };

  explicit RemoteTarget(const config::Config& cfg) : cfg_(cfg) {}

  // Not safe between threads: one per event loop. A request keeps the value it
  // started with while the settings change under it.
  const std::shared_ptr<const Value>& current();

 private:
  const config::Config& cfg_;
  std::uint64_t seen_ = std::numeric_limits<std::uint64_t>::max();
  std::shared_ptr<const Value> value_;
};

}  // namespace ovrana::server
