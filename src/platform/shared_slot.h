#pragma once
// A process-wide place for one shared object that any thread may set or read.
#include <memory>
#include <mutex>
#include <utility>

namespace ovrana {

template <class T>
class SharedSlot {
 public:
  void set(std::shared_ptr<T> value) {
    std::lock_guard lock(mutex_);
    value_ = std::move(value);
  }
  std::shared_ptr<T> get() const {
    std::lock_guard lock(mutex_);
    return value_;
  }

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<T> value_;
};

}  // namespace ovrana
