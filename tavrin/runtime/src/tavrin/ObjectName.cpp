/*
 * Makes, joins and frees the reference-counted blocks that hold a name's text. A short name is
 * copied whole into one block, while a longer one stores only its tail and keeps a counted
 * reference to its base, so reading it walks the chain from the last piece to the first. A joined
 * string kept in a block ends such a walk early. A block's capacity is not stored but worked out
 * again from its length when it is freed.
 */
#include <tavrin/ObjectName.h>

#include <cstring>
#include <new>

#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Core {

namespace {

// Block sizes taken from the per-thread block cache; longer blocks come from
// the heap.
constexpr std::size_t kSizes[] = {48, 64, 96, 128, 192, 256, 384};

template <std::size_t Size>
using Blocks = detail::BlockCache<Size>;

// Taking and giving back a block both go through this rounding and must agree, or a block would
// land in the cache of another size. For example, 50 bytes round up to 64, while 400 bytes stay
// 400 and go to the heap.
std::size_t capacityFor(std::size_t bytes) {
  for (std::size_t size : kSizes)
    if (bytes <= size) return size;
  return bytes;
}

void* takeBlock(std::size_t capacity) {
  switch (capacity) {
    case kSizes[0]: return Blocks<kSizes[0]>::take();
    case kSizes[1]: return Blocks<kSizes[1]>::take();
    case kSizes[2]: return Blocks<kSizes[2]>::take();
    case kSizes[3]: return Blocks<kSizes[3]>::take();
    case kSizes[4]: return Blocks<kSizes[4]>::take();
    case kSizes[5]: return Blocks<kSizes[5]>::take();
    case kSizes[6]: return Blocks<kSizes[6]>::take();
    default: return ::operator new(capacity);
  }
}

void giveBlock(void* block, std::size_t capacity) noexcept {
  switch (capacity) {
    case kSizes[0]: return Blocks<kSizes[0]>::give(block);
    case kSizes[1]: return Blocks<kSizes[1]>::give(block);
    case kSizes[2]: return Blocks<kSizes[2]>::give(block);
    case kSizes[3]: return Blocks<kSizes[3]>::give(block);
    case kSizes[4]: return Blocks<kSizes[4]>::give(block);
    case kSizes[5]: return Blocks<kSizes[5]>::give(block);
    case kSizes[6]: return Blocks<kSizes[6]>::give(block);
    default: ::operator delete(block, capacity);
  }
}

}  // namespace

// The new block starts with one reference, which belongs to the caller. The base is held only
// after the allocation succeeded, so a throw leaves its count untouched.
ObjectName::Block* ObjectName::make(const Block* base, std::size_t size, std::size_t length) {
  auto* block = new (takeBlock(capacityFor(sizeof(Block) + length)))
      Block{{1}, static_cast<std::uint32_t>(length), base, size, {nullptr}};
  hold(base);
  return block;
}

void ObjectName::drop(const Block* block) noexcept {
  if (block && block->references.fetch_sub(1, std::memory_order_acq_rel) == 1) release(block);
}

void ObjectName::release(const Block* block) noexcept {
  // Released one by one: a long chain released through its pieces' own
  // releases would recurse once per piece.
  while (block) {
    // Base, kept string and capacity are all read from the block, so this must happen before it is
    // destroyed.
    const Block* base = block->base;
    delete block->whole.load(std::memory_order_acquire);
    const std::size_t capacity = capacityFor(sizeof(Block) + block->length);
    block->~Block();
    giveBlock(const_cast<Block*>(block), capacity);
    // The freed block's reference to its base is given up here; the loop goes on only if it was
    // the last one.
    if (!base || base->references.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
    block = base;
  }
}

ObjectName::ObjectName(std::string_view text) {
  if (text.empty()) return;
  Block* block = make(nullptr, text.size(), text.size());
  std::memcpy(block->chars(), text.data(), text.size());
  block_ = block;
}

namespace {

// Writes the text of the chain ending at `block` so that it ends at `end`,
// from the last piece back, stopping at a piece whose whole text is kept.
template <typename Block>
void fillBackwards(char* end, const Block* block) {
  while (block) {
    if (const std::string* whole = block->whole.load(std::memory_order_acquire)) {
      std::memcpy(end - whole->size(), whole->data(), whole->size());
      return;
    }
    end -= block->length;
    std::memcpy(end, block->chars(), block->length);
    block = block->base;
  }
}

}  // namespace

const std::string& ObjectName::str() const {
  static const std::string none;
  if (!block_) return none;
  if (const std::string* kept = block_->whole.load(std::memory_order_acquire)) return *kept;
  auto* made = new std::string(block_->size, '\0');
  fillBackwards(made->data() + block_->size, block_);
  const std::string* expected = nullptr;
  // Threads may race to this point, and one string wins. On failure the exchange loads the winner
  // into `expected`, so all callers get the same string, which lives as long as the block.
  if (block_->whole.compare_exchange_strong(expected, made, std::memory_order_acq_rel)) return *made;
  // Another thread put it together first.
  delete made;
  return *expected;
}

ObjectName ObjectName::extend(const ObjectName& base, std::string_view tail) {
  const std::size_t total = base.size() + tail.size();
  ObjectName name;
  if (total == 0) return name;
  Block* block;
  if (total <= kWholeLength) {
    block = make(nullptr, total, total);
    fillBackwards(block->chars() + base.size(), base.block_);
  } else {
    block = make(base.block_, total, tail.size());
  }
  // The tail goes at the end of the block's own characters. With a base of 11 and a tail of 6 the
  // block holds 17, so the offset is 11; with a base of 254 the total of 260 exceeds the limit,
  // the block holds 6 and the offset is 0.
  std::memcpy(block->chars() + block->length - tail.size(), tail.data(), tail.size());
  name.block_ = block;
  return name;
}

void ObjectName::appendTo(std::string& out) const {
  if (!block_) return;
  const std::size_t start = out.size();
  out.resize(start + block_->size);
  fillBackwards(out.data() + out.size(), block_);
}

// The result points into the block or into `scratch`, so it is valid only while both stay
// unchanged.
std::string_view ObjectName::view(std::string& scratch) const {
  if (!block_) return {};
  if (!block_->base) return {block_->chars(), block_->length};
  if (const std::string* kept = block_->whole.load(std::memory_order_acquire)) return *kept;
  scratch.clear();
  appendTo(scratch);
  return scratch;
}

}  // namespace tavrin::Core
