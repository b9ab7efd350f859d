/*
 * Builds diagnostics that name the offending symbol. Each factory takes a place in the source, as
 * tokens or as a line and column, and turns it into the error's span, then adds the source id and
 * the name to report. Factories take the name before the source id, while `make` and the
 * `CodedError` constructor take the source id first; where both are strings, a swap would still
 * compile.
 */
#include <tavrin/CodedErrors.h>

namespace tavrin {
namespace {

// The lexemes of a dotted name joined with ".".
std::string joinSegments(std::span<const Token> segments) {
  // The segments must be the name tokens alone, as the dots are added here: `A`, `b`, `c` give
  // "A.b.c", one segment gives its bare lexeme, and an empty span gives "".
  std::string text;
  for (size_t i = 0; i < segments.size(); ++i) {
    if (i > 0) text += '.';
    text += segments[i].lexeme;
  }
  return text;
}

}  // namespace

std::shared_ptr<TypeNotFound> TypeNotFound::create(std::span<const Token> segments, std::string sourceId) {
  // The joined text is a new string, so the reported name is the same however the source spaces
  // the segments.
  return make(ErrorSpan::ofTokens(segments), std::move(sourceId), joinSegments(segments));
}

std::shared_ptr<ExpectedTrait> ExpectedTrait::create(std::span<const Token> segments, std::string sourceId) {
  return make(ErrorSpan::ofTokens(segments), std::move(sourceId), joinSegments(segments));
}

std::shared_ptr<MethodNotFound> MethodNotFound::create(const Token& token, std::string name,
                                                       std::string sourceId) {
  // The token only fixes the place; the reported name is the caller's and may differ from the
  // token's lexeme.
  return make(ErrorSpan::ofToken(token), std::move(sourceId), std::move(name));
}

std::shared_ptr<MemberNotFound> MemberNotFound::create(const Token& token, std::string sourceId) {
  return make(ErrorSpan::ofToken(token), std::move(sourceId), token.lexeme);
}

std::shared_ptr<SymbolAlreadyAssigned> SymbolAlreadyAssigned::create(const Token& token, std::string sourceId) {
  return make(ErrorSpan::ofToken(token), std::move(sourceId), token.lexeme);
}

std::shared_ptr<ModelNotInitializable> ModelNotInitializable::create(std::uint64_t line, std::uint64_t column,
                                                                     std::string modelName,
                                                                     std::string sourceId) {
  return make(ErrorSpan::at(line, column), std::move(sourceId), std::move(modelName));
}

DependencyNotSatisfied::DependencyNotSatisfied(std::uint64_t fromLine, std::uint64_t fromColumn,
                                               std::uint64_t toLine, std::uint64_t toColumn,
                                               std::string dependency, std::string sourceId)
    : CodedError(fromLine, fromColumn, toLine, toColumn, std::move(sourceId), std::move(dependency)) {}

std::shared_ptr<DependencyNotSatisfied> DependencyNotSatisfied::create(std::uint64_t line, std::uint64_t column,
                                                                       std::string dependency,
                                                                       std::string sourceId) {
  // The same line and column serve as start and end, so the error marks a point; callers with a
  // real range use the constructor.
  return std::make_shared<DependencyNotSatisfied>(line, column, line, column, std::move(dependency),
                                                  std::move(sourceId));
}

ReferencesAreReadOnly::ReferencesAreReadOnly(std::uint64_t fromLine, std::uint64_t fromColumn, std::uint64_t toLine,
                                             std::uint64_t toColumn, std::string path, std::string sourceId)
    : CodedError(fromLine, fromColumn, toLine, toColumn, std::move(sourceId), std::move(path)) {}

std::shared_ptr<ReferencesAreReadOnly> ReferencesAreReadOnly::create(std::uint64_t line, std::uint64_t column,
                                                                     std::string path, std::string sourceId) {
  return std::make_shared<ReferencesAreReadOnly>(line, column, line, column, std::move(path), std::move(sourceId));
}

}  // namespace tavrin
