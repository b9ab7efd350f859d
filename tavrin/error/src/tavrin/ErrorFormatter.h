#pragma once

#include <string>

#include <tavrin/Error.h>

namespace tavrin {

// Turns a diagnostic into its printed line "{sourceId}:{line}:{column} {message}",
// the position being the start of the span. This is the language's only table
// of message texts (ErrorCodes.def).
//
// A subclass adds texts for further codes by overriding visitError and/or
// visitStringParameterError: it formats its own codes through formatMessage
// and hands every other code to the operation of this class.
class ErrorFormatter : public ErrorVisitor {
 public:
  // For codes that normally have a class of their own, first logs a warning
  // that the diagnostic arrived without it.
  std::string visitError(const Error& error) override;
  std::string visitCycleFoundError(const CycleFoundError& error) override;
  std::string visitStringParameterError(const StringParameterError& error) override;
  ~ErrorFormatter() override = default;

  // The diagnostic's line, chosen by its dynamic class.
  virtual std::string format(const Error& error);
  // The line layout shared by every message; a diagnostic that comes from
  // elsewhere names that place after the message: "... (in Arm.arm.shoulder
  // at Arm.tavrin:29:5)".
  virtual std::string formatMessage(const std::string& message, const Error& error);
};

}  // namespace tavrin
