#pragma once

#include <cstddef>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include <tavrin/ReuseKey.h>

namespace tavrin {

// ReuseStore is what a language context keeps between its loads and the
// loads of other contexts given the same store: source files cut into
// tokens, bundle documents analysed once, whole loads analysed and sorted.
// (Bundle headers, read by the bundle search before any context has a
// store, are kept in the process's store.) Each entry is found by a ReuseKey made from the bytes
// it was made from and by its class, so a load that finds one gets exactly
// what it would have made itself; an edited file simply has another key.
// Nothing is trusted by time or path.
//
// One byte budget bounds the store: each entry is charged what it states it
// holds (its bytes()), and the least recently used entries go first once the
// sum is over the budget. An entry larger than the budget is not kept; a
// budget of 0 keeps nothing (every load makes everything anew). Entries that
// go are released outside the store's lock: their users hold them as long
// as they need. All functions are safe to call from several threads.
//
// Every context uses the process's store unless it is given another (tests
// and measurements make their own, with the uses they compare).
class ReuseStore {
 public:
  static constexpr std::size_t kDefaultBudget = std::size_t{64} << 20;
  static constexpr const char* kBudgetVariable = "TAVRIN_REUSE_BUDGET";

  // What the loads on a store may take from it besides tokens and headers.
  struct Uses {
    // Bundle documents analysed once for the loads of models outside them.
    bool sharedBundles = true;
    // Whole loads of unchanged files.
    bool keptLoads = true;
  };

  explicit ReuseStore(std::size_t budget = kDefaultBudget);
  ReuseStore(std::size_t budget, Uses uses);
  ~ReuseStore();
  ReuseStore(const ReuseStore&) = delete;
  ReuseStore& operator=(const ReuseStore&) = delete;

  // The process's store, its budget read from TAVRIN_REUSE_BUDGET when it is
  // first used (the default when unset or not a count, with a warning).
  static const std::shared_ptr<ReuseStore>& process();
  // A budget as TAVRIN_REUSE_BUDGET spells it: decimal digits, blanks before
  // and after allowed; none for anything else (a sign, a fraction, a number
  // beyond a size_t).
  static std::optional<std::size_t> parseBudget(std::string_view text);

  // The entry of class T kept under `key` (marked as used just now), when
  // `matches` holds for it; else null. `matches` runs under the store's
  // lock: it compares what the entry was made of with what the caller
  // would make it of (a key holds digests, not the bytes).
  template <class T>
  std::shared_ptr<T> find(const ReuseKey& key, const std::function<bool(const T&)>& matches = nullptr) {
    std::function<bool(const void*)> test;
    if (matches) test = [&matches](const void* value) { return matches(*static_cast<const T*>(value)); };
    return std::static_pointer_cast<T>(findOf(key, typeid(std::remove_const_t<T>), test));
  }
  // Keeps `value` under `key`, replacing what was kept there, charged its
  // bytes(), when it fits the budget; entries used least recently go until
  // the sum fits.
  template <class T>
  void keep(const ReuseKey& key, std::shared_ptr<T> value) {
    const std::size_t bytes = value->bytes();
    std::shared_ptr<const void> held = std::move(value);
    keepOf(key, typeid(std::remove_const_t<T>), std::const_pointer_cast<void>(std::move(held)), bytes);
  }
  // Forgets one entry (only when it is `value`, if given), every entry of
  // class T, or everything.
  void forget(const ReuseKey& key, const void* value = nullptr);
  template <class T>
  void forget() {
    forgetOf(typeid(std::remove_const_t<T>));
  }
  void clear();

  void setBudget(std::size_t bytes);
  std::size_t budget() const;
  bool enabled() const { return budget() != 0; }
  const Uses& uses() const { return uses_; }

  struct Usage {
    std::size_t entries = 0;
    std::size_t bytes = 0;
    std::size_t hits = 0;
    std::size_t misses = 0;
  };
  Usage usage() const;

 private:
  struct Entry {
    ReuseKey key;
    std::type_index type;
    std::shared_ptr<void> value;
    std::size_t bytes;
  };
  using Entries = std::list<Entry>;

  std::shared_ptr<void> findOf(const ReuseKey& key, std::type_index type,
                               const std::function<bool(const void*)>& matches);
  void keepOf(const ReuseKey& key, std::type_index type, std::shared_ptr<void> value, std::size_t bytes);
  void forgetOf(std::type_index type);
  // Moves the entries that no longer fit into `gone` (released by the caller
  // once the lock is let go of: their destructors may be long).
  void trim(std::vector<std::shared_ptr<void>>& gone);
  void erase(Entries::iterator at, std::vector<std::shared_ptr<void>>& gone);

  const Uses uses_;
  mutable std::mutex mutex_;
  // Most recently used first.
  Entries entries_;
  std::unordered_map<ReuseKey, Entries::iterator, ReuseKey::Hash> index_;
  std::size_t bytes_ = 0;
  std::size_t budget_;
  std::size_t hits_ = 0;
  std::size_t misses_ = 0;
};

}  // namespace tavrin
