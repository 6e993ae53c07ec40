#pragma once
// The connections of one event loop still waiting for a request's head, oldest
// first. Slow or silent peers hold a descriptor each; past the cap the oldest
// waiter is let go, so a flood of them cannot starve the pages that do send.
#include <boost/intrusive/list.hpp>

#include <cstddef>

namespace ovrana::server {

class WaitingHeads {
 public:
  class Waiter : public boost::intrusive::list_base_hook<> {
   public:
    virtual ~Waiter() = default;
    bool waiting() const { return is_linked(); }
    // Called once it has left the list; it should close its connection.
    virtual void evict() = 0;
  };

  explicit WaitingHeads(size_t cap) : cap_(cap == 0 ? 1 : cap) {}
  WaitingHeads(const WaitingHeads&) = delete;
  WaitingHeads& operator=(const WaitingHeads&) = delete;
  ~WaitingHeads() { waiters_.clear(); }

  // At the back; with the list full, the oldest waiter leaves first and is evicted.
  void add(Waiter& waiter) {
    if (waiter.waiting()) return;
    while (waiters_.size() >= cap_) {
      Waiter& oldest = waiters_.front();
      waiters_.pop_front();
      oldest.evict();
    }
    waiters_.push_back(waiter);
  }
  void remove(Waiter& waiter) {
    if (waiter.waiting()) waiters_.erase(waiters_.iterator_to(waiter));
  }

 private:
  size_t cap_;
  boost::intrusive::list<Waiter> waiters_;
};

}  // namespace ovrana::server
