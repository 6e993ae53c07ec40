#include "server/remote_target.h"

#include "platform/url.h"
#include "server/proxy_rules.h"

namespace ovrana::server {

const RemoteTarget::Value& RemoteTarget::current() {
  // Read before the settings themselves: a change made meanwhile is seen next time.
  const std::uint64_t changes = cfg_.changes();
  if (changes != seen_) {
    value_.base_url = _remote_base_url(cfg_);
    value_.origin = remote_origin(value_.base_url);
    value_.address.reset();
    if (value_.base_url.find_first_of("?#") == std::string::npos) {
      value_.address = upstream_address(value_.base_url);
      if (value_.address) value_.address->target = url::split(value_.base_url).path;
    }
    seen_ = changes;
  }
  return value_;
}

}  // namespace ovrana::server
