#pragma once

// "Which of these classes is this object, testing them in order?" for code
// that asks it about the same objects every step, with a memo of what a
// reader found in the engine for the object last seen in one place. The class
// tests are those of the class records (tavrin::Core::as); only what was
// found in the engine is remembered, and it is forgotten with the object.
//
// Single-thread: a ClassMemo belongs to one reader.

#include <cstddef>
#include <memory>
#include <tuple>

#include <tavrin/Object.h>

namespace zelktavrin::detail {

/// The object last seen in one place by a FirstClass test: its address and
/// its owner, which tells a new object at the same address apart.
struct ClassMemo {
  const void* object = nullptr;
  std::weak_ptr<const void> owner;
  /// What a reader found in the engine for that object (see EngineMemo in
  /// the output listener), forgotten with the object.
  void* engine = nullptr;
  unsigned long engineNames = ~0ul;
  unsigned long engineContent = ~0ul;
  bool secondaryFound = false;
  void* secondary = nullptr;

  /// Forgets what was found in the engine and in the snapshot map.
  void forgetFound() {
    engine = nullptr;
    engineNames = engineContent = ~0ul;
    secondaryFound = false;
    secondary = nullptr;
  }
};

/// The first of Ts... that an object is, as a chain of class tests in that
/// order finds it. The memo forgets what was found in the engine when it sees
/// another object.
template <typename... Ts>
class FirstClass {
 public:
  template <typename S>
  FirstClass(ClassMemo& memo, const std::shared_ptr<S>& object) : owner_(object) {
    if (!object) {
      memo = ClassMemo{};
      return;
    }
    const bool same = memo.object == static_cast<const void*>(object.get()) && !memo.owner.expired() &&
                      !memo.owner.owner_before(object) && !object.owner_before(memo.owner);
    if (!same) {
      memo.object = object.get();
      memo.owner = object;
      memo.forgetFound();
    }
    resolve(object.get(), std::index_sequence_for<Ts...>{});
  }

  /// The object as the I-th class when that is its first class, else null.
  template <std::size_t I>
  auto get() const {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    if (index_ != static_cast<int>(I)) return std::shared_ptr<T>();
    return std::shared_ptr<T>(owner_, static_cast<T*>(cast_));
  }

  /// The same as a plain pointer, for a reader that holds the object anyway.
  template <std::size_t I>
  auto* ptr() const {
    using T = std::tuple_element_t<I, std::tuple<Ts...>>;
    return index_ == static_cast<int>(I) ? static_cast<T*>(cast_) : nullptr;
  }

  /// The object as B, which each of Ts... derives from; null for none.
  template <typename B>
  B* as() const {
    return asBase<B>(std::index_sequence_for<Ts...>{});
  }

  /// The index of the first class, -1 for none (and for a null object).
  int index() const { return index_; }

 private:
  template <typename B, std::size_t... I>
  B* asBase(std::index_sequence<I...>) const {
    B* base = nullptr;
    (void)((index_ == static_cast<int>(I) ? (base = static_cast<Ts*>(cast_), true) : false) || ...);
    return base;
  }

  template <typename S, std::size_t... I>
  void resolve(S* object, std::index_sequence<I...>) {
    (void)((tryClass<Ts>(object, static_cast<int>(I))) || ...);
  }

  template <typename T, typename S>
  bool tryClass(S* object, int index) {
    auto* found = tavrin::Core::as<T>(object);
    if (!found) return false;
    index_ = index;
    cast_ = const_cast<void*>(static_cast<const void*>(found));
    return true;
  }

  std::shared_ptr<const void> owner_;
  int index_ = -1;
  void* cast_ = nullptr;
};

}  // namespace zelktavrin::detail
