#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace tavrin::Core {

class Object;

// Kind of a dynamic value. The numbers are part of the interface.
enum class AnyType : std::int32_t {
  Int = 0,
  Real = 1,
  Bool = 2,
  String = 3,
  Object = 4,
  Array = 5,
  Undefined = 6,
};

// Any is the value that crosses every boundary of the object model: members
// read and written by name, arguments and results of native calls, the values
// the evaluator computes.
//
// The payload is held inline; numbers, truth values, Undefined and objects
// allocate nothing. Reading a value as a kind it does not hold throws
// std::runtime_error, except that an Int reads as a Real.
//
// The constructors are chosen so that the obvious spelling does the obvious
// thing: Any("x") is a String (not a Bool), Any(3) an Int, Any(2.5f) a Real,
// a shared pointer to any class derived from Object an Object, and an empty
// object pointer (or nullptr) Undefined. Raw pointers are refused, since
// they would otherwise silently become a Bool.
class Any {
 public:
  using Array = std::vector<Any>;
  using ObjectPtr = std::shared_ptr<Object>;

  Any() noexcept : type_(AnyType::Undefined), value_(std::in_place_index<kObject>) {}
  Any(std::nullptr_t) noexcept : Any() {}

  Any(double v) noexcept : type_(AnyType::Real), value_(std::in_place_index<kReal>, v) {}
  Any(long v) noexcept : type_(AnyType::Int), value_(std::in_place_index<kInt>, v) {}
  Any(bool v) noexcept : type_(AnyType::Bool), value_(std::in_place_index<kBool>, v) {}

  // Every other integer type is an Int, every other floating type a Real.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, long> && !std::same_as<T, char>)
  Any(T v) noexcept : Any(static_cast<long>(v)) {}
  template <std::floating_point T>
    requires(!std::same_as<T, double>)
  Any(T v) noexcept : Any(static_cast<double>(v)) {}

  Any(std::string v) noexcept : type_(AnyType::String), value_(std::in_place_index<kString>, std::move(v)) {}
  Any(const char* v) : Any(std::string(v)) {}
  Any(std::string_view v) : Any(std::string(v)) {}

  Any(Array v) noexcept : type_(AnyType::Array), value_(std::in_place_index<kArray>, std::move(v)) {}

  // An empty pointer gives Undefined, so an Object value always holds an object.
  Any(ObjectPtr&& v) noexcept : Any() {
    if (v) {
      type_ = AnyType::Object;
      std::get<kObject>(value_) = std::move(v);
    }
  }
  Any(const ObjectPtr& v) noexcept : Any(ObjectPtr(v)) {}
  template <std::derived_from<Object> T>
    requires(!std::same_as<T, Object>)
  Any(std::shared_ptr<T> v) noexcept : Any(ObjectPtr(std::move(v))) {}

  template <typename T>
  Any(T*) = delete;

  static Any fromString(std::string v) { return Any(std::move(v)); }
  static Any fromObject(ObjectPtr v) { return Any(std::move(v)); }
  static Any fromArray(Array v) { return Any(std::move(v)); }

  AnyType getType() const { return type_; }
  bool isInt() const { return type_ == AnyType::Int; }
  bool isReal() const { return type_ == AnyType::Real; }
  bool isBool() const { return type_ == AnyType::Bool; }
  bool isString() const { return type_ == AnyType::String; }
  bool isObject() const { return type_ == AnyType::Object; }
  bool isArray() const { return type_ == AnyType::Array; }
  bool isUndefined() const { return type_ == AnyType::Undefined; }

  long asInt() const;
  // A Real, or an Int converted to the nearest double.
  double asReal() const;
  bool asBool() const;
  // A copy of the text; a temporary gives its own text up instead.
  std::string asString() const&;
  std::string asString() &&;
  // The list held in the value, read in place. A temporary hands its list
  // over, so `for (auto& e : obj->getDynamic("xs").asArray())` does not
  // iterate over a destroyed list.
  const Array& asArray() const&;
  Array asArray() &&;
  ObjectPtr asObject() const&;
  ObjectPtr asObject() &&;
  // The object held, read in place without a new reference; null for any
  // other kind.
  Object* objectPointer() const noexcept {
    const ObjectPtr* held = std::get_if<kObject>(&value_);
    return type_ == AnyType::Object && held ? held->get() : nullptr;
  }

  // Same kind and same payload; objects compare by identity, Int 1 differs
  // from Real 1.0, NaN equals only the very same value.
  bool operator==(const Any& other) const;
  bool operator!=(const Any& other) const { return !(*this == other); }

  // Name of a kind: "Int", "Real", ... Any other number throws.
  static const char* typeToString(const AnyType& type);

 private:
  // Alternatives in this order; Undefined holds an empty object pointer.
  enum : std::size_t { kReal, kInt, kBool, kString, kArray, kObject };

  [[noreturn]] static void refuse(const char* message);
  friend std::ostream& operator<<(std::ostream& os, const Any& value);

  AnyType type_;
  std::variant<double, long, bool, std::string, Array, ObjectPtr> value_;
};

// Writes the value: numbers in the stream's format, a String without quotes,
// an Object as its address, an Array as "[a, b]", Bool as true or false,
// Undefined as "Undefined".
std::ostream& operator<<(std::ostream& os, const Any& value);

}  // namespace tavrin::Core
