#pragma once

// An allocator for small objects that are made and dropped by the hundred in
// every simulation step (signals, their values and vectors). Each thread keeps
// the blocks it frees, up to a limit per size, and hands them out again for
// the next object of that size, where malloc would sort every freed block
// back into its bins. A block may be freed on another thread than the one that
// made it: all blocks come from the global operator new.
//
// Use it through std::allocate_shared; the objects are the same as with
// std::make_shared, only their memory is reused sooner. Small arrays (the
// member tables every object carries) are kept the same way, by size class.

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <memory>
#include <new>
#include <utility>

#include <tavrin/AddressSanitizer.h>

namespace tavrin::Core {

namespace detail {

bool recycling() noexcept;

template <std::size_t Size>
class BlockCache {
 public:
  static void* take() {
    Cache& blocks = cache;
    if (Node* node = blocks.head) {
      blocks.head = node->next;
      --blocks.count;
      // A kept block was freed long before (a load frees a whole tree, the
      // next one makes it again): the next block is fetched now, so that its
      // link and the object written into it are not a wait then.
      if (blocks.head) __builtin_prefetch(blocks.head, 1);
      return node;
    }
    return ::operator new(Size);
  }

  static void give(void* block) noexcept {
    Cache& blocks = cache;
    if (blocks.count < kLimit && (blocks.held || hold(blocks))) {
      auto* node = static_cast<Node*>(block);
      node->next = blocks.head;
      blocks.head = node;
      ++blocks.count;
      return;
    }
    ::operator delete(block, Size);
  }

 private:
  struct Node {
    Node* next;
  };
  static_assert(Size >= sizeof(Node));

  /// Blocks kept per thread and size: about the objects of a few steps of a
  /// large model. None under AddressSanitizer, so that a use after free still
  /// meets a freed block instead of a recycled one.
  static constexpr std::size_t kLimit = kAddressSanitizer ? 0 : 4096;

  // Plain data, set up before the thread runs and never torn down, so that
  // reaching it costs one lookup of the thread's storage and no check of
  // whether it was made yet (a library loaded at run time, as the Python
  // modules are, pays a call for every such lookup).
  struct Cache {
    Node* head;
    std::size_t count;
    bool held;  // the thread's exit frees the blocks kept
    bool gone;  // the thread is ending: blocks go to the heap
  };
  static inline thread_local constinit Cache cache{};

  // Frees the blocks kept when the thread ends; made with the first block
  // kept. Objects freed later on this thread (during its exit) go to the heap.
  struct Release {
    ~Release() {
      Cache& blocks = cache;
      blocks.held = false;
      blocks.gone = true;
      while (Node* node = blocks.head) {
        blocks.head = node->next;
        ::operator delete(node, Size);
      }
      blocks.count = 0;
    }
  };

  static bool hold(Cache& blocks) noexcept {
    if (blocks.gone || !recycling()) return false;
    thread_local Release release;
    blocks.held = true;
    return true;
  }
};

/// Whether freed blocks are kept at all: ZT_NO_RECYCLING in the environment
/// turns it off, so that memory checkers see every block freed.
inline bool recycling() noexcept {
  static const bool on = std::getenv("ZT_NO_RECYCLING") == nullptr;
  return on;
}

/// Arrays up to this many bytes are kept, in classes of powers of two from
/// 32 bytes; longer ones come from the heap.
inline constexpr std::size_t kArrayLimit = 512;

constexpr std::size_t arrayClass(std::size_t bytes) {
  std::size_t size = 32;
  while (size < bytes) size *= 2;
  return size;
}

inline void* takeArray(std::size_t bytes) {
  switch (arrayClass(bytes)) {
    case 32: return BlockCache<32>::take();
    case 64: return BlockCache<64>::take();
    case 128: return BlockCache<128>::take();
    case 256: return BlockCache<256>::take();
    default: return BlockCache<kArrayLimit>::take();
  }
}

inline void giveArray(void* block, std::size_t bytes) noexcept {
  switch (arrayClass(bytes)) {
    case 32: return BlockCache<32>::give(block);
    case 64: return BlockCache<64>::give(block);
    case 128: return BlockCache<128>::give(block);
    case 256: return BlockCache<256>::give(block);
    default: return BlockCache<kArrayLimit>::give(block);
  }
}

}  // namespace detail

template <typename T>
struct RecyclingAllocator {
  using value_type = T;
  static_assert(alignof(T) <= __STDCPP_DEFAULT_NEW_ALIGNMENT__);

  RecyclingAllocator() = default;
  template <typename U>
  RecyclingAllocator(const RecyclingAllocator<U>&) noexcept {}

  // One object of a size of its own (a block of that size holds the link of
  // the cache's list); arrays, and objects too small for that link, by size
  // class.
  static constexpr bool kOwnSize = sizeof(T) >= sizeof(void*);

  T* allocate(std::size_t n) {
    if (kOwnSize && n == 1) return static_cast<T*>(detail::BlockCache<std::max(sizeof(T), sizeof(void*))>::take());
    if (n > detail::kArrayLimit / sizeof(T)) return std::allocator<T>().allocate(n);
    return static_cast<T*>(detail::takeArray(n * sizeof(T)));
  }
  void deallocate(T* block, std::size_t n) noexcept {
    if (kOwnSize && n == 1) return detail::BlockCache<std::max(sizeof(T), sizeof(void*))>::give(block);
    if (n > detail::kArrayLimit / sizeof(T)) return std::allocator<T>().deallocate(block, n);
    detail::giveArray(block, n * sizeof(T));
  }

  template <typename U>
  bool operator==(const RecyclingAllocator<U>&) const noexcept {
    return true;
  }
};

/// std::make_shared with the recycling allocator.
template <typename T, typename... Args>
std::shared_ptr<T> makeRecycled(Args&&... args) {
  return std::allocate_shared<T>(RecyclingAllocator<T>(), std::forward<Args>(args)...);
}

}  // namespace tavrin::Core
