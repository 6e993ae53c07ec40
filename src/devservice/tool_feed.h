#pragma once
// The conversation's tool activity: each tool call the service makes through the
// tunnel and the answer it got, in order, for the chat page to show.
#include "platform/json.h"

#include <cstddef>
#include <mutex>

namespace ovrana::devservice {

class ToolFeed {
 public:
  // Appends {"kind", "tool", "detail"}; the entry's sequence number is its index.
  void append(const std::string& kind, const Json& tool, const Json& detail);
  // {"events": [entries from `after` on], "next": the index to ask from next time}.
  Json since(std::size_t after) const;

 private:
  mutable std::mutex mutex_;
  Json events_ = Json::array();
};

}  // namespace ovrana::devservice
