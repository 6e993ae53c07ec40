#pragma once
// Upstream connections left open by finished answers, by origin, for the next
// request to the same origin. A pool belongs to one event loop and is touched
// only from that loop's thread, so no connection is ever shared by two threads.
#include "server/upstream_connection.h"

#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace ovrana::server {

class UpstreamPool {
 public:
  // At most `idle_per_origin` idle connections are kept for one origin.
  explicit UpstreamPool(size_t idle_per_origin = 64) : idle_per_origin_(idle_per_origin) {}

  // The most recently returned idle connection to `key`, or null.
  std::shared_ptr<UpstreamConnection> take(const std::string& key);
  // Beyond the bound the connection is dropped, which closes it.
  void give_back(const std::string& key, std::shared_ptr<UpstreamConnection> connection);

 private:
  size_t idle_per_origin_;
  std::unordered_map<std::string, std::vector<std::shared_ptr<UpstreamConnection>>> idle_;
};

}  // namespace ovrana::server
