#pragma once
// A process-wide one-shot flag that threads can test, set atomically, and wait on.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace ovrana {

class Event {
 public:
  void set() {
    {
      std::lock_guard lock(mutex_);
      set_ = true;
    }
    cv_.notify_all();
  }
  bool is_set() const {
    std::lock_guard lock(mutex_);
    return set_;
  }
  // Sets the flag; true only for the one caller that found it clear.
  bool try_set() {
    bool was_set;
    {
      std::lock_guard lock(mutex_);
      was_set = set_;
      set_ = true;
    }
    if (!was_set) cv_.notify_all();
    return !was_set;
  }
  // Waits until set or the time is up; true when set.
  template <typename Rep, typename Period>
  bool wait_for(std::chrono::duration<Rep, Period> timeout) const {
    std::unique_lock lock(mutex_);
    return cv_.wait_for(lock, timeout, [this] { return set_; });
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable cv_;
  bool set_ = false;
};

}  // namespace ovrana
