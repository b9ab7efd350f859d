#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <tavrin/Any.h>

namespace tavrin::Core {

// FieldMap holds an object's members by name in insertion order, so walks
// and the JSON form come out the same on every run. Entries are never
// removed. Most objects hold a handful of members and are searched linearly;
// past a few entries a hash index of positions (open addressing, no strings
// copied) keeps lookups constant for systems with thousands of attributes.
class FieldMap {
 public:
  using Entry = std::pair<std::string, Any>;
  using const_iterator = std::vector<Entry>::const_iterator;

  // The value stored under the name, or null.
  const Any* find(const std::string& name) const;
  // Inserts the name at the end, or replaces its value in place.
  void set(const std::string& name, Any&& value);
  // Makes room for `count` members in all, so that a map known to grow
  // large is not regrown (and its index rebuilt) at every doubling.
  void reserve(std::size_t count);

  std::size_t size() const { return entries_.size(); }
  bool empty() const { return entries_.empty(); }
  const_iterator begin() const { return entries_.begin(); }
  const_iterator end() const { return entries_.end(); }

 private:
  static constexpr std::size_t LinearLimit = 8;

  std::size_t findIndex(const std::string& name) const;
  // The same with the name's hash given (any value while there is no index).
  std::size_t findIndex(const std::string& name, std::size_t hash) const;
  // An index sized for `count` entries (at least the present ones).
  void rebuildIndex(std::size_t count = 0);
  void indexEntry(std::size_t position);
  void indexEntry(std::size_t position, std::size_t hash);

  std::vector<Entry> entries_;
  // Slots hold position + 1; 0 is free. Empty until entries_ outgrows LinearLimit.
  std::vector<std::uint32_t> slots_;
};

}  // namespace tavrin::Core
