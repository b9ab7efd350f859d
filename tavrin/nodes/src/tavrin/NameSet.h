#pragma once

#include <cstddef>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

#include <tavrin/OrderedMap.h>

namespace tavrin {

// NameSet is a set of names held flat in an OrderedMap with no values, so a
// model with thousands of attributes costs no allocation per name. Its
// arrays come from `Allocator`.
template <template <typename> class Allocator = std::allocator>
class BasicNameSet {
 public:
  BasicNameSet() = default;
  BasicNameSet(std::initializer_list<std::string> names) {
    for (const auto& name : names) insert(name);
  }

  // Adds the name; false when it was present.
  bool insert(const std::string& name) {
    const std::size_t before = names_.size();
    names_.insert(name, {});
    return names_.size() != before;
  }
  // Removes the name; false when it was absent.
  bool erase(const std::string& name) { return names_.erase(name); }
  bool contains(const std::string& name) const { return names_.contains(name); }
  // Makes room for `count` names in all (capacity only).
  void reserve(std::size_t count) { names_.reserve(count); }
  // Removes every name.
  void clear() { names_.clear(); }

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }

 private:
  struct None {};
  OrderedMap<std::string, None, std::hash<std::string>, Allocator> names_;
};

using NameSet = BasicNameSet<>;

}  // namespace tavrin
