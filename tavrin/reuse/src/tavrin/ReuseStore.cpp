#include <tavrin/ReuseStore.h>

#include <cerrno>
#include <cstdlib>
#include <list>
#include <mutex>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

namespace tavrin {

namespace {

struct Entry {
  ReuseKey key;
  ReuseStore::Kind kind;
  std::shared_ptr<void> value;
  std::size_t bytes;
};

// The budget TAVRIN_REUSE_BUDGET asks for; the default when it is unset or
// not a plain count of bytes.
std::size_t budgetFromEnvironment() {
  const char* text = std::getenv(ReuseStore::kBudgetVariable);
  if (!text || !*text) return ReuseStore::kDefaultBudget;
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || *end != '\0' || *text == '-') {
    SPDLOG_WARN("{}=\"{}\" is not a count of bytes; keeping up to {} bytes", ReuseStore::kBudgetVariable, text,
                ReuseStore::kDefaultBudget);
    return ReuseStore::kDefaultBudget;
  }
  return static_cast<std::size_t>(value);
}

// Most recently used first.
struct State {
  std::mutex mutex;
  std::list<Entry> entries;
  std::unordered_map<ReuseKey, std::list<Entry>::iterator, ReuseKey::Hash> index;
  std::size_t bytes = 0;
  std::size_t budget = budgetFromEnvironment();
  std::size_t hits = 0;
  std::size_t misses = 0;

  // Moves the entries that no longer fit into `gone` (released by the caller
  // once the lock is let go of: their destructors may be long).
  void trim(std::vector<std::shared_ptr<void>>& gone) {
    while (bytes > budget && !entries.empty()) erase(std::prev(entries.end()), gone);
  }
  void erase(std::list<Entry>::iterator at, std::vector<std::shared_ptr<void>>& gone) {
    bytes -= at->bytes;
    index.erase(at->key);
    gone.push_back(std::move(at->value));
    entries.erase(at);
  }
};

State& state() {
  static State* const kept = new State();  // never destroyed: kept documents are not unbound at exit
  return *kept;
}

}  // namespace

std::shared_ptr<void> ReuseStore::find(const ReuseKey& key) {
  State& s = state();
  std::lock_guard lock(s.mutex);
  auto found = s.index.find(key);
  if (found == s.index.end()) {
    ++s.misses;
    return nullptr;
  }
  ++s.hits;
  s.entries.splice(s.entries.begin(), s.entries, found->second);
  return found->second->value;
}

void ReuseStore::keep(const ReuseKey& key, Kind kind, std::shared_ptr<void> value, std::size_t bytes) {
  std::vector<std::shared_ptr<void>> gone;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto found = s.index.find(key); found != s.index.end()) s.erase(found->second, gone);
  if (bytes > s.budget) return;
  s.entries.push_front(Entry{key, kind, std::move(value), bytes});
  s.index.emplace(key, s.entries.begin());
  s.bytes += bytes;
  s.trim(gone);
}

void ReuseStore::forget(const ReuseKey& key) {
  std::vector<std::shared_ptr<void>> gone;
  State& s = state();
  std::lock_guard lock(s.mutex);
  if (auto found = s.index.find(key); found != s.index.end()) s.erase(found->second, gone);
}

void ReuseStore::forget(Kind kind) {
  std::vector<std::shared_ptr<void>> gone;
  State& s = state();
  std::lock_guard lock(s.mutex);
  for (auto at = s.entries.begin(); at != s.entries.end();) {
    auto next = std::next(at);
    if (at->kind == kind) s.erase(at, gone);
    at = next;
  }
}

void ReuseStore::clear() {
  std::vector<std::shared_ptr<void>> gone;
  State& s = state();
  std::lock_guard lock(s.mutex);
  while (!s.entries.empty()) s.erase(s.entries.begin(), gone);
}

void ReuseStore::setBudget(std::size_t bytes) {
  std::vector<std::shared_ptr<void>> gone;
  State& s = state();
  std::lock_guard lock(s.mutex);
  s.budget = bytes;
  s.trim(gone);
}

std::size_t ReuseStore::budget() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return s.budget;
}

ReuseStore::Usage ReuseStore::usage() {
  State& s = state();
  std::lock_guard lock(s.mutex);
  return Usage{s.entries.size(), s.bytes, s.hits, s.misses};
}

}  // namespace tavrin
