#pragma once

// Maps kept by the address of live objects (the targets of input signals,
// say) forget the objects that have gone. Sweeping the whole map at every new
// entry would make a step that meets n new objects cost n²; sweeping it when
// it has doubled since the last sweep costs a constant per entry, amortised,
// and keeps the map within twice the live entries (and a small floor).

#include <algorithm>
#include <cstddef>

namespace zelktavrin::detail {

class GoneEntries {
 public:
  /// Called before a new entry goes into `map`: drops the entries for which
  /// `gone(entry)` holds, when the map has doubled since the last time.
  template <typename Map, typename Gone>
  void beforeAdding(Map& map, Gone gone) {
    if (map.size() < sweepAt) return;
    std::erase_if(map, gone);
    sweepAt = std::max(kFloor, 2 * map.size());
  }

 private:
  static constexpr std::size_t kFloor = 64;
  std::size_t sweepAt = kFloor;
};

}  // namespace zelktavrin::detail
