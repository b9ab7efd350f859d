// Document-level grammar: top-level members (imports, operator overloads,
// model heads, top-level assignments), annotations and dotted name lists.
//
//   document   := member* EndOfFile
//   member     := import | operator | model-head | top-level-assignment
//   import     := "import" (String | AtString) ["as" symbols] [":" annotation-lines]
//   operator   := "operator" ("+" | "-" | "*" | "/") "(" parameters ")" ["->" types]
//   model-head := ["const" | "trait"] Name [":" body | "is" ["external"] types [":" body]]
//   top-level-assignment := Name "is" types ":" value
//   annotation := "." Name ":" literal
//   symbols    := Name ("." Name)*
//   types      := symbols ["[" "]"]

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/detail/ParserImpl.h>

namespace tavrin::ParserImpl {
namespace {

using namespace SyntaxError;

std::shared_ptr<ModelDeclaration> createSimpleModelDeclaration(const Token& qualifier, const Token& name) {
  return ModelDeclaration::create(qualifier, name, Token::None(), {}, {}, {}, {}, {});
}

// import := "import" (String | AtString) ["as" symbols] [":" annotation-lines]
// The annotations sit on the lines after the import, whatever their column.
std::shared_ptr<Import> importRule(ParserState& s) {
  size_t line = consume(s).line;
  Token path;
  if (check(s, TokenType::String, line) || check(s, TokenType::AtString, line)) {
    path = consume(s);
    if (path.is(TokenType::AtString)) resolve_at_string(s, path);
  } else {
    reportError(s, InvalidSyntax, peekLine(s), peekColumn(s));
    skipLines(s, 1);
    return nullptr;
  }
  TokenRun as;
  if (check(s, TokenType::As, line)) {
    const Token& asToken = consume(s);
    bool error = false;
    as = symbolSegments(s, line, error);
    if (error) {
      skipLines(s, 1);
      return nullptr;
    }
    if (as.empty()) {
      reportError(s, ExpectedIdentifier, asToken.line, endOf(asToken) + 1);
      skipLines(s, 1);
      return nullptr;
    }
  }
  std::vector<std::shared_ptr<Annotation>> annotations;
  if (match(s, TokenType::Colon, line)) {
    size_t lastLine = line;
    while (peekType(s) == TokenType::Dot && peekNextType(s) == TokenType::Identifier && peekLine(s) > lastLine &&
           peekColumn(s) != 0) {
      if (auto a = annotation(s)) {
        lastLine = a->getIdentifier().line;
        annotations.push_back(std::move(a));
      }
    }
  }
  return Import::create(std::move(path), std::move(as), std::move(annotations));
}

// operator := "operator" ("+" | "-" | "*" | "/") "(" parameters ")" ["->" types]
std::shared_ptr<OperatorOverload> operatorOverload(ParserState& s) {
  const Token& keyword = consume(s);
  size_t line = keyword.line;
  TokenType k = peekType(s);
  if (peekLine(s) != line ||
      !(k == TokenType::Plus || k == TokenType::Minus || k == TokenType::Star || k == TokenType::Slash)) {
    reportError(s, ExpectedOperator, line, keyword.column + 9);
    skipLines(s, 1);
    return nullptr;
  }
  const Token& op = consume(s);
  if (!check(s, TokenType::LeftParen, line)) {
    reportError(s, InvalidSyntax, line, endOf(op));
    skipLines(s, 1);
    return nullptr;
  }
  const Token& paren = consume(s);
  std::vector<std::shared_ptr<Parameter>> params;
  TokenRun returnType;
  if (!signatureTail(s, paren, line, params, returnType)) {
    skipLines(s, 1);
    return nullptr;
  }
  return OperatorOverload::create(op, std::move(params), std::move(returnType));
}

// The value of `name is Type: value` at top level. Reports and returns null
// when the value is missing, fails or leaves tokens on its line.
std::shared_ptr<Expression> topLevelValue(ParserState& s, const Token& name, const Token& colon) {
  if (peekLine(s) > name.line && peekColumn(s) > name.column) {
    reportError(s, atEnd(s) ? UnexpectedEndOfFile : UnexpectedEndOfLine, name.line, endOf(name));
    skipLines(s, name.column);
    return nullptr;
  }
  if (peekLine(s) != name.line) {
    reportError(s, ExpectedValue, colon.line, colon.column + 2);
    skipLines(s, name.column);
    return nullptr;
  }
  return valueEndingLine(s, name.line, name.column);
}

bool endsWithArrayBrackets(std::span<const Token> segments) {
  return !segments.empty() && segments.back().is(TokenType::RightBracket);
}

// The rest of a member after `[qualifier] Name is`: a model with a base,
// with or without a body, or a top-level assignment.
std::shared_ptr<Node> afterIs(ParserState& s, const Token& qualifier, const Token& name, size_t declColumn) {
  const Token& is = consume(s);
  Token external = Token::None();
  if (check(s, TokenType::External, is.line)) external = consume(s);
  bool error = false;
  TokenRun base = typeSegments(s, is.line, error);
  if (error) {
    skipLines(s, declColumn);
    return createSimpleModelDeclaration(qualifier, name);
  }
  if (base.empty()) {
    reportError(s, ExpectedModelReference, is.line, is.column + 3);
    skipLines(s, declColumn);
    return createSimpleModelDeclaration(qualifier, name);
  }
  if (!check(s, TokenType::Colon, is.line)) {
    if (endsWithArrayBrackets(base)) {
      const Token& bracket = base.tokens().back();
      reportError(s, ExpectedColon, bracket.line, bracket.column + 1);
      skipLines(s, declColumn);
      return nullptr;
    }
    return ModelDeclaration::create(qualifier, name, external, std::move(base), {}, {}, {}, {});
  }
  const Token& colon = consume(s);
  if (peekLine(s) > name.line && !endsWithArrayBrackets(base))
    return modelDeclaration(s, qualifier, name, external, std::move(base));
  if (qualifier.isNot(TokenType::None)) {
    reportError(s, MisplacedConstQualifier, qualifier);
    skipRestAndLines(s, 1);
    return nullptr;
  }
  auto value = topLevelValue(s, name, colon);
  return VarAssignment::create({name}, is, std::move(base), {}, {}, std::move(value));
}

// One top-level member; null when nothing could be built. Every path takes
// at least one token or skips at least one line.
std::shared_ptr<Node> documentMember(ParserState& s) {
  const Token& first = peek(s);
  if (first.column > 1) reportError(s, UnexpectedIndentation, first);
  if (first.is(TokenType::Import)) return importRule(s);
  if (first.is(TokenType::Operator)) return operatorOverload(s);

  Token qualifier = Token::None();
  if (first.isOneOf(TokenType::Const, TokenType::Trait)) {
    qualifier = consume(s);
    if (peekLine(s) != qualifier.line) {
      reportError(s, MisplacedConstQualifier, qualifier);
      skipLines(s, 1);
      return nullptr;
    }
  }
  if (peekType(s) != TokenType::Identifier) {
    reportError(s, InvalidSyntax, peek(s));
    skipRestAndLines(s, 1);
    return nullptr;
  }
  const Token& name = consume(s);
  size_t declColumn = qualifier.is(TokenType::None) ? name.column : qualifier.column;
  if (peekLine(s) > name.line) return createSimpleModelDeclaration(qualifier, name);
  if (peekType(s) == TokenType::Is) return afterIs(s, qualifier, name, declColumn);
  if (peekType(s) == TokenType::Colon) {
    advance(s);
    return modelDeclaration(s, qualifier, name, Token::None(), std::nullopt);
  }
  reportError(s, atEnd(s) ? UnexpectedEndOfFile : InvalidSyntax, peek(s));
  skipRestAndLines(s, 1);
  return createSimpleModelDeclaration(qualifier, name);
}

bool isAnnotationLiteral(const std::shared_ptr<Expression>& value) {
  if (auto c = dynCast<Constant>(value)) return c->getToken().isNot(TokenType::Identifier);
  if (auto u = dynCast<Unary>(value)) {
    auto operand = dynCast<Constant>(u->getOperand());
    return u->getOperatorToken().is(TokenType::Minus) && operand && operand->getToken().is(TokenType::Number);
  }
  return false;
}

}  // namespace

std::shared_ptr<Document> document(ParserState& s) {
  std::vector<std::shared_ptr<Node>> members;
  std::size_t released = 0;
  while (!atEnd(s)) {
    if (auto member = documentMember(s)) members.push_back(std::move(member));
    releaseBehind(s, released);
  }
  return Document::create(s.sourceId, std::move(members));
}

// annotation := "." Name ":" literal, all on the dot's line; the literal is
// a string, number, true, false or a negated number.
std::shared_ptr<Annotation> annotation(ParserState& s) {
  const Token& dot = consume(s);
  if (!check(s, TokenType::Identifier, dot.line)) {
    reportError(s, ExpectedIdentifier, dot.line, dot.column + 1);
    skipLines(s, dot.column);
    return nullptr;
  }
  const Token& key = consume(s);
  if (!match(s, TokenType::Colon, dot.line)) {
    reportError(s, ExpectedColon, dot.line, endOf(key));
    skipLines(s, dot.column);
    return nullptr;
  }
  auto value = valueEndingLine(s, dot.line, dot.column);
  if (!value) return nullptr;
  if (!isAnnotationLiteral(value)) {
    reportError(s, AnnotationValueNotConstant, value->getFirstToken());
    return nullptr;
  }
  return Annotation::create(key, std::move(value));
}

namespace {

// Reads a dotted name into s.segments. The callers hand the segments on in
// a run of their exact size, which the node that keeps them takes over.
void collectSymbolSegments(ParserState& s, size_t line, bool& error) {
  s.segments.clear();
  for (;;) {
    while (check(s, TokenType::Identifier, line)) s.segments.push_back(consume(s));
    if (!check(s, TokenType::Dot, line)) return;
    const Token& dot = consume(s);
    if (check(s, TokenType::Identifier, line)) continue;
    if (peekLine(s) == line)
      reportError(s, ExpectedIdentifier, peek(s));
    else
      reportErrorZeroWidthAfter(s, ExpectedIdentifier, dot);
    error = true;
  }
}

void collectTypeSegments(ParserState& s, size_t line, bool& error) {
  collectSymbolSegments(s, line, error);
  if (check(s, TokenType::LeftBracket, line)) {
    const Token& open = consume(s);
    if (check(s, TokenType::RightBracket, line)) {
      s.segments.push_back(open);
      s.segments.push_back(consume(s));
    } else if (peekLine(s) == line) {
      reportError(s, InvalidSyntax, peek(s));
      error = true;
    } else {
      reportErrorZeroWidthAfter(s, UnexpectedEndOfLine, open);
      error = true;
    }
  }
}

TokenRun takeSegmentRun(ParserState& s) {
  TokenRun run(s.segments);
  s.segments.clear();
  return run;
}

}  // namespace

TokenRun symbolSegments(ParserState& s, size_t line, bool& error) {
  collectSymbolSegments(s, line, error);
  return takeSegmentRun(s);
}

TokenRun typeSegments(ParserState& s, size_t line, bool& error) {
  collectTypeSegments(s, line, error);
  return takeSegmentRun(s);
}

}  // namespace tavrin::ParserImpl
