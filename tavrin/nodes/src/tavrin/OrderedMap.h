#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tavrin {

// OrderedMap is a hash map that iterates in insertion order. The symbol tree
// keys its nodes by names and syntax nodes; what it collects from them (the
// valued paths, hence the evaluation order, and the order of diagnostics)
// must not depend on hash or pointer values, so every map that is walked is
// one of these. Entries are never removed, only all at once.
//
// Such maps (a symbol-tree node's children, a model's new symbols) hold one
// entry per attribute of a model, so the map allocates nothing per entry: a
// few entries are searched in order, more through a table of positions
// (open addressing, kept at most half full) beside the entries.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class OrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  // The value under `key`, or nullptr.
  const Value* find(const Key& key) const {
    const std::size_t i = positionOf(key);
    return i == NotFound ? nullptr : &entries_[i].second;
  }

  // Inserts (key, value) unless the key is present; returns the value that
  // stays under the key.
  Value& insert(const Key& key, Value value) {
    // The key is hashed once, for the search and for its slot.
    const std::size_t hash = slots_.empty() ? 0 : slotHash(key);
    const std::size_t i = positionOf(key, hash);
    if (i != NotFound) return entries_[i].second;
    entries_.emplace_back(key, std::move(value));
    if (entries_.size() > LinearLimit) {
      if (slots_.size() < 2 * entries_.size()) {
        rebuildSlots();
      } else {
        addSlot(entries_.size() - 1, hash);
      }
    }
    return entries_.back().second;
  }

  // Moves every value to the end of `out` and leaves the map empty.
  void moveValuesTo(std::vector<Value>& out) {
    for (auto& entry : entries_) out.push_back(std::move(entry.second));
    entries_.clear();
    slots_.clear();
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::size_t LinearLimit = 8;
  static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

  // Pointer keys hash to their address, whose low bits are all alike: mix
  // them before masking.
  static std::size_t slotHash(const Key& key) {
    std::uint64_t h = static_cast<std::uint64_t>(Hash{}(key));
    h ^= h >> 33;
    h *= 0xff51afd7ed558ccdULL;
    h ^= h >> 33;
    return static_cast<std::size_t>(h);
  }

  std::size_t positionOf(const Key& key) const { return positionOf(key, slots_.empty() ? 0 : slotHash(key)); }

  // The same with the key's hash given (any value while there are no slots).
  std::size_t positionOf(const Key& key, std::size_t hash) const {
    if (slots_.empty()) {
      for (std::size_t i = 0; i < entries_.size(); ++i)
        if (entries_[i].first == key) return i;
      return NotFound;
    }
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
      const std::uint32_t held = slots_[slot];
      if (held == 0) return NotFound;
      if (entries_[held - 1].first == key) return held - 1;
    }
  }

  void rebuildSlots() {
    std::size_t capacity = 32;
    while (capacity < 4 * entries_.size()) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) addSlot(i, slotHash(entries_[i].first));
  }

  void addSlot(std::size_t position, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }

  std::vector<Entry> entries_;
  // Positions + 1 (0 is free); empty while the entries are few.
  std::vector<std::uint32_t> slots_;
};

}  // namespace tavrin
