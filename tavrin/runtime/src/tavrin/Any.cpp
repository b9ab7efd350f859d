/*
 * Holds the parts of Any that need the text block allocator, a throw or a switch over the kinds. A
 * String's text is built in a block by makeText and goes back through dropText, which
 * releasePayload calls when a value is destroyed or overwritten. Reading, comparing and printing
 * go by the kind in type_, and treat a String whose block was moved away as empty text.
 */
#include <tavrin/Any.h>

#include <ostream>
#include <stdexcept>
#include <string>

#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Core {

static_assert(sizeof(Any) <= 4 * sizeof(void*), "an Any moves as a kind and three words");
// The inline holdsPayload subtracts String from the kind as unsigned and tests for less than 3:
// Array gives 5 - 3 = 2 and passes, Undefined gives 3 and Int wraps to a huge number, so both
// fail. Reordering the kinds would leak payloads or destroy ones that were never built.
static_assert(static_cast<int>(AnyType::String) + 1 == static_cast<int>(AnyType::Object) &&
                  static_cast<int>(AnyType::Object) + 1 == static_cast<int>(AnyType::Array),
              "the kinds holding a payload are String, Object and Array, in a row");

namespace {

using TextBlocks = RecyclingAllocator<std::string>;

}  // namespace

void Any::refuse(const char* message) { throw std::runtime_error(message); }

std::string* Any::makeText(std::string&& text) {
  std::string* block = TextBlocks().allocate(1);
  // Moving a string cannot throw, so the block just allocated is not lost here.
  return new (block) std::string(std::move(text));
}

void Any::dropText(std::string* text) noexcept {
  text->~basic_string();
  TextBlocks().deallocate(text, 1);
}

// Leaves type_ and the payload words as they were, so the caller must rebuild the value or end its
// life straight afterwards.
void Any::releasePayload() noexcept {
  switch (type_) {
    case AnyType::String:
      if (payload_.text) dropText(payload_.text);
      break;
    case AnyType::Array:
      payload_.array.~Array();
      break;
    case AnyType::Object:
      payload_.object.~ObjectPtr();
      break;
    default:
      break;
  }
}

const std::string& Any::text() const {
  static const std::string none;
  return payload_.text ? *payload_.text : none;
}

std::string Any::asString() const& {
  if (type_ != AnyType::String) refuse("Any does not represent a String");
  return text();
}

std::string Any::asString() && {
  if (type_ != AnyType::String) refuse("Any does not represent a String");
  return payload_.text ? std::move(*payload_.text) : std::string();
}

bool Any::operator==(const Any& other) const {
  // Makes a Real NaN equal to itself, though a list holding NaN still differs from its copy, whose
  // elements are other values.
  if (this == &other) return true;
  if (type_ != other.type_) return false;
  switch (type_) {
    case AnyType::Int:
      return payload_.integer == other.payload_.integer;
    case AnyType::Real:
      return payload_.real == other.payload_.real;
    case AnyType::Bool:
      return payload_.truth == other.payload_.truth;
    case AnyType::String:
      return text() == other.text();
    case AnyType::Object:
      return payload_.object == other.payload_.object;
    case AnyType::Array:
      return payload_.array == other.payload_.array;
    case AnyType::Undefined:
      return true;
  }
  return false;
}

const char* Any::typeToString(const AnyType& type) {
  switch (type) {
    case AnyType::Int: return "Int";
    case AnyType::Real: return "Real";
    case AnyType::Bool: return "Bool";
    case AnyType::String: return "String";
    case AnyType::Object: return "Object";
    case AnyType::Array: return "Array";
    case AnyType::Undefined: return "Undefined";
  }
  throw std::runtime_error("typeToString called with unknown value " +
                           std::to_string(static_cast<std::int32_t>(type)));
}

std::ostream& operator<<(std::ostream& os, const Any& value) {
  switch (value.type_) {
    case AnyType::Int: return os << value.payload_.integer;
    case AnyType::Real: return os << value.payload_.real;
    case AnyType::Bool: return os << (value.payload_.truth ? "true" : "false");
    case AnyType::String: return os << value.text();
    case AnyType::Object: return os << static_cast<const void*>(value.payload_.object.get());
    case AnyType::Undefined: return os << "Undefined";
    case AnyType::Array: break;
  }
  os << '[';
  bool first = true;
  for (const Any& element : value.payload_.array) {
    if (!first) os << ", ";
    first = false;
    // Nested lists recurse through this operator, giving "[1, [2, 3]]"; an empty list gives "[]".
    os << element;
  }
  return os << ']';
}

}  // namespace tavrin::Core
