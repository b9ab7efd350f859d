#pragma once
// The members of the systems and bodies a mapping walks, read once.
//
// Each pass reads a system's members once per kind it maps, some twenty
// kinds in all. Read through Object::getValues and Object::getEntries, every
// read copies the whole member list, which for a system of thousands of
// members is most of the mapping's time. The index reads a holder's members
// once and answers a read of one kind by the class test of each member (its
// class record): the objects and their order are those of getValues and
// getEntries.
//
// The index keeps what it read until `clear`; it is for holders whose member
// list does not change while it is in use.
#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/Object.h>

namespace zelktavrin {

class MemberIndex {
 public:
  using Object = tavrin::Core::Object;

  /// The objects of the holder's members that are a T, each once, in member
  /// order (as Object::getValues).
  template <typename T>
  std::vector<std::shared_ptr<T>> values(const Object& holder) {
    std::vector<std::shared_ptr<T>> result;
    for (const auto& value : read(holder).values)
      if (auto cast = tavrin::Core::as<T>(value)) result.push_back(std::move(cast));
    return result;
  }

  /// The same for a holder read once: its members are not kept.
  template <typename T>
  std::vector<std::shared_ptr<T>> valuesOnce(const Object& holder) {
    std::vector<std::shared_ptr<Object>> fields;
    holder.extractObjectFieldsTo(fields);
    unique(fields);
    std::vector<std::shared_ptr<T>> result;
    for (const auto& field : fields)
      if (auto cast = tavrin::Core::as<T>(field)) result.push_back(std::move(cast));
    return result;
  }

  /// The holder's member objects, each once at its first place, none empty
  /// (the objects getValues and valuesOnce choose from, in the same order).
  const std::vector<std::shared_ptr<Object>>& fields(const Object& holder) { return read(holder).values; }

  /// The (member name, object) entries whose object is a T, in member order
  /// (as Object::getEntries).
  template <typename T>
  std::vector<std::pair<std::string, std::shared_ptr<T>>> entries(const Object& holder) {
    std::vector<std::pair<std::string, std::shared_ptr<T>>> result;
    // Every object an entry holds is among the holder's objects (both lists
    // read the same members), so without a T among these there is no entry
    // to read.
    const Members& values = read(holder);
    if (std::none_of(values.values.begin(), values.values.end(),
                     [](const std::shared_ptr<Object>& value) { return tavrin::Core::isA<T>(value); }))
      return result;
    for (const auto& [name, entry] : readEntries(holder).entries)
      if (auto cast = tavrin::Core::as<T>(entry)) result.emplace_back(name, std::move(cast));
    return result;
  }

  /// The name of the holder's first entry holding `object`; empty when none
  /// does. Reads the holder's entries: for diagnostics.
  std::string nameOf(const Object& holder, const Object* object) {
    const Members& members = readEntries(holder);
    for (const auto& [name, entry] : members.entries)
      if (entry.get() == object) return name;
    return {};
  }

  /// Forgets every holder read (their members may have changed).
  void clear() {
    holders.clear();
    lastHolder = nullptr;
    lastMembers = nullptr;
  }

 private:
  struct Members {
    /// The member objects, each once.
    std::vector<std::shared_ptr<Object>> values;
    /// The entries holding an object.
    std::vector<std::pair<std::string, std::shared_ptr<Object>>> entries;
    bool entriesRead = false;
  };

  Members& read(const Object& holder) {
    // A pass asks one holder for kind after kind.
    if (&holder == lastHolder) return *lastMembers;
    auto [found, added] = holders.try_emplace(&holder);
    Members& members = found->second;
    lastHolder = &holder;
    lastMembers = &members;
    if (!added) return members;
    holder.extractObjectFieldsTo(members.values);
    unique(members.values);
    return members;
  }

  // The entries are read the first time a kind of them is asked for: most
  // holders (bodies) are only asked for their objects.
  const Members& readEntries(const Object& holder) {
    Members& members = read(holder);
    if (members.entriesRead) return members;
    members.entriesRead = true;
    Object::EntryList entries;
    holder.extractEntriesTo(entries);
    members.entries.reserve(entries.size());
    for (auto& [name, value] : entries) {
      if (!value.isObject()) continue;
      auto object = std::move(value).asObject();
      if (object) members.entries.emplace_back(std::move(name), std::move(object));
    }
    return members;
  }

  /// Drops the repeats of an object after its first place; a member list
  /// rarely has any, so the usual case costs one sort of the addresses.
  static void unique(std::vector<std::shared_ptr<Object>>& values) {
    std::erase(values, nullptr);
    std::vector<const Object*> sorted;
    sorted.reserve(values.size());
    for (const auto& value : values) sorted.push_back(value.get());
    std::sort(sorted.begin(), sorted.end());
    if (std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end()) return;
    std::unordered_set<const Object*> seen;
    std::erase_if(values, [&](const std::shared_ptr<Object>& value) { return !seen.insert(value.get()).second; });
  }

  std::unordered_map<const Object*, Members> holders;
  /// The holder read last and its members (unordered_map nodes stay put).
  const Object* lastHolder = nullptr;
  Members* lastMembers = nullptr;
};

/// The name of a member of a system, given or found among the system's
/// entries when first asked for (most mappings never ask: only diagnostics
/// name the member).
class MemberKey {
 public:
  // NOLINTNEXTLINE(google-explicit-constructor): a name is a key.
  MemberKey(const std::string& name) : known(&name) {}
  MemberKey(MemberIndex& index, const tavrin::Core::Object& holder, const tavrin::Core::Object* object)
      : index(&index), holder(&holder), object(object) {}
  MemberKey(const MemberKey&) = delete;
  MemberKey& operator=(const MemberKey&) = delete;

  const std::string& str() const {
    if (!known) {
      found = index->nameOf(*holder, object);
      known = &found;
    }
    return *known;
  }

 private:
  mutable const std::string* known = nullptr;
  mutable std::string found;
  MemberIndex* index = nullptr;
  const tavrin::Core::Object* holder = nullptr;
  const tavrin::Core::Object* object = nullptr;
};

/// Calls `visit(object, key)` for each T among the holder's entries: each
/// object once, at its first entry, whose name is found only should the
/// visit ask for it. With the debug log on, every entry is visited with its
/// name (the log names the second entries it skips).
template <typename T, typename Visit>
void forEachEntry(MemberIndex& index, const tavrin::Core::Object& holder, Visit&& visit) {
  if (spdlog::should_log(spdlog::level::debug)) {
    for (const auto& [name, object] : index.entries<T>(holder)) visit(object, MemberKey(name));
    return;
  }
  for (const auto& object : index.values<T>(holder)) visit(object, MemberKey(index, holder, object.get()));
}

}  // namespace zelktavrin
