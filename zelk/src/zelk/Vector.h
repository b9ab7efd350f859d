#pragma once

#include <cstddef>
#include <unordered_map>
#include <utility>
#include <vector>

namespace zelk {

/// Engine growable array.
template <typename T>
using Vector = std::vector<T>;

/// Engine array of plain values (vertices, indices).
template <typename T>
using VectorPOD = std::vector<T>;

/// Unique elements kept in insertion order, with a hash index so that
/// `contains` and `erase` do not scan.
template <typename T>
class SetVector {
public:
  using const_iterator = typename std::vector<T>::const_iterator;

  /// Appends the element unless present; true when it was added.
  bool insert(const T& value) {
    if (mIndex.count(value)) return false;
    mIndex.emplace(value, mItems.size());
    mItems.push_back(value);
    return true;
  }
  bool push_back(const T& value) { return insert(value); }
  bool contains(const T& value) const { return mIndex.count(value) != 0; }
  /// Removes the element, keeping the order of the others; true when found.
  bool erase(const T& value) {
    auto it = mIndex.find(value);
    if (it == mIndex.end()) return false;
    std::size_t pos = it->second;
    mIndex.erase(it);
    mItems.erase(mItems.begin() + static_cast<std::ptrdiff_t>(pos));
    for (std::size_t i = pos; i < mItems.size(); ++i) mIndex[mItems[i]] = i;
    return true;
  }
  void clear() { mItems.clear(); mIndex.clear(); }

  std::size_t size() const { return mItems.size(); }
  bool empty() const { return mItems.empty(); }
  const T& operator[](std::size_t i) const { return mItems[i]; }
  const_iterator begin() const { return mItems.begin(); }
  const_iterator end() const { return mItems.end(); }
  const std::vector<T>& items() const { return mItems; }

private:
  std::vector<T> mItems;
  std::unordered_map<T, std::size_t> mIndex;
};

}  // namespace zelk
