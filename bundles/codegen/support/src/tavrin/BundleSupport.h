#pragma once

// What the generated bundle units share: the argument checks and conversions
// of the native wrappers and the list conversions of the dynamic accessors.
// Their class tests are tavrin::Core::as, over the generated class records.
// Kept small and free of logging so that hundreds of generated classes
// compile quickly.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include <tavrin/Any.h>
#include <tavrin/Object.h>

namespace tavrin::bundle {

// Room in `out` for `count` more objects before a class lists its object
// members: a fresh list is allocated once rather than at each doubling, and a
// list that collects many objects still grows by doubling.
inline void reserveMore(tavrin::Core::Object::ObjectList& out, std::size_t count) {
  if (out.capacity() - out.size() < count) out.reserve(std::max(out.size() + count, 2 * out.capacity()));
}

// The entries of a class's method table.
using MethodWrapper = tavrin::Core::Any (*)(tavrin::Core::Object*, std::vector<tavrin::Core::Any>);

[[noreturn]] void refuseArgumentCount(const char* call, std::size_t expected, std::size_t given);
[[noreturn]] void refuseObject(const char* call, std::size_t index, const char* expected);
[[noreturn]] void refuseReceiver(const char* call);

// A wrapper needs at least `count` arguments; later ones are ignored.
inline void requireArguments(const std::vector<tavrin::Core::Any>& args, std::size_t count, const char* call) {
  if (args.size() < count) refuseArgumentCount(call, count, args.size());
}

// The object argument as a T; one of another class is refused rather than
// handed to the native as an empty pointer.
template <typename T>
std::shared_ptr<T> objectArgument(const tavrin::Core::Any& value, const char* call, std::size_t index,
                                  const char* expected) {
  auto object = tavrin::Core::as<T>(value.asObject());
  if (!object) refuseObject(call, index, expected);
  return object;
}

// The object argument as a T, or an empty pointer when it is of another class
// (for natives that only store what they are given). A value that holds no
// object is still refused by Any.
template <typename T>
std::shared_ptr<T> objectOrEmpty(const tavrin::Core::Any& value) {
  return tavrin::Core::as<T>(value.asObject());
}

template <typename T>
T* receiverAs(tavrin::Core::Object* receiver, const char* call) {
  auto* self = tavrin::Core::as<T>(receiver);
  if (!self) refuseReceiver(call);
  return self;
}

// Stores the object of `value`, viewed as a T (empty when it is not one), in
// a single object member of `holder`: in `back`, weakly, when it is the holder
// or one of its owners, so that no cycle keeps a tree alive; else in `strong`.
// A value that holds no object throws and leaves the member as it was.
template <typename T, typename Stored>
void setLink(std::shared_ptr<Stored>& strong, std::weak_ptr<Stored>& back, const tavrin::Core::Any& value,
             const tavrin::Core::Object& holder) {
  auto object = value.asObject();
  const tavrin::Core::Object* raw = object.get();
  std::shared_ptr<Stored> cast = tavrin::Core::as<T>(std::move(object));
  if (cast && holder.isSelfOrOwner(raw)) {
    back = std::move(cast);
    strong.reset();
  } else {
    strong = std::move(cast);
    back.reset();
  }
}

// Stores the objects of the list `value`, each viewed as a T (empty when it
// is not one), in a list member of `holder`, decided element by element as
// setLink decides: an element that is the holder or one of its owners is
// kept in `back` at its index, weakly, and stays empty in `strong`; `back`
// stays empty while no element needs it. A value that is no list, or an
// element that holds no object, throws with the elements before it stored.
template <typename T, typename Stored>
void setLinks(std::vector<std::shared_ptr<Stored>>& strong, std::vector<std::weak_ptr<Stored>>& back,
              const tavrin::Core::Any& value, const tavrin::Core::Object& holder) {
  strong.clear();
  back.clear();
  const auto& elements = value.asArray();
  strong.reserve(elements.size());
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto object = elements[i].asObject();
    const tavrin::Core::Object* raw = object.get();
    std::shared_ptr<Stored> cast = tavrin::Core::as<T>(std::move(object));
    if (cast && holder.isSelfOrOwner(raw)) {
      back.resize(elements.size());
      back[i] = cast;
      cast.reset();
    }
    strong.push_back(std::move(cast));
  }
}

// The list member read back: `strong` with the weak elements of `back`
// filled in (empty where their object is gone).
template <typename T>
std::vector<std::shared_ptr<T>> linkedList(const std::vector<std::shared_ptr<T>>& strong,
                                           const std::vector<std::weak_ptr<T>>& back) {
  if (back.empty()) return strong;
  std::vector<std::shared_ptr<T>> out = strong;
  for (std::size_t i = 0; i < out.size() && i < back.size(); ++i) {
    if (!out[i]) out[i] = back[i].lock();
  }
  return out;
}

// The same for natives that walk a list member on every step: the list in
// place while no element links back (no copy), else merged into `merged`.
template <typename T>
const std::vector<std::shared_ptr<T>>& linkedView(const std::vector<std::shared_ptr<T>>& strong,
                                                  const std::vector<std::weak_ptr<T>>& back,
                                                  std::vector<std::shared_ptr<T>>& merged) {
  if (back.empty()) return strong;
  merged = linkedList(strong, back);
  return merged;
}

std::vector<double> realList(const tavrin::Core::Any& value);
std::vector<std::int64_t> intList(const tavrin::Core::Any& value);
std::vector<bool> boolList(const tavrin::Core::Any& value);
std::vector<std::string> stringList(const tavrin::Core::Any& value);

// Elements of another class become empty entries, so the list keeps its length.
template <typename T>
std::vector<std::shared_ptr<T>> objectList(const tavrin::Core::Any& value) {
  std::vector<std::shared_ptr<T>> out;
  const auto& elements = value.asArray();
  out.reserve(elements.size());
  for (const auto& element : elements) out.push_back(tavrin::Core::as<T>(element.asObject()));
  return out;
}

// A narrowed array: each element cast, empty where the cast fails.
template <typename T, typename U>
std::vector<std::shared_ptr<T>> castAll(const std::vector<std::shared_ptr<U>>& stored) {
  std::vector<std::shared_ptr<T>> out;
  out.reserve(stored.size());
  for (const auto& element : stored) out.push_back(tavrin::Core::as<T>(element));
  return out;
}

tavrin::Core::Any toArray(const std::vector<double>& values);
tavrin::Core::Any toArray(const std::vector<std::int64_t>& values);
tavrin::Core::Any toArray(const std::vector<bool>& values);
tavrin::Core::Any toArray(const std::vector<std::string>& values);

template <typename T>
tavrin::Core::Any toArray(const std::vector<std::shared_ptr<T>>& values) {
  tavrin::Core::Any::Array out;
  out.reserve(values.size());
  for (const auto& value : values) out.emplace_back(tavrin::Core::as<tavrin::Core::Object>(value));
  return tavrin::Core::Any(std::move(out));
}

}  // namespace tavrin::bundle
