#pragma once

#include <concepts>
#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <new>
#include <utility>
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
// A value is a kind and one payload of at most three words: numbers, truth
// values, Undefined and objects allocate nothing, a list holds its elements'
// buffer, and a text is held in a block of its own (from the per-thread block
// cache), so that every kind moves as a few words and destroying a number
// does nothing. Reading a value as a kind it does not hold throws
// std::runtime_error, except that an Int reads as a Real. A value moved from
// keeps its kind and holds an empty text, list or object pointer.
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

  Any() noexcept : type_(AnyType::Undefined) {}
  Any(std::nullptr_t) noexcept : Any() {}

  Any(double v) noexcept : type_(AnyType::Real) { payload_.real = v; }
  Any(long v) noexcept : type_(AnyType::Int) { payload_.integer = v; }
  Any(bool v) noexcept : type_(AnyType::Bool) { payload_.truth = v; }

  // Every other integer type is an Int, every other floating type a Real.
  template <std::integral T>
    requires(!std::same_as<T, bool> && !std::same_as<T, long> && !std::same_as<T, char>)
  Any(T v) noexcept : Any(static_cast<long>(v)) {}
  template <std::floating_point T>
    requires(!std::same_as<T, double>)
  Any(T v) noexcept : Any(static_cast<double>(v)) {}

  Any(std::string v) : type_(AnyType::String) { payload_.text = makeText(std::move(v)); }
  Any(const char* v) : Any(std::string(v)) {}
  Any(std::string_view v) : Any(std::string(v)) {}

  Any(Array v) noexcept : type_(AnyType::Array) { new (&payload_.array) Array(std::move(v)); }

  // An empty pointer gives Undefined, so an Object value always holds an object.
  Any(ObjectPtr&& v) noexcept : type_(v ? AnyType::Object : AnyType::Undefined) {
    if (v) new (&payload_.object) ObjectPtr(std::move(v));
  }
  Any(const ObjectPtr& v) noexcept : type_(v ? AnyType::Object : AnyType::Undefined) {
    if (v) new (&payload_.object) ObjectPtr(v);
  }
  template <std::derived_from<Object> T>
    requires(!std::same_as<T, Object>)
  Any(std::shared_ptr<T> v) noexcept : Any(ObjectPtr(std::move(v))) {}

  template <typename T>
  Any(T*) = delete;

  Any(const Any& other) : type_(other.type_) { copyFrom(other); }
  Any(Any&& other) noexcept : type_(other.type_) { takeFrom(other); }
  Any& operator=(const Any& other) {
    if (this != &other) *this = Any(other);
    return *this;
  }
  Any& operator=(Any&& other) noexcept {
    if (this == &other) return *this;
    // Taken out first: `other` may live inside this value (an element of its list).
    Any taken(std::move(other));
    release();
    type_ = taken.type_;
    takeFrom(taken);
    return *this;
  }
  ~Any() { release(); }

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

  long asInt() const {
    if (type_ != AnyType::Int) refuse("Any does not represent an Int");
    return payload_.integer;
  }
  // A Real, or an Int converted to the nearest double.
  double asReal() const {
    if (type_ == AnyType::Real) return payload_.real;
    if (type_ != AnyType::Int) refuse("Any does not represent a Real");
    return static_cast<double>(payload_.integer);
  }
  bool asBool() const {
    if (type_ != AnyType::Bool) refuse("Any does not represent a Bool");
    return payload_.truth;
  }
  // A copy of the text; a temporary gives its own text up instead.
  std::string asString() const&;
  std::string asString() &&;
  // The list held in the value, read in place. A temporary hands its list
  // over, so `for (auto& e : obj->getDynamic("xs").asArray())` does not
  // iterate over a destroyed list.
  const Array& asArray() const& {
    if (type_ != AnyType::Array) refuse("Any does not represent an Array");
    return payload_.array;
  }
  Array asArray() && {
    if (type_ != AnyType::Array) refuse("Any does not represent an Array");
    return std::move(payload_.array);
  }
  ObjectPtr asObject() const& {
    if (type_ != AnyType::Object) refuse("Any does not represent an Object");
    return payload_.object;
  }
  ObjectPtr asObject() && {
    if (type_ != AnyType::Object) refuse("Any does not represent an Object");
    return std::move(payload_.object);
  }
  // The object held, read in place without a new reference; null for any
  // other kind.
  Object* objectPointer() const noexcept { return type_ == AnyType::Object ? payload_.object.get() : nullptr; }

  // Same kind and same payload; objects compare by identity, Int 1 differs
  // from Real 1.0, NaN equals only the very same value.
  bool operator==(const Any& other) const;
  bool operator!=(const Any& other) const { return !(*this == other); }

  // Name of a kind: "Int", "Real", ... Any other number throws.
  static const char* typeToString(const AnyType& type);

 private:
  // The payload of the kind in type_; Undefined uses none. A String's block
  // is null once its text was moved away.
  // Every word starts at zero, so that a value of any kind is read whole
  // when it moves.
  union Payload {
    Payload() noexcept : words{} {}
    ~Payload() {}
    std::uintptr_t words[3];
    long integer;
    double real;
    bool truth;
    std::string* text;
    Array array;
    ObjectPtr object;
  };

  [[noreturn]] static void refuse(const char* message);
  static std::string* makeText(std::string&& text);
  static void dropText(std::string* text) noexcept;
  const std::string& text() const;
  // Builds this value's payload from `other`'s (type_ is already set).
  void copyFrom(const Any& other) {
    switch (type_) {
      case AnyType::String:
        payload_.text = other.payload_.text ? makeText(std::string(*other.payload_.text)) : nullptr;
        break;
      case AnyType::Array:
        new (&payload_.array) Array(other.payload_.array);
        break;
      case AnyType::Object:
        new (&payload_.object) ObjectPtr(other.payload_.object);
        break;
      default:
        payload_.integer = other.payload_.integer;  // every word-sized kind
        break;
    }
  }
  void takeFrom(Any& other) noexcept {
    switch (type_) {
      case AnyType::String:
        payload_.text = other.payload_.text;
        other.payload_.text = nullptr;
        break;
      case AnyType::Array:
        new (&payload_.array) Array(std::move(other.payload_.array));
        break;
      case AnyType::Object:
        new (&payload_.object) ObjectPtr(std::move(other.payload_.object));
        break;
      default:
        payload_.integer = other.payload_.integer;  // every word-sized kind
        break;
    }
  }
  // Whether the kind holds something to let go of (a text, a list, an
  // object); numbers, truth values and Undefined do not.
  bool holdsPayload() const noexcept {
    return static_cast<std::uint32_t>(type_) - static_cast<std::uint32_t>(AnyType::String) < 3;
  }
  void release() noexcept {
    if (holdsPayload()) releasePayload();
  }
  void releasePayload() noexcept;
  friend std::ostream& operator<<(std::ostream& os, const Any& value);

  AnyType type_;
  Payload payload_;
};

// Writes the value: numbers in the stream's format, a String without quotes,
// an Object as its address, an Array as "[a, b]", Bool as true or false,
// Undefined as "Undefined".
std::ostream& operator<<(std::ostream& os, const Any& value);

}  // namespace tavrin::Core
