/*
 * Keeps a set of distinct names in one array, searched linearly while small and through an
 * open-addressed hash table once it outgrows LinearLimit or a large reserve. Each slot holds a
 * name's position plus one, with 0 for empty, so any change of positions must be matched in
 * slots_. An empty slots_ marks linear mode, where callers pass 0 as an unused hash.
 */
#include <tavrin/NameSet.h>

#include <algorithm>
#include <functional>
#include <string_view>
#include <utility>

namespace tavrin {

namespace {

std::size_t hashOf(const std::string& name) { return std::hash<std::string_view>{}(name); }

}  // namespace

NameSet::NameSet(std::initializer_list<std::string> names) {
  for (const auto& name : names) insert(name);
}

std::size_t NameSet::positionOf(const std::string& name, std::size_t hash) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    return NotFound;
  }
  const std::size_t mask = slots_.size() - 1;
  // Ends because the table is kept at most half full, so a probe reaches an empty slot.
  for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return NotFound;
    if (names_[held - 1] == name) return held - 1;
  }
}

bool NameSet::contains(const std::string& name) const {
  return positionOf(name, slots_.empty() ? 0 : hashOf(name)) != NotFound;
}

bool NameSet::insert(const std::string& name) {
  // The name is hashed once, for the search and for its slot.
  const std::size_t hash = slots_.empty() ? 0 : hashOf(name);
  if (positionOf(name, hash) != NotFound) return false;
  names_.push_back(name);
  if (slots_.empty() && names_.size() <= LinearLimit) return true;
  // Keep the table at most half full.
  if (slots_.size() < 2 * names_.size()) {
    // Also covers leaving linear mode: an empty table rehashes every name, so the placeholder hash
    // is never indexed.
    rebuildIndex();
  } else {
    indexName(names_.size() - 1, hash);
  }
  return true;
}

bool NameSet::erase(const std::string& name) {
  const std::size_t i = positionOf(name, slots_.empty() ? 0 : hashOf(name));
  if (i == NotFound) return false;
  // The last name fills the gap, so erasing does not preserve order.
  names_[i] = std::move(names_.back());
  names_.pop_back();
  // Zeroing only the erased slot would cut probe chains running through it, and the moved name's
  // slot would hold its old position.
  if (!slots_.empty()) rebuildIndex();
  return true;
}

void NameSet::reserve(std::size_t count) {
  if (count <= names_.capacity()) return;
  names_.reserve(count);
  if (count > LinearLimit) rebuildIndex(count);
}

void NameSet::clear() {
  names_.clear();
  slots_.clear();
}

void NameSet::rebuildIndex(std::size_t count) {
  count = std::max(count, names_.size());
  // Stays a power of two so that size - 1 works as a mask; 33 names need 132 slots and get 256.
  std::size_t capacity = 32;
  while (capacity < 4 * count) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) indexName(i, hashOf(names_[i]));
}

void NameSet::indexName(std::size_t position, std::size_t hash) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hash & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(position + 1);
}

}  // namespace tavrin
