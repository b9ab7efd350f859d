#pragma once

// Class tests for walks over a model's members, each class tested once.
//
// A walk over a system tree meets thousands of objects of a few dozen
// classes, and asks of each whether it is a range, a mate, a body or a
// system. A dynamic_cast into a class with traits walks the class tree (about
// a thousand instructions); here each class met is tested once against every
// kind, with the place of that part in the whole object, and an object is
// then viewed as a kind by its class. The answers are those of dynamic_cast.
//
// The answers of a class never change, and every load meets the same few
// dozen classes again, so the tables of a list of kinds are kept per thread
// for the life of the process (the tables of one thread are one table, made
// once). A class is keyed by the address of its type_info, which holds while
// no library is unloaded.

#include <array>
#include <cstddef>
#include <memory>
#include <type_traits>
#include <typeinfo>
#include <unordered_map>

#include <tavrin/Object.h>

namespace tavrin::Physics3D::Snap {

template <typename... Kinds>
class ClassTable {
  struct Class {
    std::array<std::ptrdiff_t, sizeof...(Kinds)> offset{};
    std::array<bool, sizeof...(Kinds)> is{};
  };

 public:
  // The object as a T (one of Kinds), or null; as dynamic_cast<T*>.
  template <typename T>
  T* as(Core::Object& object) {
    constexpr std::size_t kind = indexOf<T>();
    static_assert(kind < sizeof...(Kinds), "not a kind of this table");
    char* whole = static_cast<char*>(dynamic_cast<void*>(&object));
    const Class& found = classOf(object, whole);
    return found.is[kind] ? reinterpret_cast<T*>(whole + found.offset[kind]) : nullptr;
  }
  template <typename T>
  T* as(Core::Object* object) {
    return object ? as<T>(*object) : nullptr;
  }
  // One object's class, looked up once, for asking it several kinds in turn.
  class View {
   public:
    // The object as a T (one of Kinds), or null; as dynamic_cast<T*>.
    template <typename T>
    T* as() const {
      constexpr std::size_t kind = indexOf<T>();
      static_assert(kind < sizeof...(Kinds), "not a kind of this table");
      return found->is[kind] ? reinterpret_cast<T*>(whole + found->offset[kind]) : nullptr;
    }

   private:
    friend class ClassTable;
    View(char* whole, const Class* found) : whole(whole), found(found) {}
    char* whole;
    const Class* found;
  };
  View view(Core::Object& object) {
    char* whole = static_cast<char*>(dynamic_cast<void*>(&object));
    return View(whole, &classOf(object, whole));
  }

  // The same sharing ownership with `object`; empty when it is no T.
  template <typename T>
  std::shared_ptr<T> pointer(const std::shared_ptr<Core::Object>& object) {
    T* cast = as<T>(object.get());
    return cast ? std::shared_ptr<T>(object, cast) : std::shared_ptr<T>();
  }

 private:

  template <typename T>
  static constexpr std::size_t indexOf() {
    constexpr bool same[] = {std::is_same_v<T, Kinds>...};
    for (std::size_t i = 0; i < sizeof...(Kinds); ++i) {
      if (same[i]) return i;
    }
    return sizeof...(Kinds);
  }

  static std::unordered_map<const std::type_info*, Class>& classes() {
    thread_local std::unordered_map<const std::type_info*, Class> table;
    return table;
  }

  static const Class& classOf(Core::Object& object, char* whole) {
    // A structured binding cannot be captured by a lambda under clang 14.
    const auto found = classes().try_emplace(&typeid(object));
    const auto entry = found.first;
    if (found.second) {
      std::size_t kind = 0;
      auto test = [&](auto* cast) {
        entry->second.is[kind] = cast != nullptr;
        entry->second.offset[kind] = cast ? reinterpret_cast<char*>(cast) - whole : 0;
        ++kind;
      };
      (test(dynamic_cast<Kinds*>(&object)), ...);
    }
    return entry->second;
  }

};

}  // namespace tavrin::Physics3D::Snap
