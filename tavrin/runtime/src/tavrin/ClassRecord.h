#pragma once

// ClassRecord says what a native class of the language is: its chain of
// classes from the root and every trait it takes. The bundle class generator
// writes one constant record per class and per trait; an object answers its
// class's record through one virtual call (Object::classRecord), and the
// class tests isA and as (Object.h) read it.
//
// The record is an address-identified constant: the classes of separately
// generated bundles need no common numbering, and a record is never built or
// changed at run time. A class is tested by the display of its chain (the
// chain of an object's class holds a class it derives from at that class's
// depth: one load and one comparison); a trait by a short list of the traits
// the class takes, with their own bases and those of the class's bases, each
// once (a handful at most in the standard bundles).

#include <cstddef>
#include <span>

namespace tavrin::Core {

class Object;

struct ClassRecord {
  // A trait a class takes, and how an object of the class is seen as it and back.
  struct TraitEntry {
    const ClassRecord* trait;
    void* (*view)(Object* object);
    Object* (*object)(void* trait);
  };

  // The qualified class name, as the object's type list has it.
  const char* name;
  bool isTrait;
  // From the root (tavrin::Core::Object, or the first trait of a trait's
  // chain) to this record, which ends it.
  std::span<const ClassRecord* const> chain;
  // Empty for a trait.
  std::span<const TraitEntry> traits;

  std::size_t depth() const { return chain.size() - 1; }

  // Whether objects of this class are also of `target` (a class or a trait).
  bool derivesFrom(const ClassRecord& target) const {
    if (target.isTrait) return traitEntry(target) != nullptr;
    return !isTrait && derivesFromClass(target);
  }

  // The same for a target known to be a class, for a record known to be one
  // too (an object's own): one load and one comparison, inlined at the test.
  [[gnu::always_inline]] bool derivesFromClass(const ClassRecord& target) const {
    const std::size_t at = target.chain.size() - 1;
    return at < chain.size() && chain[at] == &target;
  }

  // The entry of a trait this class takes; null when it takes none such.
  const TraitEntry* traitEntry(const ClassRecord& trait) const {
    for (const TraitEntry& entry : traits) {
      if (entry.trait == &trait) return &entry;
    }
    return nullptr;
  }
};

namespace detail {
template <typename Class, typename Trait>
void* viewAsTrait(Object* object) {
  return static_cast<Trait*>(static_cast<Class*>(object));
}
template <typename Class, typename Trait>
Object* objectOfTrait(void* trait) {
  return static_cast<Class*>(static_cast<Trait*>(trait));
}
}  // namespace detail

// The entry of `Trait` in the record of `Class`, which takes it.
template <typename Class, typename Trait>
constexpr ClassRecord::TraitEntry traitEntry() {
  return {&Trait::kClassRecord, &detail::viewAsTrait<Class, Trait>, &detail::objectOfTrait<Class, Trait>};
}

}  // namespace tavrin::Core
