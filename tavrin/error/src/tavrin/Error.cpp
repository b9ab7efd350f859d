/*
 * Builds the diagnostics that a visitor later turns into text, and logs a reporter's warnings and
 * its notice of dropped errors. The factories work out a span from a position, a token or a run of
 * tokens, then pass it with the code and the strings to a constructor, which stores the common
 * part in the Error base. No message is made at that point: accept later hands the finished object
 * to the visitor method for its shape. Strings come in by value and are moved along this chain.
 */
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>

#include <spdlog/spdlog.h>

namespace tavrin {

ErrorSpan ErrorSpan::ofToken(const Token& token) {
  return {token.line, token.column, token.endLine(), token.endColumn()};
}

ErrorSpan ErrorSpan::ofTokens(std::span<const Token> tokens) {
  // This test must come first, since front and back are undefined on an empty span. Tokens at 2:5
  // to 2:9 and 3:1 to 3:4 give 2:5 to 3:4. The tokens must be in source order, as those in between
  // are not looked at.
  if (tokens.empty()) return at(1, 1);
  const Token& first = tokens.front();
  const Token& last = tokens.back();
  return {first.line, first.column, last.endLine(), last.endColumn()};
}

// The four positions share one type, so swapped arguments still compile; span_ takes them in the
// field order of ErrorSpan. origin_ starts out null and stays so until setOrigin is called.
Error::Error(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
             std::uint64_t toColumn, std::string sourceId)
    : code_(code), span_{fromLine, fromColumn, toLine, toColumn}, sourceId_(std::move(sourceId)) {}

// A subclass that does not override accept reaches the visitor as its base and is formatted as
// that base.
std::string Error::accept(ErrorVisitor& visitor) const { return visitor.visitError(*this); }

std::shared_ptr<Error> Error::create(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn,
                                     std::uint64_t toLine, std::uint64_t toColumn, std::string sourceId) {
  return std::make_shared<Error>(code, fromLine, fromColumn, toLine, toColumn, std::move(sourceId));
}

std::shared_ptr<Error> Error::create(ErrorCode code, std::uint64_t line, std::uint64_t column,
                                     std::string sourceId) {
  return std::make_shared<Error>(code, line, column, line, column, std::move(sourceId));
}

std::shared_ptr<Error> Error::createOnToken(ErrorCode code, const Token& token, std::string sourceId) {
  ErrorSpan s = ErrorSpan::ofToken(token);
  return std::make_shared<Error>(code, s.fromLine, s.fromColumn, s.toLine, s.toColumn, std::move(sourceId));
}

std::shared_ptr<Error> Error::createOnTokens(ErrorCode code, const std::vector<Token>& tokens,
                                             std::string sourceId) {
  // An empty vector still yields an error, placed at 1:1.
  ErrorSpan s = ErrorSpan::ofTokens(tokens);
  return std::make_shared<Error>(code, s.fromLine, s.fromColumn, s.toLine, s.toColumn, std::move(sourceId));
}

CycleFoundError::CycleFoundError(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
                                 std::uint64_t toColumn, std::string sourceId, std::string modelName,
                                 std::string cyclicNodes)
    : Error(SemanticError::CycleFound, fromLine, fromColumn, toLine, toColumn, std::move(sourceId)),
      modelName_(std::move(modelName)),
      cyclicNodes_(std::move(cyclicNodes)) {}

std::string CycleFoundError::accept(ErrorVisitor& visitor) const { return visitor.visitCycleFoundError(*this); }

// Three strings in a row: source id, model name, nodes. A swap would compile and show up only in
// the printed message.
std::shared_ptr<CycleFoundError> CycleFoundError::create(const Token& token, std::string sourceId,
                                                         std::string modelName, std::string cyclicNodes) {
  ErrorSpan s = ErrorSpan::ofToken(token);
  return std::make_shared<CycleFoundError>(s.fromLine, s.fromColumn, s.toLine, s.toColumn, std::move(sourceId),
                                           std::move(modelName), std::move(cyclicNodes));
}

StringParameterError::StringParameterError(ErrorCode code, std::uint64_t fromLine, std::uint64_t fromColumn,
                                           std::uint64_t toLine, std::uint64_t toColumn, std::string sourceId,
                                           std::string parameter)
    : Error(code, fromLine, fromColumn, toLine, toColumn, std::move(sourceId)), parameter_(std::move(parameter)) {}

std::string StringParameterError::accept(ErrorVisitor& visitor) const {
  return visitor.visitStringParameterError(*this);
}

// Hides the create overloads of Error, so a call through this class must supply a parameter. The
// object is a plain StringParameterError, so the formatter's casts to special classes miss it and
// it gets the code's general parameter message.
std::shared_ptr<StringParameterError> StringParameterError::create(ErrorCode code, std::uint64_t line,
                                                                   std::uint64_t column, std::string sourceId,
                                                                   std::string parameter) {
  return std::make_shared<StringParameterError>(code, line, column, line, column, std::move(sourceId),
                                                std::move(parameter));
}

std::shared_ptr<StringParameterError> StringParameterError::createOnToken(ErrorCode code, const Token& token,
                                                                          std::string sourceId,
                                                                          std::string parameter) {
  ErrorSpan s = ErrorSpan::ofToken(token);
  return std::make_shared<StringParameterError>(code, s.fromLine, s.fromColumn, s.toLine, s.toColumn,
                                                std::move(sourceId), std::move(parameter));
}

std::shared_ptr<StringParameterError> StringParameterError::createOnTokens(ErrorCode code,
                                                                           const std::vector<Token>& tokens,
                                                                           std::string sourceId,
                                                                           std::string parameter) {
  ErrorSpan s = ErrorSpan::ofTokens(tokens);
  return std::make_shared<StringParameterError>(code, s.fromLine, s.fromColumn, s.toLine, s.toColumn,
                                                std::move(sourceId), std::move(parameter));
}

// Counts the warning even when quietWarnings_ keeps it out of the log, so the count does not
// depend on that setting. No Error object is made.
void ErrorReporter::warn(std::string_view sourceId, std::uint64_t line, std::uint64_t column, std::string_view text) {
  ++warnings_;
  if (!quietWarnings_) SPDLOG_WARN("{}:{}:{} {}", sourceId, line, column, text);
}

// Keeps no record of having logged, so the caller decides when the notice appears. The number is
// the size of errors_ at the time of the call.
void ErrorReporter::logFirstDropped() const {
  SPDLOG_WARN("{} diagnostics were reported; further diagnostics are dropped", errors_.size());
}

}  // namespace tavrin
