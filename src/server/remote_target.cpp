#include "server/remote_target.h"

#include "server/proxy_rules.h"

namespace ovrana::server {

const RemoteTarget::Value& RemoteTarget::current() {
  // Read before the settings themselves: a change made meanwhile is seen next time.
  const std::uint64_t changes = cfg_.changes();
  if (changes != seen_) {
    value_.base_url = _remote_base_url(cfg_);
    value_.origin = remote_origin(value_.base_url);
    seen_ = changes;
  }
  return value_;
}

}  // namespace ovrana::server
