#include <tavrin/Any.h>

#include <ostream>
#include <stdexcept>
#include <string>

namespace tavrin::Core {

void Any::refuse(const char* message) { throw std::runtime_error(message); }

long Any::asInt() const {
  if (type_ != AnyType::Int) refuse("Any does not represent an Int");
  return std::get<kInt>(value_);
}

double Any::asReal() const {
  if (type_ == AnyType::Real) return std::get<kReal>(value_);
  if (type_ == AnyType::Int) return static_cast<double>(std::get<kInt>(value_));
  refuse("Any does not represent a Real");
}

bool Any::asBool() const {
  if (type_ != AnyType::Bool) refuse("Any does not represent a Bool");
  return std::get<kBool>(value_);
}

std::string Any::asString() const& {
  if (type_ != AnyType::String) refuse("Any does not represent a String");
  return std::get<kString>(value_);
}

std::string Any::asString() && {
  if (type_ != AnyType::String) refuse("Any does not represent a String");
  return std::move(std::get<kString>(value_));
}

const Any::Array& Any::asArray() const& {
  if (type_ != AnyType::Array) refuse("Any does not represent an Array");
  return std::get<kArray>(value_);
}

Any::Array Any::asArray() && {
  if (type_ != AnyType::Array) refuse("Any does not represent an Array");
  return std::move(std::get<kArray>(value_));
}

Any::ObjectPtr Any::asObject() const& {
  if (type_ != AnyType::Object) refuse("Any does not represent an Object");
  return std::get<kObject>(value_);
}

Any::ObjectPtr Any::asObject() && {
  if (type_ != AnyType::Object) refuse("Any does not represent an Object");
  return std::move(std::get<kObject>(value_));
}

bool Any::operator==(const Any& other) const {
  if (this == &other) return true;
  if (type_ != other.type_) return false;
  switch (type_) {
    case AnyType::Int:
      return std::get<kInt>(value_) == std::get<kInt>(other.value_);
    case AnyType::Real:
      return std::get<kReal>(value_) == std::get<kReal>(other.value_);
    case AnyType::Bool:
      return std::get<kBool>(value_) == std::get<kBool>(other.value_);
    case AnyType::String:
      return std::get<kString>(value_) == std::get<kString>(other.value_);
    case AnyType::Object:
      return std::get<kObject>(value_) == std::get<kObject>(other.value_);
    case AnyType::Array:
      return std::get<kArray>(value_) == std::get<kArray>(other.value_);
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
    case AnyType::Int: return os << std::get<Any::kInt>(value.value_);
    case AnyType::Real: return os << std::get<Any::kReal>(value.value_);
    case AnyType::Bool: return os << (std::get<Any::kBool>(value.value_) ? "true" : "false");
    case AnyType::String: return os << std::get<Any::kString>(value.value_);
    case AnyType::Object: return os << static_cast<const void*>(std::get<Any::kObject>(value.value_).get());
    case AnyType::Undefined: return os << "Undefined";
    case AnyType::Array: break;
  }
  os << '[';
  bool first = true;
  for (const Any& element : std::get<Any::kArray>(value.value_)) {
    if (!first) os << ", ";
    first = false;
    os << element;
  }
  return os << ']';
}

}  // namespace tavrin::Core
