#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::Analysis {

// PointerSet is a set of pointers in one flat table (open addressing, linear
// probing): adding one costs no allocation of its own, which matters where a
// set gets an entry for each of many thousand attributes. Entries are never
// removed; null is not a valid entry.
template <typename T>
class PointerSet {
 public:
  // Adds `p`; false when it was there already.
  bool insert(const T* p) {
    if ((size_ + 1) * 4 > slots_.size() * 3) grow();
    const T** slot = find(p);
    if (*slot) return false;
    *slot = p;
    ++size_;
    return true;
  }
  bool contains(const T* p) const { return !slots_.empty() && *const_cast<PointerSet*>(this)->find(p); }
  // Makes room for `n` entries at once.
  void reserve(std::size_t n) {
    std::size_t capacity = 16;
    while (capacity * 3 < n * 4 + 4) capacity *= 2;
    if (capacity > slots_.size()) rehash(capacity);
  }
  std::size_t size() const { return size_; }

 private:
  const T** find(const T* p) {
    const std::size_t mask = slots_.size() - 1;
    auto bits = reinterpret_cast<std::uintptr_t>(p);
    std::size_t i = static_cast<std::size_t>((bits >> 4) * 0x9E3779B97F4A7C15ull) & mask;
    while (slots_[i] && slots_[i] != p) i = (i + 1) & mask;
    return &slots_[i];
  }
  void grow() { rehash(slots_.empty() ? 16 : slots_.size() * 2); }
  void rehash(std::size_t capacity) {
    std::vector<const T*> old(capacity, nullptr);
    old.swap(slots_);
    for (const T* p : old) {
      if (p) *find(p) = p;
    }
  }

  std::vector<const T*> slots_;
  std::size_t size_ = 0;
};

}  // namespace tavrin::Analysis
