/*
 * Keeps two process-wide atomic counters, one of renames and one of init calls not yet matched by
 * shutdown.
 */
#include <zelk/Object.h>

#include <atomic>

namespace zelk {
namespace {
std::atomic<int> initCount{0};
std::atomic<unsigned long> nameRevision{0};
}  // namespace

void Object::setName(const Name& name) {
  mName = name;
  nameRevision.fetch_add(1, std::memory_order_relaxed);
}

unsigned long Object::getNameRevision() { return nameRevision.load(std::memory_order_relaxed); }

void init() { initCount.fetch_add(1); }

void shutdown() {
  int count = initCount.load();
  // A failed exchange reloads `count`, so the loop retries and stops at 0.
  while (count > 0 && !initCount.compare_exchange_weak(count, count - 1)) {
  }
}

bool isInitialized() { return initCount.load() > 0; }

}  // namespace zelk
