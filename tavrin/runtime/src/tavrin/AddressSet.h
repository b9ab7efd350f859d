#pragma once

// A set of addresses for the walks that visit every object of a load once
// (registration, reachability): hundreds of thousands of entries for a large
// robot. The addresses sit in one table (open addressing, kept at most half
// full), so an insertion allocates nothing but the table's regrowth and a
// look-up reads one slot or a few neighbours, where a node-based set
// allocates a node per entry and follows a pointer per look-up.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavrin::Core {

class AddressSet {
 public:
  // Adds the address unless it is held; returns whether it was added. Null
  // is never held and never added.
  bool insert(const void* address) {
    if (!address) return false;
    if (2 * (count_ + 1) > slots_.size()) grow();
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = mix(address) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == address) return false;
      if (!slots_[slot]) {
        slots_[slot] = address;
        ++count_;
        return true;
      }
    }
  }

  bool contains(const void* address) const {
    if (!address || slots_.empty()) return false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = mix(address) & mask;; slot = (slot + 1) & mask) {
      if (slots_[slot] == address) return true;
      if (!slots_[slot]) return false;
    }
  }

  std::size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }

  // Makes room for `count` addresses in all, so that a set whose size is
  // known ahead is not regrown (every address moved again) per doubling.
  void reserve(std::size_t count) {
    std::size_t wanted = slots_.empty() ? 64 : slots_.size();
    while (wanted < 2 * count) wanted *= 2;
    if (wanted > slots_.size()) rehash(wanted);
  }

 private:
  // Addresses of objects share their low bits (alignment) and often their
  // high ones: mix them before masking.
  static std::size_t mix(const void* address) {
    auto h = static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(address));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

  void grow() { rehash(slots_.empty() ? 64 : 2 * slots_.size()); }

  // Moves the addresses into a table of `size` slots (a power of two).
  void rehash(std::size_t size) {
    std::vector<const void*> old(size, nullptr);
    old.swap(slots_);
    const std::size_t mask = slots_.size() - 1;
    for (const void* address : old) {
      if (!address) continue;
      std::size_t slot = mix(address) & mask;
      while (slots_[slot]) slot = (slot + 1) & mask;
      slots_[slot] = address;
    }
  }

  std::vector<const void*> slots_;
  std::size_t count_ = 0;
};

}  // namespace tavrin::Core
