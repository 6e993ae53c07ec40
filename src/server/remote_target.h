#pragma once
// The remote service's base URL and origin as the settings give them, worked out
// again only after the settings changed: every proxied request needs them.
#include "core/config.h"

#include <cstdint>
#include <limits>
#include <string>

namespace ovrana::server {

class RemoteTarget {
 public:
  struct Value {
    std::string base_url;  // see _remote_base_url()
    std::string origin;    // scheme://host[:port]
  };

  explicit RemoteTarget(const config::Config& cfg) : cfg_(cfg) {}

  // Not safe between threads: one per event loop.
  const Value& current();

 private:
  const config::Config& cfg_;
  std::uint64_t seen_ = std::numeric_limits<std::uint64_t>::max();
  Value value_;
};

}  // namespace ovrana::server
