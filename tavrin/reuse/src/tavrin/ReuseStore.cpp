/*
 * Keeps shared values of mixed types by key within a byte budget, dropping the least recently used
 * first. entries_ is ordered from most to least recent use, index_ maps each key to its place
 * there, and bytes_ is the sum of the entries' charges; the three must change together. Public
 * calls take mutex_ and then use erase and trim, which do not lock themselves and hand removed
 * values back through gone.
 */
#include <tavrin/ReuseStore.h>

#include <charconv>
#include <cstdlib>
#include <string>
#include <utility>

#include <spdlog/spdlog.h>

namespace tavrin {

namespace {

constexpr bool blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

// The budget TAVRIN_REUSE_BUDGET asks for; the default when it is unset or
// not a plain count of bytes.
std::size_t budgetFromEnvironment() {
  const char* text = std::getenv(ReuseStore::kBudgetVariable);
  if (!text || !*text) return ReuseStore::kDefaultBudget;
  if (auto budget = ReuseStore::parseBudget(text)) return *budget;
  SPDLOG_WARN("{}=\"{}\" is not a count of bytes; keeping up to {} bytes", ReuseStore::kBudgetVariable, text,
              ReuseStore::kDefaultBudget);
  return ReuseStore::kDefaultBudget;
}

}  // namespace

std::optional<std::size_t> ReuseStore::parseBudget(std::string_view text) {
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::size_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The number must fit and use up the trimmed text: 64 is accepted, 64MB is not.
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

ReuseStore::ReuseStore(std::size_t budget) : ReuseStore(budget, Uses{}) {}

ReuseStore::ReuseStore(std::size_t budget, Uses uses) : uses_(uses), budget_(budget) {}

ReuseStore::~ReuseStore() = default;

const std::shared_ptr<ReuseStore>& ReuseStore::process() {
  // Never destroyed: kept documents are not unbound at exit.
  static const auto* const kept = new std::shared_ptr<ReuseStore>(std::make_shared<ReuseStore>(budgetFromEnvironment()));
  return *kept;
}

// With a budget of 100 and charges of 40, 50 and 30 from front to back, the 30 goes and the
// remaining 90 stay.
void ReuseStore::trim(std::vector<std::shared_ptr<void>>& gone) {
  while (bytes_ > budget_ && !entries_.empty()) erase(std::prev(entries_.end()), gone);
}

void ReuseStore::erase(Entries::iterator at, std::vector<std::shared_ptr<void>>& gone) {
  // The entry is read here and below before it leaves the list, which invalidates the iterator.
  bytes_ -= at->bytes;
  index_.erase(at->key);
  gone.push_back(std::move(at->value));
  entries_.erase(at);
}

std::shared_ptr<void> ReuseStore::findOf(const ReuseKey& key, std::type_index type,
                                         const std::function<bool(const void*)>& matches) {
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  // An entry of another type or one that matches rejects counts as a miss and stays in place. The
  // predicate runs under the lock, so a slow one holds up other callers.
  if (found == index_.end() || found->second->type != type || (matches && !matches(found->second->value.get()))) {
    ++misses_;
    return nullptr;
  }
  ++hits_;
  // Splicing relinks the node without invalidating iterators, so index_ stays correct.
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->value;
}

void ReuseStore::keepOf(const ReuseKey& key, std::type_index type, std::shared_ptr<void> value, std::size_t bytes) {
  // Declared before the lock so that it is destroyed after the unlock: destructors of dropped
  // values then run outside the mutex.
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  if (auto found = index_.find(key); found != index_.end()) erase(found->second, gone);
  // An oversized value would make trim empty the store. The entry previously under this key is
  // gone even so.
  if (bytes > budget_) return;
  entries_.push_front(Entry{key, type, std::move(value), bytes});
  index_.emplace(key, entries_.begin());
  bytes_ += bytes;
  trim(gone);
}

void ReuseStore::forget(const ReuseKey& key, const void* value) {
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  auto found = index_.find(key);
  // Passing the value protects a newer one stored under the same key since; null removes whatever
  // is there.
  if (found != index_.end() && (!value || found->second->value.get() == value)) erase(found->second, gone);
}

void ReuseStore::forgetOf(std::type_index type) {
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  for (auto at = entries_.begin(); at != entries_.end();) {
    // Taken before erase, which would invalidate the iterator to step from.
    auto next = std::next(at);
    if (at->type == type) erase(at, gone);
    at = next;
  }
}

void ReuseStore::clear() {
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  while (!entries_.empty()) erase(entries_.begin(), gone);
}

void ReuseStore::setBudget(std::size_t bytes) {
  std::vector<std::shared_ptr<void>> gone;
  std::lock_guard lock(mutex_);
  budget_ = bytes;
  // A lower budget takes effect at once, not at the next keep.
  trim(gone);
}

std::size_t ReuseStore::budget() const {
  std::lock_guard lock(mutex_);
  return budget_;
}

ReuseStore::Usage ReuseStore::usage() const {
  std::lock_guard lock(mutex_);
  return Usage{entries_.size(), bytes_, hits_, misses_};
}

}  // namespace tavrin
