#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace tavrin {

// OrderedMap is a hash map that iterates in insertion order. The symbol tree
// keys its nodes by names and syntax nodes; what it collects from them (the
// valued paths, hence the evaluation order, and the order of diagnostics)
// must not depend on hash or pointer values, so every map that is walked is
// one of these. An object's members and the sets of names (NameSet) are held
// in it too.
//
// Such maps (a symbol-tree node's children, a model's new symbols, an
// object's members) hold one entry per attribute of a model, so the map
// allocates nothing per entry: a few entries are searched in order, more
// through a table of positions (open addressing, kept at most half full)
// beside the entries. An empty Value takes no room in an entry. Both arrays
// come from `Allocator`.
template <typename Key, typename Value, typename Hash = std::hash<Key>,
          template <typename> class Allocator = std::allocator>
class OrderedMap {
 public:
  struct Entry {
    Key first;
    [[no_unique_address]] Value second;
  };

  // The value under `key`, or nullptr.
  const Value* find(const Key& key) const {
    const std::size_t i = positionOf(key);
    return i == NotFound ? nullptr : &entries_[i].second;
  }
  bool contains(const Key& key) const { return positionOf(key) != NotFound; }

  // Inserts (key, value) unless the key is present; returns the value that
  // stays under the key.
  Value& insert(const Key& key, Value value) {
    // The key is hashed once, for the search and for its slot.
    const std::size_t hash = slots_.empty() ? 0 : slotHash(key);
    const std::size_t i = positionOf(key, hash);
    if (i != NotFound) return entries_[i].second;
    return append(key, std::move(value), hash);
  }

  // Inserts (key, value), or replaces the value in place when the key is
  // present; returns the value now under the key.
  Value& set(const Key& key, Value value) {
    const std::size_t hash = slots_.empty() ? 0 : slotHash(key);
    const std::size_t i = positionOf(key, hash);
    if (i == NotFound) return append(key, std::move(value), hash);
    entries_[i].second = std::move(value);
    return entries_[i].second;
  }

  // Removes the key, keeping the order of the others; false when absent.
  bool erase(const Key& key) {
    const std::size_t i = positionOf(key);
    if (i == NotFound) return false;
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(i));
    if (!slots_.empty()) rebuildSlots();
    return true;
  }

  // Makes room for `count` entries in all (capacity only), so that a map
  // known to grow large is not regrown, nor its table rebuilt, per doubling.
  void reserve(std::size_t count) {
    if (count <= entries_.capacity()) return;
    entries_.reserve(count);
    if (count > LinearLimit) rebuildSlots(count);
  }

  void clear() {
    entries_.clear();
    slots_.clear();
  }

  // Moves every value to the end of `out` and leaves the map empty.
  void moveValuesTo(std::vector<Value>& out) {
    for (auto& entry : entries_) out.push_back(std::move(entry.second));
    entries_.clear();
    slots_.clear();
  }

  bool empty() const { return entries_.empty(); }
  std::size_t size() const { return entries_.size(); }
  typename std::vector<Entry, Allocator<Entry>>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry, Allocator<Entry>>::const_iterator end() const { return entries_.end(); }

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

  Value& append(const Key& key, Value&& value, std::size_t hash) {
    entries_.push_back(Entry{key, std::move(value)});
    if (slots_.empty() && entries_.size() <= LinearLimit) return entries_.back().second;
    if (slots_.size() < 2 * entries_.size()) {
      rebuildSlots();
    } else {
      addSlot(entries_.size() - 1, hash);
    }
    return entries_.back().second;
  }

  // A table sized for `count` entries (at least the present ones).
  void rebuildSlots(std::size_t count = 0) {
    count = std::max(count, entries_.size());
    std::size_t capacity = 32;
    while (capacity < 4 * count) capacity *= 2;
    slots_.assign(capacity, 0);
    for (std::size_t i = 0; i < entries_.size(); ++i) addSlot(i, slotHash(entries_[i].first));
  }

  void addSlot(std::size_t position, std::size_t hash) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t slot = hash & mask;
    while (slots_[slot] != 0) slot = (slot + 1) & mask;
    slots_[slot] = static_cast<std::uint32_t>(position + 1);
  }

  std::vector<Entry, Allocator<Entry>> entries_;
  // Positions + 1 (0 is free); empty while the entries are few.
  std::vector<std::uint32_t, Allocator<std::uint32_t>> slots_;
};

}  // namespace tavrin
