#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace tavrin {

// NameSet is a set of names held flat: the names in one vector and, past a
// few names, a hash index of their positions (open addressing) beside them,
// so a model with thousands of attributes costs no allocation per name.
class NameSet {
 public:
  NameSet() = default;
  NameSet(std::initializer_list<std::string> names);

  // Adds the name; false when it was present.
  bool insert(const std::string& name);
  // Removes the name; false when it was absent.
  bool erase(const std::string& name);
  bool contains(const std::string& name) const;
  // Makes room for `count` names in all (capacity only).
  void reserve(std::size_t count);
  // Removes every name.
  void clear();

  std::size_t size() const { return names_.size(); }
  bool empty() const { return names_.empty(); }

 private:
  static constexpr std::size_t LinearLimit = 8;
  static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);

  // The position of the name, whose hash is given while there is an index.
  std::size_t positionOf(const std::string& name, std::size_t hash) const;
  // An index sized for `count` names (at least the present ones).
  void rebuildIndex(std::size_t count = 0);
  void indexName(std::size_t position, std::size_t hash);

  std::vector<std::string> names_;
  // Positions + 1 (0 is free); empty while the names are few.
  std::vector<std::uint32_t> slots_;
};

}  // namespace tavrin
