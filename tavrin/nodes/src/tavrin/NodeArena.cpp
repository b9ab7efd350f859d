#include <tavrin/NodeArena.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define TAVRIN_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define TAVRIN_ARENA_POISON(p, n) ((void)(p), (void)(n))
#endif

namespace tavrin {

struct NodeArena::Block {
  Block* next;
  std::size_t size;  // bytes including this header
};

namespace {

// Blocks grow from a size that suits a small document to the standard size,
// where the cost of a block is lost in the nodes it holds.
constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
constexpr std::size_t kStandardBlock = std::size_t{64} << 10;

// Freed standard blocks are kept for the arenas that follow, up to this many
// bytes: a large tree is fresh memory whose first touch costs a page fault
// per 4 KiB, and the general heap gives a large free range back to the
// system at once. Sanitizer builds keep none, so that every block is checked
// as it is freed.
#if defined(__SANITIZE_ADDRESS__)
constexpr std::size_t kCachedBytes = 0;
#else
constexpr std::size_t kCachedBytes = std::size_t{64} << 20;
#endif

}  // namespace

struct NodeArena::BlockCache {
  std::mutex mutex;
  Block* head = nullptr;
  std::size_t bytes = 0;

  static BlockCache& instance() {
    static BlockCache cache;
    return cache;
  }
};

thread_local NodeArena* NodeArena::current_ = nullptr;

NodeArena::Scope::Scope() : previous_(current_) { current_ = new NodeArena; }

NodeArena::Scope::~Scope() {
  NodeArena* arena = current_;
  current_ = previous_;
  arena->release();
}

NodeArena::~NodeArena() {
  Block* freed = nullptr;
  if (kCachedBytes != 0) {
    BlockCache& cache = BlockCache::instance();
    std::lock_guard lock(cache.mutex);
    while (blocks_) {
      Block* next = blocks_->next;
      if (blocks_->size == kStandardBlock && cache.bytes + kStandardBlock <= kCachedBytes) {
        blocks_->next = cache.head;
        cache.head = blocks_;
        cache.bytes += kStandardBlock;
      } else {
        blocks_->next = freed;
        freed = blocks_;
      }
      blocks_ = next;
    }
  } else {
    freed = blocks_;
  }
  while (freed) {
    Block* next = freed->next;
    ::operator delete(static_cast<void*>(freed), freed->size);
    freed = next;
  }
}

NodeArena::Block* NodeArena::newBlock(std::size_t atLeast) {
  nextBlockSize_ = nextBlockSize_ == 0 ? kFirstBlock : std::min(nextBlockSize_ * 2, kStandardBlock);
  const std::size_t size = std::max(nextBlockSize_, atLeast + sizeof(Block) + alignof(std::max_align_t));
  if (size == kStandardBlock && kCachedBytes != 0) {
    BlockCache& cache = BlockCache::instance();
    std::lock_guard lock(cache.mutex);
    if (Block* block = cache.head) {
      cache.head = block->next;
      cache.bytes -= kStandardBlock;
      return block;
    }
  }
  auto* block = static_cast<Block*>(::operator new(size));
  block->size = size;
  return block;
}

void NodeArena::addBlock(std::size_t atLeast) {
  Block* block = newBlock(atLeast);
  block->next = blocks_;
  blocks_ = block;
  reserved_ += block->size;
  next_ = reinterpret_cast<char*>(block) + sizeof(Block);
  end_ = reinterpret_cast<char*>(block) + block->size;
}

void* NodeArena::allocate(std::size_t bytes, std::size_t align) {
  auto aligned = [&] {
    const auto at = reinterpret_cast<std::uintptr_t>(next_);
    return reinterpret_cast<char*>((at + align - 1) & ~(std::uintptr_t{align} - 1));
  };
  char* p = aligned();
  if (next_ == nullptr || p + bytes > end_) {
    addBlock(bytes);
    p = aligned();
  }
  next_ = p + bytes;
  live_.fetch_add(1, std::memory_order_relaxed);
  return p;
}

void NodeArena::deallocate(void* p, std::size_t bytes) noexcept {
  TAVRIN_ARENA_POISON(p, bytes);
  release();
}

void NodeArena::release() noexcept {
  if (live_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

}  // namespace tavrin
