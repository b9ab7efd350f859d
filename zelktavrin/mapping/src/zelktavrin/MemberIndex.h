#pragma once
// The members of the systems and bodies a mapping walks, read once and told
// apart by class once per class.
//
// Each pass reads a system's members once per kind it maps, some twenty
// kinds in all. Read through Object::getValues and Object::getEntries, every
// read copies the whole member list and runs a class test on every member,
// which for a system of thousands of members is most of the mapping's time.
// The index reads a holder's members once, notes the class of each, and
// answers a read of one kind by testing each class met once: the objects and
// their order are those of getValues and getEntries.
//
// The index keeps what it read until `clear`; it is for holders whose member
// list does not change while it is in use.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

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
    const Members& members = read(holder);
    const std::vector<char>& isT = matches<T>();
    std::vector<std::shared_ptr<T>> result;
    for (std::size_t i = 0; i < members.values.size(); ++i)
      if (isT[members.valueClasses[i]]) result.push_back(cast<T>(members.values[i]));
    return result;
  }

  /// The same for a holder read once: its members are not kept, only their
  /// classes are told apart (once per class).
  template <typename T>
  std::vector<std::shared_ptr<T>> valuesOnce(const Object& holder) {
    std::vector<std::shared_ptr<Object>> fields;
    holder.extractObjectFieldsTo(fields);
    unique(fields);
    std::vector<std::shared_ptr<T>> result;
    for (const auto& field : fields)
      if (isA<T>(field)) result.push_back(cast<T>(field));
    return result;
  }

  /// The holder's member objects, each once at its first place, none empty
  /// (the objects getValues and valuesOnce choose from, in the same order).
  const std::vector<std::shared_ptr<Object>>& fields(const Object& holder) { return read(holder).values; }

  /// The (member name, object) entries whose object is a T, in member order
  /// (as Object::getEntries).
  template <typename T>
  std::vector<std::pair<std::string, std::shared_ptr<T>>> entries(const Object& holder) {
    const Members& members = readEntries(holder);
    const std::vector<char>& isT = matches<T>();
    std::vector<std::pair<std::string, std::shared_ptr<T>>> result;
    for (std::size_t i = 0; i < members.entries.size(); ++i)
      if (isT[members.entryClasses[i]])
        result.emplace_back(members.entries[i].first, cast<T>(members.entries[i].second));
    return result;
  }

  /// Whether the object is a T, told by its class (one class test per class).
  /// A class met first here keeps its object as the class's sample.
  template <typename T>
  bool isA(const std::shared_ptr<Object>& object) {
    const std::size_t before = samples.size();
    const std::uint32_t slot = classOf(*object);
    if (samples.size() != before) heldSamples.push_back(object);
    return matches<T>()[slot] != 0;
  }

  /// Forgets every holder read (their members may have changed).
  void clear() {
    holders.clear();
    classIndex.clear();
    samples.clear();
    heldSamples.clear();
    kinds.clear();
  }

 private:
  struct Members {
    /// The member objects, each once, and the slot of each one's class.
    std::vector<std::shared_ptr<Object>> values;
    std::vector<std::uint32_t> valueClasses;
    /// The entries holding an object, and the slot of each one's class.
    std::vector<std::pair<std::string, std::shared_ptr<Object>>> entries;
    std::vector<std::uint32_t> entryClasses;
    bool entriesRead = false;
  };

  Members& read(const Object& holder) {
    auto [found, added] = holders.try_emplace(&holder);
    Members& members = found->second;
    if (!added) return members;
    holder.extractObjectFieldsTo(members.values);
    unique(members.values);
    members.valueClasses.reserve(members.values.size());
    for (const auto& value : members.values) members.valueClasses.push_back(classOf(*value));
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
    members.entryClasses.reserve(entries.size());
    for (auto& [name, value] : entries) {
      if (!value.isObject()) continue;
      auto object = std::move(value).asObject();
      if (!object) continue;
      members.entryClasses.push_back(classOf(*object));
      members.entries.emplace_back(std::move(name), std::move(object));
    }
    return members;
  }

  /// An object known to be a T as a T: a static cast unless T has Object as
  /// a virtual base.
  template <typename T>
  static std::shared_ptr<T> cast(const std::shared_ptr<Object>& object) {
    if constexpr (requires(Object* base) { static_cast<T*>(base); }) return std::static_pointer_cast<T>(object);
    else return std::dynamic_pointer_cast<T>(object);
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

  // Classes are keyed by the address of their type_info: hashing a
  // type_index hashes the class's mangled name. Should one class have two
  // type_info objects (in two shared libraries), it only gets two slots,
  // each answering the same.
  std::uint32_t classOf(const Object& object) {
    auto [found, added] = classIndex.try_emplace(&typeid(object), static_cast<std::uint32_t>(samples.size()));
    if (added) samples.push_back(&object);
    return found->second;
  }

  /// For each class slot, whether its objects are a T.
  template <typename T>
  const std::vector<char>& matches() {
    std::vector<char>& isT = kinds[&typeid(T)];
    for (std::size_t i = isT.size(); i < samples.size(); ++i)
      isT.push_back(dynamic_cast<const T*>(samples[i]) != nullptr);
    return isT;
  }

  std::unordered_map<const Object*, Members> holders;
  std::unordered_map<const std::type_info*, std::uint32_t> classIndex;
  /// One object of each class slot (held by `holders` or `heldSamples`).
  std::vector<const Object*> samples;
  std::vector<std::shared_ptr<Object>> heldSamples;
  std::unordered_map<const std::type_info*, std::vector<char>> kinds;
};

}  // namespace zelktavrin
