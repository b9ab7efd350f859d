#pragma once

// Cheap answers to "which of these classes is this object, testing them in
// order?" for code that asks it about the same objects every step. A chain of
// dynamic_casts over the deep model class hierarchies costs hundreds of
// instructions per failed test; the answer only depends on the object's own
// class, which never changes, so it is worked out once and remembered.
//
// Single-thread: a ClassMemo belongs to one reader; ClassFlags keeps one table
// per thread.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <tuple>
#include <typeinfo>
#include <unordered_map>

namespace zelktavrin::detail {

/// What a FirstClass test found for the object last seen in one place: that
/// object (its address and its owner, which tells a new object at the same
/// address apart), the index of its first class, and the object as that class.
struct ClassMemo {
  const void* object = nullptr;
  std::weak_ptr<const void> owner;
  int index = -1;
  void* cast = nullptr;
};

/// The first of Ts... that an object is, as a chain of dynamic_pointer_casts in
/// that order would find it, remembered in a memo for as long as the memo sees
/// the same live object.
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
      memo.index = -1;
      memo.cast = nullptr;
      resolve(memo, object.get(), std::index_sequence_for<Ts...>{});
    }
    index_ = memo.index;
    cast_ = memo.cast;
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
  static void resolve(ClassMemo& memo, S* object, std::index_sequence<I...>) {
    (void)((tryClass<Ts>(memo, object, static_cast<int>(I))) || ...);
  }

  template <typename T, typename S>
  static bool tryClass(ClassMemo& memo, S* object, int index) {
    auto* found = dynamic_cast<T*>(object);
    if (!found) return false;
    memo.index = index;
    memo.cast = const_cast<void*>(static_cast<const void*>(found));
    return true;
  }

  std::shared_ptr<const void> owner_;
  int index_ = -1;
  void* cast_ = nullptr;
};

/// Which of Ts... an object is, as bits (bit i for the i-th class), looked up
/// by the object's own class in a table of the classes met so far.
template <typename... Ts>
struct ClassFlags {
  static_assert(sizeof...(Ts) <= 32);
  template <typename S>
  static std::uint32_t of(const S& object) {
    thread_local std::unordered_map<const std::type_info*, std::uint32_t> known;
    const std::type_info* type = &typeid(object);
    if (auto it = known.find(type); it != known.end()) return it->second;
    std::uint32_t flags = 0, bit = 1;
    ((flags |= dynamic_cast<const Ts*>(&object) ? bit : 0, bit <<= 1), ...);
    known.emplace(type, flags);
    return flags;
  }
};

}  // namespace zelktavrin::detail
