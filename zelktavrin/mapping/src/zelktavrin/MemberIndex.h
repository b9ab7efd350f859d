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
#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <typeinfo>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/BundleSupport.h>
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
      if (isT[members.valueClasses[i]] == kYes) result.push_back(cast<T>(members.values[i]));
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
    std::vector<std::pair<std::string, std::shared_ptr<T>>> result;
    // Every object an entry holds is among the holder's objects (both lists
    // read the same members), so without a T among these there is no entry
    // to read.
    const Members& values = read(holder);
    const std::vector<char>& isAnyT = matches<T>();
    if (std::none_of(values.valueClasses.begin(), values.valueClasses.end(),
                     [&](std::uint32_t slot) { return isAnyT[slot] == kYes; }))
      return result;
    const Members& members = readEntries(holder);
    const std::vector<char>& isT = matches<T>();
    for (std::size_t i = 0; i < members.entries.size(); ++i)
      if (isT[members.entryClasses[i]] == kYes)
        result.emplace_back(members.entries[i].first, cast<T>(members.entries[i].second));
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

  /// Whether the object is a T, told by its class (one class test per class).
  /// A class met first here keeps its object as the class's sample.
  template <typename T>
  bool isA(const std::shared_ptr<Object>& object) {
    bool newSample = false;
    const std::uint32_t slot = classOf(*object, newSample);
    if (newSample) heldSamples.push_back(object);
    return matches<T>()[slot] == kYes;
  }

  /// Forgets every holder read (their members may have changed). What the
  /// thread learnt of the classes stays.
  void clear() {
    holders.clear();
    lastHolder = nullptr;
    lastMembers = nullptr;
    samples.clear();
    metSlots.clear();
    resolved.clear();
    heldSamples.clear();
    table = nullptr;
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
    // A pass asks one holder for kind after kind.
    if (&holder == lastHolder) return *lastMembers;
    auto [found, added] = holders.try_emplace(&holder);
    Members& members = found->second;
    lastHolder = &holder;
    lastMembers = &members;
    if (!added) return members;
    holder.extractObjectFieldsTo(members.values);
    unique(members.values);
    members.valueClasses.reserve(members.values.size());
    bool newSample = false;
    for (const auto& value : members.values) members.valueClasses.push_back(classOf(*value, newSample));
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
      bool newSample = false;
      members.entryClasses.push_back(classOf(*object, newSample));
      members.entries.emplace_back(std::move(name), std::move(object));
    }
    return members;
  }

  /// An object known to be a T as a T: a static cast unless T has Object as
  /// a virtual base or more than once (then the thread's memoised cast).
  template <typename T>
  static std::shared_ptr<T> cast(const std::shared_ptr<Object>& object) {
    if constexpr (requires(Object* base) { static_cast<T*>(base); }) return std::static_pointer_cast<T>(object);
    else return tavrin::bundle::pointerCast<T>(object);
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

  // What a class's objects are does not change, so each thread keeps what it
  // learnt across mappings: a slot for each class met, and for each kind
  // asked for, whether the objects of each slot are of it. A class is tested
  // against a kind once per thread, on a sample of the mapping that first
  // needs the answer; a slot whose class a mapping has not met stays unknown
  // and is never read by it.
  //
  // Classes are keyed by the address of their type_info: hashing a
  // type_index hashes the class's mangled name. Should one class have two
  // type_info objects (in two shared libraries), it only gets two slots,
  // each answering the same.
  static constexpr char kUnknown = 0;
  static constexpr char kNo = 1;
  static constexpr char kYes = 2;

  struct ClassTable {
    std::unordered_map<const std::type_info*, std::uint32_t> slots;
    /// By kind (kindId), by slot: kUnknown, kNo or kYes. A deque, so that the
    /// answers handed out for one kind stay in place while others are added.
    std::deque<std::vector<char>> kinds;
  };

  /// The thread's table, bound for one mapping (which runs on one thread).
  ClassTable& classTable() {
    if (!table) {
      thread_local ClassTable threadTable;
      table = &threadTable;
    }
    return *table;
  }

  static std::size_t nextKindId() {
    static std::atomic<std::size_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed);
  }
  /// A number for each kind asked for, the same on every thread.
  template <typename T>
  static std::size_t kindId() {
    static const std::size_t id = nextKindId();
    return id;
  }

  /// The slot of the object's class; `newSample` tells whether the object is
  /// this mapping's first of its class (and became its sample).
  std::uint32_t classOf(const Object& object, bool& newSample) {
    ClassTable& classes = classTable();
    auto [found, added] =
        classes.slots.try_emplace(&typeid(object), static_cast<std::uint32_t>(classes.slots.size()));
    const std::uint32_t slot = found->second;
    if (slot >= samples.size()) samples.resize(slot + 1, nullptr);
    newSample = samples[slot] == nullptr;
    if (newSample) {
      samples[slot] = &object;
      metSlots.push_back(slot);
    }
    return slot;
  }

  /// For each class slot, whether its objects are a T (known for every class
  /// this mapping met).
  template <typename T>
  const std::vector<char>& matches() {
    ClassTable& classes = classTable();
    const std::size_t kind = kindId<T>();
    if (kind >= classes.kinds.size()) classes.kinds.resize(kind + 1);
    if (kind >= resolved.size()) resolved.resize(kind + 1, 0);
    std::vector<char>& isT = classes.kinds[kind];
    if (isT.size() < samples.size()) isT.resize(samples.size(), kUnknown);
    for (std::size_t& i = resolved[kind]; i < metSlots.size(); ++i) {
      char& answer = isT[metSlots[i]];
      if (answer == kUnknown) answer = dynamic_cast<const T*>(samples[metSlots[i]]) ? kYes : kNo;
    }
    return isT;
  }

  std::unordered_map<const Object*, Members> holders;
  /// The holder read last and its members (unordered_map nodes stay put).
  const Object* lastHolder = nullptr;
  Members* lastMembers = nullptr;
  ClassTable* table = nullptr;
  /// By slot, this mapping's first object of the class (held by `holders` or
  /// `heldSamples`); null for a class it has not met.
  std::vector<const Object*> samples;
  /// The slots this mapping met, in the order met.
  std::vector<std::uint32_t> metSlots;
  /// By kind, how many of `metSlots` have their answer for it.
  std::vector<std::size_t> resolved;
  std::vector<std::shared_ptr<Object>> heldSamples;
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
