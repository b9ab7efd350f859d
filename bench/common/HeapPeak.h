#pragma once

// Tracks the heap bytes a benchmark program has in use and the most it has
// had in use since the last reset, so a benchmark can report the peak memory
// of what it measures. Replaces the global operator new and delete: include
// it in exactly one source file of each benchmark program.
#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace bench {

inline std::atomic<long> liveBytes{0};
inline std::atomic<long> peakBytes{0};

inline void resetPeak() { peakBytes.store(liveBytes.load()); }

}  // namespace bench

// malloc and free stand behind new and delete.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
  void* p = std::malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  const long now = bench::liveBytes.fetch_add(static_cast<long>(malloc_usable_size(p))) +
                   static_cast<long>(malloc_usable_size(p));
  long peak = bench::peakBytes.load(std::memory_order_relaxed);
  while (now > peak && !bench::peakBytes.compare_exchange_weak(peak, now)) {
  }
  return p;
}
void operator delete(void* p) noexcept {
  if (!p) return;
  bench::liveBytes.fetch_sub(static_cast<long>(malloc_usable_size(p)));
  std::free(p);
}
void operator delete(void* p, std::size_t) noexcept { operator delete(p); }
#pragma GCC diagnostic pop
