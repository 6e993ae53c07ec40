#pragma once
// An allocator that keeps freed blocks of one type on the freeing thread, for the
// next allocation there: objects made and dropped for every request then skip the
// heap, whose path for blocks of a kilobyte and more first sorts its lists of
// small free blocks. A few dozen blocks per thread at most are kept.
#include <cstddef>
#include <memory>
#include <new>
#include <vector>

namespace ovrana::server {

template <class T>
class RecycledBlocks {
 public:
  using value_type = T;

  RecycledBlocks() = default;
  template <class U>
  RecycledBlocks(const RecycledBlocks<U>&) {}

  T* allocate(std::size_t n) {
    auto& kept = shelf();
    if (n == 1 && !kept.blocks.empty()) {
      void* block = kept.blocks.back();
      kept.blocks.pop_back();
      return static_cast<T*>(block);
    }
    return std::allocator<T>().allocate(n);
  }

  void deallocate(T* block, std::size_t n) {
    auto& kept = shelf();
    if (n == 1 && kept.blocks.size() < kMaxKept) return kept.blocks.push_back(block);
    std::allocator<T>().deallocate(block, n);
  }

  template <class U>
  bool operator==(const RecycledBlocks<U>&) const {
    return true;
  }

 private:
  static constexpr std::size_t kMaxKept = 64;

  struct Shelf {
    std::vector<void*> blocks;
    ~Shelf() {
      for (void* block : blocks) std::allocator<T>().deallocate(static_cast<T*>(block), 1);
    }
  };
  static Shelf& shelf() {
    thread_local Shelf kept;
    return kept;
  }
};

}  // namespace ovrana::server
