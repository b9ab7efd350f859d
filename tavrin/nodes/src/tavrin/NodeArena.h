#pragma once

#include <tavrin/detail/PushMacros.h>

#include <atomic>
#include <cstddef>
#include <memory>
#include <utility>

namespace tavrin {

// Memory for the nodes of one parse. A parse makes about one node per token,
// and a tree of millions of small heap blocks costs more to free than to
// build; from an arena a node costs a pointer bump to make and a counter
// decrement to release, and the arena gives its few large blocks back at
// once.
//
// The parser opens a `NodeArena::Scope` for the duration of a parse; while
// it is open, the nodes' `create` functions on that thread take their memory
// from its arena (`makeNode`). Nodes made elsewhere (clones, nodes the
// analysis makes) use the general heap as before. An arena counts the
// allocations it handed out and frees itself with the last of them, so nodes
// may outlive their document and the scope, and may be released on any
// thread. The memory of a released node is reused only when the whole arena
// is freed.
class NodeArena {
 public:
  NodeArena(const NodeArena&) = delete;
  NodeArena& operator=(const NodeArena&) = delete;

  // Installs a new arena on this thread until destroyed; an arena open
  // before is installed again then.
  class Scope {
   public:
    Scope();
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    NodeArena* previous_;
  };

  // The arena of the innermost open scope of this thread, or null.
  static NodeArena* current() noexcept { return current_; }

  // `bytes` aligned to `align` (at most alignof(std::max_align_t)); counts one
  // allocation.
  void* allocate(std::size_t bytes, std::size_t align);
  // Counts one allocation fewer; the last one frees the arena.
  void deallocate(void* p, std::size_t bytes) noexcept;

  // The bytes of the blocks held (for tests and measurements).
  std::size_t reservedBytes() const noexcept { return reserved_; }

 private:
  struct Block;
  struct BlockCache;

  NodeArena() = default;
  ~NodeArena();
  void release() noexcept;
  Block* newBlock(std::size_t atLeast);
  void addBlock(std::size_t atLeast);

  static thread_local NodeArena* current_;

  // Allocations handed out and not given back, plus one while a scope has
  // the arena installed. While the scope is open the allocations are counted
  // in `handedOut_` alone (only the scope's thread makes them) and `live_`
  // holds a large bias instead, so that releases on any thread never bring
  // it to zero; closing the scope trades the bias for the count.
  static constexpr std::size_t kOpenBias = std::size_t{1} << 62;
  std::atomic<std::size_t> live_{kOpenBias + 1};
  std::size_t handedOut_ = 0;
  Block* blocks_ = nullptr;
  char* next_ = nullptr;
  char* end_ = nullptr;
  std::size_t nextBlockSize_ = 0;
  std::size_t reserved_ = 0;
};

// The allocator that binds `std::allocate_shared` to an arena.
template <typename T>
struct NodeArenaAllocator {
  using value_type = T;

  explicit NodeArenaAllocator(NodeArena* a) noexcept : arena(a) {}
  template <typename U>
  NodeArenaAllocator(const NodeArenaAllocator<U>& other) noexcept : arena(other.arena) {}

  T* allocate(std::size_t n) { return static_cast<T*>(arena->allocate(n * sizeof(T), alignof(T))); }
  void deallocate(T* p, std::size_t n) noexcept { arena->deallocate(p, n * sizeof(T)); }

  template <typename U>
  bool operator==(const NodeArenaAllocator<U>& other) const noexcept {
    return arena == other.arena;
  }

  NodeArena* arena;
};

// A new T held by a shared pointer: from the current arena while one is
// installed on this thread, from the general heap otherwise.
template <typename T, typename... Args>
std::shared_ptr<T> makeNode(Args&&... args) {
  if (NodeArena* arena = NodeArena::current())
    return std::allocate_shared<T>(NodeArenaAllocator<T>(arena), std::forward<Args>(args)...);
  return std::make_shared<T>(std::forward<Args>(args)...);
}

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
