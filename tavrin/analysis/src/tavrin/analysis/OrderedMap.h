#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace tavrin::Analysis {

// OrderedMap is a hash map that iterates in insertion order. The symbol tree
// keys its nodes by names and syntax nodes; what it collects from them (the
// valued paths, hence the evaluation order, and the order of diagnostics)
// must not depend on hash or pointer values, so every map that is walked is
// one of these. Entries are never removed, only all at once.
template <typename Key, typename Value, typename Hash = std::hash<Key>>
class OrderedMap {
 public:
  using Entry = std::pair<Key, Value>;

  // The value under `key`, or nullptr.
  const Value* find(const Key& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? nullptr : &entries_[it->second].second;
  }

  // Inserts (key, value) unless the key is present; returns the value that
  // stays under the key.
  Value& insert(const Key& key, Value value) {
    auto [it, added] = index_.try_emplace(key, entries_.size());
    if (added) entries_.emplace_back(key, std::move(value));
    return entries_[it->second].second;
  }

  // Moves every value to the end of `out` and leaves the map empty.
  void moveValuesTo(std::vector<Value>& out) {
    for (auto& entry : entries_) out.push_back(std::move(entry.second));
    entries_.clear();
    index_.clear();
  }

  bool empty() const { return entries_.empty(); }
  size_t size() const { return entries_.size(); }
  typename std::vector<Entry>::const_iterator begin() const { return entries_.begin(); }
  typename std::vector<Entry>::const_iterator end() const { return entries_.end(); }

 private:
  std::vector<Entry> entries_;
  std::unordered_map<Key, size_t, Hash> index_;
};

}  // namespace tavrin::Analysis
