#pragma once
// A text-message link that answers from a script instead of the network, so a
// user of websocket::Link can be driven through each of its failure branches.
#include "core/agent_tunnel.h"
#include "platform/event.h"
#include "platform/websocket.h"

#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace ovrana::testing {

// One connection: the messages it delivers, and after how many operations
// (connect, send and receive count; close does not) everything fails.
struct LinkScript {
  std::deque<websocket::Received> incoming;
  int fail_after = -1;  // never
};

// A received text message, for scripts.
inline websocket::Received message(std::string text) {
  return {.status = websocket::ReceiveStatus::message, .text = std::move(text), .error = ""};
}
inline websocket::Received receive_status(websocket::ReceiveStatus status, std::string error = "") {
  return {.status = status, .text = "", .error = std::move(error)};
}

// Hands out one scripted link per connection attempt and records what each did,
// one line per operation: "connect <url>", "send <text>", "receive", "close".
// Past its last script it sets `stop` and hands out a link that cannot connect.
class ScriptedLinks {
 public:
  ScriptedLinks(std::vector<LinkScript> scripts, Event& stop) : scripts_(std::move(scripts)), stop_(stop) {}

  agent_tunnel::LinkFactory factory() {
    return [this]() -> std::unique_ptr<websocket::Link> {
      traces_.emplace_back();
      if (traces_.size() > scripts_.size()) {
        stop_.set();
        return std::make_unique<Scripted>(LinkScript{.incoming = {}, .fail_after = 0}, traces_.back());
      }
      return std::make_unique<Scripted>(scripts_[traces_.size() - 1], traces_.back());
    };
  }
  // What each connection did, in order; the last one is the attempt past the script.
  const std::deque<std::vector<std::string>>& traces() const { return traces_; }

 private:
  class Scripted : public websocket::Link {
   public:
    Scripted(LinkScript script, std::vector<std::string>& trace) : script_(std::move(script)), trace_(trace) {}

    Status connect(const std::string& url, std::chrono::milliseconds) override {
      trace_.push_back("connect " + url);
      return counted_failure();
    }
    Status send_text(std::string_view text, std::chrono::milliseconds) override {
      trace_.push_back("send " + std::string(text));
      return counted_failure();
    }
    websocket::Received receive(std::chrono::milliseconds) override {
      trace_.push_back("receive");
      if (const Status failure = counted_failure(); !failure) {
        return receive_status(websocket::ReceiveStatus::error, failure.error);
      }
      // A script that has said everything ends like a peer that closes.
      if (script_.incoming.empty()) return receive_status(websocket::ReceiveStatus::closed);
      websocket::Received next = std::move(script_.incoming.front());
      script_.incoming.pop_front();
      return next;
    }
    void close(std::chrono::milliseconds) override { trace_.push_back("close"); }

   private:
    Status counted_failure() {
      if (script_.fail_after >= 0 && operations_++ >= script_.fail_after) return Status::failure("scripted failure");
      return {};
    }

    LinkScript script_;
    std::vector<std::string>& trace_;
    int operations_ = 0;
  };

  std::vector<LinkScript> scripts_;
  Event& stop_;
  // A deque keeps the traces in place as it grows: links hold references to them.
  std::deque<std::vector<std::string>> traces_;
};

}  // namespace ovrana::testing
