#pragma once

#include <cstddef>
#include <memory>

#include <tavrin/ReuseKey.h>

namespace tavrin {

// ReuseStore is everything a process keeps between loads: source files cut
// into tokens, bundle documents analysed once, whole loads analysed and
// sorted. Each entry is found by a ReuseKey made from the bytes it was made
// from, so a load that finds one gets exactly what it would have made itself;
// an edited file simply has another key. Nothing is trusted by time or path.
//
// One byte budget bounds the whole store: an entry states what it costs when
// kept, and the least recently used entries go first once the sum is over
// the budget. The budget is kDefaultBudget unless TAVRIN_REUSE_BUDGET (a
// count of bytes) says otherwise when the store is first used, and can be set
// at any time; 0 turns reuse off (nothing is kept, everything is made anew).
// An entry larger than the budget is not kept. Entries that go are released
// outside the store's lock: their users hold them as long as they need.
// All functions are safe to call from several threads.
class ReuseStore {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;
  static constexpr const char* kBudgetVariable = "TAVRIN_REUSE_BUDGET";

  // What an entry holds, so that one kind can be forgotten alone.
  enum class Kind { Source, Bundles, Load };

  // The entry kept under `key` (marked as used just now), or null.
  static std::shared_ptr<void> find(const ReuseKey& key);
  template <class T>
  static std::shared_ptr<T> find(const ReuseKey& key) {
    return std::static_pointer_cast<T>(find(key));
  }
  // Keeps `value` under `key`, replacing what was kept there, when it fits
  // the budget; entries used least recently go until the sum fits.
  static void keep(const ReuseKey& key, Kind kind, std::shared_ptr<void> value, std::size_t bytes);
  // Forgets one entry, every entry of a kind, or everything.
  static void forget(const ReuseKey& key);
  static void forget(Kind kind);
  static void clear();

  static void setBudget(std::size_t bytes);
  static std::size_t budget();
  static bool enabled() { return budget() != 0; }

  struct Usage {
    std::size_t entries = 0;
    std::size_t bytes = 0;
    std::size_t hits = 0;
    std::size_t misses = 0;
  };
  static Usage usage();
};

}  // namespace tavrin
