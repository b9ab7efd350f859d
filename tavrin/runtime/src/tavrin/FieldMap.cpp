/*
 * Keeps named values in a list in insertion order and finds them by a plain scan while there is no
 * table, later through an open-addressing hash table of positions. A slot holds an entry's
 * position plus one, so 0 means free. Storing a new name appends the entry first, then indexes it
 * or rebuilds the table. At least half the slots stay free, and the probe loops rely on this to
 * end.
 */
#include <tavrin/FieldMap.h>

#include <algorithm>
#include <functional>
#include <string_view>

namespace tavrin::Core {

namespace {

constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

std::size_t hashOf(const std::string& name) { return std::hash<std::string_view>{}(name); }

}  // namespace

std::size_t FieldMap::findIndex(const std::string& name) const {
  return findIndex(name, slots_.empty() ? 0 : hashOf(name));
}

std::size_t FieldMap::findIndex(const std::string& name, std::size_t hash) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      if (entries_[i].first == name) return i;
    }
    return NotFound;
  }
  const std::size_t mask = slots_.size() - 1;
  // With 32 slots, hash 63 starts at slot 31, and a collision there wraps to slot 0.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    std::uint32_t held = slots_[slot];
    if (held == 0) return NotFound;
    if (entries_[held - 1].first == name) return held - 1;
  }
}

const Any* FieldMap::find(const std::string& name) const {
  std::size_t i = findIndex(name);
  return i == NotFound ? nullptr : &entries_[i].second;
}

void FieldMap::set(const std::string& name, Any&& value) {
  // The name is hashed once, for the search and for the new slot.
  const std::size_t hash = slots_.empty() ? 0 : hashOf(name);
  std::size_t i = findIndex(name, hash);
  if (i != NotFound) {
    entries_[i].second = std::move(value);
    return;
  }
  if (entries_.empty()) entries_.reserve(4);  // skips the first regrowths of a typical object
  entries_.emplace_back(name, std::move(value));
  if (slots_.empty() && entries_.size() <= LinearLimit) return;
  // Keep the table at most half full.
  if (slots_.size() < 2 * entries_.size()) {
    // Without a table the size is 0, so this branch runs and the placeholder hash 0 never reaches
    // a slot.
    rebuildIndex();
  } else {
    indexEntry(entries_.size() - 1, hash);
  }
}

void FieldMap::reserve(std::size_t count) {
  if (count <= entries_.capacity()) return;
  entries_.reserve(count);
  // For a count of 100 the doubling stops at 512 slots, which serve 256 entries before the next
  // rebuild.
  if (count > LinearLimit) rebuildIndex(count);
}

void FieldMap::rebuildIndex(std::size_t count) {
  count = std::max(count, entries_.size());
  std::size_t capacity = 32;
  while (capacity < 4 * count) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < entries_.size(); ++i) indexEntry(i);
}

void FieldMap::indexEntry(std::size_t position) { indexEntry(position, hashOf(entries_[position].first)); }

void FieldMap::indexEntry(std::size_t position, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(position + 1);
}

}  // namespace tavrin::Core
