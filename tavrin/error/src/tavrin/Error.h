#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/ErrorCodes.h>
#include <tavrin/Token.h>

namespace tavrin {

class Error;
class CycleFoundError;
class StringParameterError;

// Double dispatch over the three shapes of diagnostic; the formatter is the
// main implementation. Coded subclasses of StringParameterError arrive in
// visitStringParameterError and are told apart by their code.
class ErrorVisitor {
 public:
  virtual std::string visitError(const Error& error) = 0;
  virtual std::string visitCycleFoundError(const CycleFoundError& error) = 0;
  virtual std::string visitStringParameterError(const StringParameterError& error) = 0;
  virtual ~ErrorVisitor() = default;
};

// A line and column range in one source text. The end column is exclusive;
// a zero-width span ends where it starts.
struct ErrorSpan {
  std::uint64_t fromLine = 0;
  std::uint64_t fromColumn = 0;
  std::uint64_t toLine = 0;
  std::uint64_t toColumn = 0;

  static ErrorSpan at(std::uint64_t line, std::uint64_t column) { return {line, column, line, column}; }
  // From the token's first byte to its end position.
  static ErrorSpan ofToken(const Token& token);
  // From the first token's start to the last token's end; 1,1 to 1,1 when empty.
  static ErrorSpan ofTokens(std::span<const Token> tokens);
};

// Where, in another source, a diagnostic comes from: the user's object whose
// evaluation reached the bundle model it lies in, or the import that brought
// the document it lies in. `what` says which ("in Arm.arm.shoulder",
// "imported as Robots.Other"); the place is that object's or that import's.
struct ErrorOrigin {
  std::string what;
  std::string sourceId;
  std::uint64_t line = 0;
  std::uint64_t column = 0;
};

// A diagnostic: a code, the source it concerns and a span in it. Diagnostics
// carry no text; ErrorFormatter produces the message on demand. They never
// change once reported and are held by shared pointers.
class Error {
 public:
  Error(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
        std::uint64_t toColumn, std::string sourceId);

  virtual std::string accept(ErrorVisitor& visitor) const;
  virtual ~Error() = default;

  static std::shared_ptr<Error> create(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn,
                                       std::uint64_t toLine, std::uint64_t toColumn, std::string sourceId);
  // Zero width at (line, column).
  static std::shared_ptr<Error> create(ErrorCode code, std::uint64_t line, std::uint64_t column,
                                       std::string sourceId);
  static std::shared_ptr<Error> createOnToken(ErrorCode code, const Token& token, std::string sourceId);
  static std::shared_ptr<Error> createOnTokens(ErrorCode code, const std::vector<Token>& tokens,
                                               std::string sourceId);

  ErrorCode getErrorCode() const { return code_; }
  std::uint64_t getLine() const { return span_.fromLine; }
  std::uint64_t getFromLine() const { return span_.fromLine; }
  std::uint64_t getColumn() const { return span_.fromColumn; }
  std::uint64_t getFromColumn() const { return span_.fromColumn; }
  std::uint64_t getToLine() const { return span_.toLine; }
  std::uint64_t getToColumn() const { return span_.toColumn; }
  std::string getSourceId() const { return sourceId_; }

  // The place elsewhere that the diagnostic comes from, if any; set by its
  // maker before it is reported.
  const ErrorOrigin* getOrigin() const { return origin_.get(); }
  void setOrigin(ErrorOrigin origin) { origin_ = std::make_shared<const ErrorOrigin>(std::move(origin)); }

 private:
  ErrorCode code_;
  ErrorSpan span_;
  std::string sourceId_;
  std::shared_ptr<const ErrorOrigin> origin_;
};

// A dependency cycle among a model's attributes (code 20008), with the
// model's name and the text listing the nodes of the cycle.
class CycleFoundError : public Error {
 public:
  CycleFoundError(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine, std::uint64_t toColumn,
                  std::string sourceId, std::string modelName, std::string cyclicNodes);

  std::string accept(ErrorVisitor& visitor) const override;

  static std::shared_ptr<CycleFoundError> create(const Token& token, std::string sourceId, std::string modelName,
                                                 std::string cyclicNodes);

  std::string getModelName() const { return modelName_; }
  std::string getCyclicNodesAsString() const { return cyclicNodes_; }

 private:
  std::string modelName_;
  std::string cyclicNodes_;
};

// A diagnostic whose message embeds one string (a name, a path, a cycle).
// The code is the creator's choice; the classes in CodedErrors.h fix it.
class StringParameterError : public Error {
 public:
  StringParameterError(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
                       std::uint64_t toColumn, std::string sourceId, std::string parameter);

  std::string accept(ErrorVisitor& visitor) const override;

  // Zero width at (line, column).
  static std::shared_ptr<StringParameterError> create(ErrorCode code, std::uint64_t line, std::uint64_t column,
                                                      std::string sourceId, std::string parameter);
  static std::shared_ptr<StringParameterError> createOnToken(ErrorCode code, const Token& token,
                                                             std::string sourceId, std::string parameter);
  static std::shared_ptr<StringParameterError> createOnTokens(ErrorCode code, const std::vector<Token>& tokens,
                                                              std::string sourceId, std::string parameter);

  std::string getStringParameter() const { return parameter_; }

 private:
  std::string parameter_;
};

}  // namespace tavrin
