/*
 * Keeps idle connections per key in a vector used as a stack. take pops the newest connection, and
 * give_back pushes one unless that key already holds idle_per_origin_ connections, in which case
 * the connection is simply not stored.
 */
#include "server/upstream_pool.h"

namespace ovrana::server {

std::shared_ptr<UpstreamConnection> UpstreamPool::take(const std::string& key) {
  auto it = idle_.find(key);
  if (it == idle_.end() || it->second.empty()) return nullptr;
  auto connection = std::move(it->second.back());
  it->second.pop_back();
  return connection;
}

void UpstreamPool::give_back(const std::string& key, std::shared_ptr<UpstreamConnection> connection) {
  auto& idle = idle_[key];
  if (idle.size() < idle_per_origin_) idle.push_back(std::move(connection));
}

}  // namespace ovrana::server
