#include <tavrin/NodeArena.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <new>

#include <tavrin/AddressSanitizer.h>

#if defined(TAVRIN_ADDRESS_SANITIZER)
#include <sanitizer/asan_interface.h>
#define TAVRIN_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#else
#define TAVRIN_ARENA_POISON(p, n) ((void)(p), (void)(n))
#if defined(__linux__)
#include <sys/mman.h>
#define TAVRIN_ARENA_MAPS_BLOCKS 1
#endif
#endif

namespace tavrin {

struct NodeArena::Block {
  Block* next;
  std::size_t size;  // bytes including this header
};

namespace {

// Blocks grow from a size that suits a small document to the standard size,
// where the cost of a block is lost in the nodes it holds. The growing ones
// stay small: freeing a heap block of 64 KiB or more makes the general heap
// give its free top back to the system, and the next parse touches it anew.
constexpr std::size_t kFirstBlock = std::size_t{4} << 10;
constexpr std::size_t kLargestGrowingBlock = std::size_t{32} << 10;
constexpr std::size_t kStandardBlock = std::size_t{1} << 20;

// Freed standard blocks are kept for the arenas that follow, up to this many
// bytes (about the tree of a 16 MB source): a large tree is fresh memory
// whose first touch costs a page fault per 4 KiB, more than making its
// nodes. Only later parses use the blocks kept. Sanitizer builds keep none,
// so that every block is checked as it is freed.
constexpr std::size_t kCachedBytes = kAddressSanitizer ? 0 : std::size_t{256} << 20;

// Standard blocks are mapped apart from the general heap (where the nodes'
// own lists and strings live, which stay denser so) except in sanitizer
// builds: the leak checker looks for pointers only in heap blocks, and
// nodes hold pointers into the heap.
void* allocateBlock(std::size_t size) {
#if defined(TAVRIN_ARENA_MAPS_BLOCKS)
  if (size == kStandardBlock) {
    void* p = ::mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) throw std::bad_alloc();
    return p;
  }
#endif
  return ::operator new(size);
}

void freeBlock(void* p, std::size_t size) {
#if defined(TAVRIN_ARENA_MAPS_BLOCKS)
  if (size == kStandardBlock) {
    ::munmap(p, size);
    return;
  }
#endif
  ::operator delete(p, size);
}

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
  arena->live_.fetch_add(arena->handedOut_ - kOpenBias, std::memory_order_relaxed);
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
    freeBlock(freed, freed->size);
    freed = next;
  }
}

NodeArena::Block* NodeArena::newBlock(std::size_t atLeast) {
  nextBlockSize_ = nextBlockSize_ == 0                     ? kFirstBlock
                   : nextBlockSize_ < kLargestGrowingBlock ? nextBlockSize_ * 2
                                                           : kStandardBlock;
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
  auto* block = static_cast<Block*>(allocateBlock(size));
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
  ++handedOut_;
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
