/*
 * Keeps distinct names in a list, scanned while there is no hash table and otherwise looked up
 * through a table of positions plus one, with 0 for a free slot. Inserting searches first, so a
 * duplicate changes nothing. Erasing does not keep the order of the names.
 */
#include <tavrin/NameSet.h>

#include <functional>
#include <string_view>
#include <utility>

namespace tavrin::Core {

namespace {

std::size_t hashOf(const std::string& name) { return std::hash<std::string_view>{}(name); }

}  // namespace

NameSet::NameSet(std::initializer_list<std::string> names) {
  for (const auto& name : names) insert(name);
}

std::size_t NameSet::positionOf(const std::string& name) const {
  if (slots_.empty()) {
    for (std::size_t i = 0; i < names_.size(); ++i)
      if (names_[i] == name) return i;
    return NotFound;
  }
  const std::size_t mask = slots_.size() - 1;
  for (std::size_t slot = hashOf(name) & mask;; slot = (slot + 1) & mask) {
    const std::uint32_t held = slots_[slot];
    if (held == 0) return NotFound;
    if (names_[held - 1] == name) return held - 1;
  }
}

bool NameSet::insert(const std::string& name) {
  if (positionOf(name) != NotFound) return false;
  names_.push_back(name);
  if (slots_.empty() && names_.size() <= LinearLimit) return true;
  // Keep the table at most half full.
  if (slots_.size() < 2 * names_.size()) {
    // With 32 slots the 17th name gets here (32 < 34), and the new table has 128.
    rebuildIndex();
  } else {
    indexName(names_.size() - 1);
  }
  return true;
}

bool NameSet::erase(const std::string& name) {
  const std::size_t i = positionOf(name);
  if (i == NotFound) return false;
  // The last name fills the gap, so nothing else shifts.
  names_[i] = std::move(names_.back());
  names_.pop_back();
  // The moved name's slot holds its old position, and merely freeing the erased name's slot could
  // cut a probe run short and hide names beyond it.
  if (!slots_.empty()) rebuildIndex();
  return true;
}

void NameSet::rebuildIndex() {
  std::size_t capacity = 32;
  while (capacity < 4 * names_.size()) capacity *= 2;
  slots_.assign(capacity, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) indexName(i);
}

void NameSet::indexName(std::size_t position) {
  const std::size_t mask = slots_.size() - 1;
  std::size_t slot = hashOf(names_[position]) & mask;
  while (slots_[slot] != 0) slot = (slot + 1) & mask;
  slots_[slot] = static_cast<std::uint32_t>(position + 1);
}

}  // namespace tavrin::Core
