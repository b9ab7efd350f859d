// An answer remembered per native class of language objects, so that what
// depends only on an object's class (its type list, how it is wrapped) is
// worked out for the first object of the class and looked up by the class's
// record afterwards.
#pragma once

#include <unordered_map>
#include <utility>

#include <tavrin/Object.h>

namespace ztpy {

template <typename Entry>
class ClassMemo {
 public:
  /// The entry of the object's class: the remembered one, else the first of
  /// the pair `resolve(object)` returns, remembered when the second is true
  /// (an answer that may change later is worked out again next time).
  ///
  /// No lock of its own: the modules call it with the interpreter lock held,
  /// and `resolve` must not release it.
  template <typename Resolve>
  Entry get(const tavrin::Core::Object& object, Resolve&& resolve) {
    const tavrin::Core::ClassRecord* type = &object.classRecord();
    if (auto found = entries.find(type); found != entries.end()) return found->second;
    auto [entry, final] = resolve(object);
    if (final) entries.emplace(type, entry);
    return entry;
  }

 private:
  std::unordered_map<const tavrin::Core::ClassRecord*, Entry> entries;
};

}  // namespace ztpy
