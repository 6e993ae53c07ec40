#include "server/remote_target.h"

#include "platform/url.h"
#include "server/proxy_rules.h"

namespace ovrana::server {

const std::shared_ptr<const RemoteTarget::Value>& RemoteTarget::current() {
  // Read before the settings themselves: a change made meanwhile is seen next time.
  const std::uint64_t changes = cfg_.changes();
  if (changes != seen_) {
    auto value = std::make_shared<Value>();
    value->base_url = detail::remote_base_url(cfg_);
    value->origin = remote_origin(value->base_url);
    if (value->base_url.find_first_of("?#") == std::string::npos) {
      value->address = upstream_address(value->base_url);
      if (value->address) value->address->target = url::split(value->base_url).path;
    }
    value_ = std::move(value);
    seen_ = changes;
  }
  return value_;
}

}  // namespace ovrana::server
