/*
 * Keeps tool events in one growing JSON array under a mutex: append adds to the end, and since
 * copies out everything from a given index.
 */
#include "devservice/tool_feed.h"

namespace ovrana::devservice {

void ToolFeed::append(const std::string& kind, const Json& tool, const Json& detail) {
  std::lock_guard lock(mutex_);
  events_.push_back(Json{{"kind", kind}, {"tool", tool}, {"detail", detail}});
}

Json ToolFeed::since(std::size_t after) const {
  std::lock_guard lock(mutex_);
  Json events = Json::array();
  // An `after` at or past the end gives no events, and next is the current size, so a poller just
  // passes next back.
  for (std::size_t i = after; i < events_.size(); ++i) events.push_back(events_[i]);
  return Json{{"events", events}, {"next", events_.size()}};
}

}  // namespace ovrana::devservice
