#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <utility>

#include <tavrin/Any.h>
#include <tavrin/OrderedMap.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Core {

// FieldMap holds an object's members by name in insertion order, so walks
// and the JSON form come out the same on every run. Entries are never
// removed. Its arrays are small and made and dropped with every object, so
// they come from the per-thread block cache.
class FieldMap {
 public:
  using Map = OrderedMap<std::string, Any, std::hash<std::string>, RecyclingAllocator>;
  using const_iterator = decltype(std::declval<const Map&>().begin());

  // The value stored under the name, or null.
  const Any* find(const std::string& name) const { return map_.find(name); }
  // Inserts the name at the end, or replaces its value in place.
  void set(const std::string& name, Any&& value) {
    if (map_.empty()) map_.reserve(4);  // skips the first regrowths of a typical object
    map_.set(name, std::move(value));
  }
  // Makes room for `count` members in all, so that a map known to grow
  // large is not regrown (and its index rebuilt) at every doubling.
  void reserve(std::size_t count) { map_.reserve(count); }

  std::size_t size() const { return map_.size(); }
  bool empty() const { return map_.empty(); }
  const_iterator begin() const { return map_.begin(); }
  const_iterator end() const { return map_.end(); }

 private:
  Map map_;
};

}  // namespace tavrin::Core
