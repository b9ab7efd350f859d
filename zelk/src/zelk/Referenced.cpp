/*
 * Deletes an object when its last counted reference goes, and manages the separately counted block
 * that tells observers of it.
 */
#include <zelk/Referenced.h>

namespace zelk {

void Referenced::unreference() const {
  if (mRefCount.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
}

ObserverBlock* Referenced::acquireObserverBlock() const {
  ObserverBlock* block = mObserverBlock.load(std::memory_order_acquire);
  if (!block) {
    // The object's own share of the block (count 1) is dropped in the destructor.
    auto* fresh = new ObserverBlock();
    // If another thread installed a block first, the exchange fails and loads that one into
    // `block`; the spare is deleted.
    if (mObserverBlock.compare_exchange_strong(block, fresh, std::memory_order_acq_rel)) {
      block = fresh;
    } else {
      delete fresh;
    }
  }
  block->count.fetch_add(1, std::memory_order_relaxed);
  return block;
}

Referenced::~Referenced() {
  if (ObserverBlock* block = mObserverBlock.load(std::memory_order_acquire)) {
    // Must precede the release, which may delete the block.
    block->alive.store(false, std::memory_order_release);
    releaseObserverBlock(block);
  }
}

void releaseObserverBlock(ObserverBlock* block) {
  if (block->count.fetch_sub(1, std::memory_order_acq_rel) == 1) delete block;
}

}  // namespace zelk
