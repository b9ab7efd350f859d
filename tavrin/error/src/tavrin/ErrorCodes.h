#pragma once

#include <cstdint>
#include <string_view>

namespace tavrin {

// A diagnostic's number: syntax errors 10001 to 10023, semantic errors 20001
// to 20019, evaluation errors 30001 to 30014; the engine mapping adds 1 to 22.
using ErrorCode = std::uint64_t;

// Named constants of every language code, grouped as SyntaxError::...,
// SemanticError::... and RuntimeError::....
#define TAVRIN_DIAGNOSTIC(Group, Name, Code, Message) \
  namespace Group {                                   \
  inline constexpr ErrorCode Name = Code;             \
  }
#include <tavrin/ErrorCodes.def>

// What the message table knows about one language code.
struct ErrorCodeInfo {
  ErrorCode code;
  // "Group::Name", the constant's qualified name.
  std::string_view name;
  // Message of a plain Error with this code.
  std::string_view message;
  // Message of a StringParameterError with this code; empty when none.
  std::string_view parameterMessage;
  // The code normally travels in a diagnostic class of its own.
  bool hasClass;
};

// The entry of a language code, or nullptr for any other number.
const ErrorCodeInfo* findErrorCode(ErrorCode code);

}  // namespace tavrin
