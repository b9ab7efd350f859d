#pragma once

// "Which of these classes is this object, testing them in order?" for code
// that asks it about the same objects every step. The class tests are those
// of the class records (tavrin::Core::as); the memo only tells the object last
// seen in one place from a new one at the same address, so that a reader can
// forget what it kept for the old one.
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
};

/// The first of Ts... that an object is, as a chain of class tests in that
/// order finds it.
template <typename... Ts>
class FirstClass {
 public:
  template <typename S>
  explicit FirstClass(const std::shared_ptr<S>& object) : owner_(object) {
    if (object) resolve(object.get(), std::index_sequence_for<Ts...>{});
  }
  /// The same, noting the object in `memo`.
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
  B* asCommonBase() const {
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
