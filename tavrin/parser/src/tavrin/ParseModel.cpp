// Model body grammar: the block of a model declaration, attribute
// assignments with nested blocks, method signatures and parameter lists.
//
//   body       := (with | delete | annotation | assignment | method)*   right of the head's column
//   with       := "with" symbols
//   delete     := "delete" symbols
//   assignment := symbols [("is" | "becomes") types] [":" (value | nested-block)]
//   method     := ["static"] "fn" Name "(" parameters ")" ["->" types]
//   parameters := [Name ":" types ("," Name ":" types)* [","]]   on the "(" line

#include <stdexcept>

#include <fmt/format.h>

#include <tavrin/Annotation.h>
#include <tavrin/Expression.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/detail/ParserImpl.h>

namespace tavrin::ParserImpl {
namespace {

using namespace SyntaxError;

bool isAssignmentStart(TokenType next) {
  return next == TokenType::Is || next == TokenType::Becomes || next == TokenType::Colon || next == TokenType::Dot;
}

// with / delete: the keyword and one dotted name on its line.
std::optional<TokenRun> namedClause(ParserState& s) {
  const Token& keyword = consume(s);
  if (!check(s, TokenType::Identifier, keyword.line)) {
    reportError(s, ExpectedIdentifier, keyword.line, endOf(keyword) + 1);
    skipLines(s, keyword.column);
    return std::nullopt;
  }
  bool error = false;
  TokenRun segments = symbolSegments(s, keyword.line, error);
  if (error) {
    skipLines(s, keyword.column);
    return std::nullopt;
  }
  return segments;
}

// method := ["static"] "fn" Name "(" parameters ")" ["->" types]
// Returns null after reporting; the caller skips the method's lines.
std::shared_ptr<MethodDeclaration> method(ParserState& s) {
  size_t line = peekLine(s);
  Token qualifier = Token::None();
  if (peekType(s) == TokenType::Static) qualifier = consume(s);
  if (peekLine(s) != line) {
    reportErrorZeroWidthAfter(s, UnexpectedEndOfLine, qualifier);
    return nullptr;
  }
  if (peekType(s) != TokenType::Fn) {
    reportError(s, InvalidSyntax, peek(s));
    return nullptr;
  }
  const Token& fn = consume(s);
  if (peekType(s) != TokenType::Identifier || peekLine(s) != line) {
    if (peekLine(s) != line)
      reportError(s, ExpectedIdentifier, fn.line, endOf(fn) + 1);
    else
      reportError(s, ExpectedIdentifier, peek(s));
    return nullptr;
  }
  const Token& name = consume(s);
  if (!check(s, TokenType::LeftParen, line)) {
    reportError(s, InvalidSyntax, line, endOf(name));
    return nullptr;
  }
  const Token& paren = consume(s);
  std::vector<std::shared_ptr<Parameter>> params;
  TokenRun returnType;
  if (!signatureTail(s, paren, line, params, returnType)) return nullptr;
  return MethodDeclaration::create(qualifier, name, std::move(params), std::move(returnType));
}

// The members of a nested attribute block: every line right of `head`, the
// attribute's first token; `target` is the attribute's. `siblings` is the
// column of the member before the attribute when the attribute stands left
// of it, else 0: the block then takes the lines after it that stand where
// its siblings stand, which are read as its own (warned once, at the
// attribute; the blocks inside it do not warn again).
void nestedBlock(ParserState& s, const Token& head, const TokenRun& target, size_t siblings,
                 std::vector<std::shared_ptr<Annotation>>& annotations,
                 std::vector<std::shared_ptr<VarAssignment>>& members) {
  const size_t column = head.column;
  const size_t annotationsFrom = s.blockAnnotations.size();
  const size_t membersFrom = s.blockAssignments.size();
  s.blockTargets.push_back(&target);
  const bool slipped = s.inSlip;
  s.memberBefore = 0;
  std::size_t released = blockOf(s, head) + 1;
  while (!atEnd(s) && standsRightOf(s, head)) {
    takesLine(s);
    const Token& first = peek(s);
    if (first.column <= siblings && !s.inSlip) [[unlikely]] {
      s.inSlip = true;
      warnIndentation(s, head.line, head.column,
                      fmt::format("{} stands left of the member before it, so the members below it from {} on are "
                                  "read as its own",
                                  head.lexeme, first.lexeme));
    }
    TokenType k = first.type;
    TokenType next = peekNextType(s);
    if (k == TokenType::Dot && next == TokenType::Identifier) {
      if (auto a = annotation(s)) s.blockAnnotations.push_back(std::move(a));
    } else if (k == TokenType::Identifier && isAssignmentStart(next)) {
      if (auto m = varAssignment(s)) s.blockAssignments.push_back(std::move(m));
    } else {
      reportError(s, InvalidSyntax, peek(s));
      skipLines(s, column);
    }
    s.memberBefore = first.column;
    releaseBehind(s, released);
  }
  s.inSlip = slipped;
  s.blockTargets.pop_back();
  annotations = takeFrom(s.blockAnnotations, annotationsFrom);
  members = takeFrom(s.blockAssignments, membersFrom);
}

// A typed attribute whose line ends without a colon while the line below it
// stands deeper: the lines below do not make a nested block, and are read as
// members of the block the attribute stands in.
[[gnu::cold]] void warnColonLeftOut(ParserState& s, const TokenRun& target, const TokenRun& type) {
  if (atEnd(s) || !peek(s).isOneOf(TokenType::Identifier, TokenType::Dot)) return;
  const Token& last = type.tokens().back();
  std::string name;
  for (const Token& segment : target.tokens()) name += (name.empty() ? "" : ".") + segment.lexeme;
  warnIndentation(s, last.line, endOf(last),
                  fmt::format("{} is written without a colon, so the lines below it, indented deeper, are read as "
                              "members of {}",
                              name, blockOwner(s)));
}

// The position of 10012 after a lone identifier: the next token on its line,
// or one past the identifier's end.
size_t isKeywordColumn(const ParserState& s, const Token& identifier) {
  return peekLine(s) == identifier.line ? peekColumn(s) : endOf(identifier) + 1;
}

// The target and the optional type of an attribute line, up to its colon:
// symbols [("is" | "becomes") types]. Returns false after reporting and
// skipping the line's block.
bool assignmentHead(ParserState& s, size_t line, size_t column, TokenRun& target, Token& modifier, TokenRun& type) {
  bool error = false;
  target = symbolSegments(s, line, error);
  if (error) {
    skipLines(s, column);
    return false;
  }
  if (target.empty()) throw std::runtime_error("Missing symbolref - should never happen");
  if (peekLine(s) != line) {
    reportError(s, atEnd(s) ? UnexpectedEndOfFile : UnexpectedEndOfLine, line, endOf(target.tokens().back()));
    skipLines(s, column);
    return false;
  }
  if (peekType(s) != TokenType::Is && peekType(s) != TokenType::Becomes) return true;
  modifier = consume(s);
  type = typeSegments(s, line, error);
  if (error) {
    skipLines(s, column);
    return false;
  }
  if (type.empty()) {
    reportError(s, ExpectedType, modifier.line, endOf(modifier) + 1);
    skipLines(s, column);
    return false;
  }
  return true;
}

// What a model block collects, in source order per kind. Annotations and
// members go on the parser's block stacks from the given positions on.
struct ModelBody {
  size_t annotationsFrom = 0;
  size_t membersFrom = 0;
  std::vector<std::shared_ptr<TraitImpl>> traits;
  std::vector<std::shared_ptr<Deletion>> deletions;
  bool error = false;
};

// One member of a model block, chosen by its first two tokens. A member
// that fails has reported and skipped its lines; it only sets the error.
void bodyMember(ParserState& s, ModelBody& body) {
  TokenType k = peekType(s);
  TokenType next = peekNextType(s);
  if (k == TokenType::With || k == TokenType::Delete) {
    auto segments = namedClause(s);
    if (!segments)
      body.error = true;
    else if (k == TokenType::With)
      body.traits.push_back(TraitImpl::create(std::move(*segments)));
    else
      body.deletions.push_back(Deletion::create(std::move(*segments)));
  } else if (k == TokenType::Dot && next == TokenType::Identifier) {
    if (auto a = annotation(s))
      s.blockAnnotations.push_back(std::move(a));
    else
      body.error = true;
  } else if (k == TokenType::Identifier && isAssignmentStart(next)) {
    if (auto m = varAssignment(s))
      s.blockMembers.push_back(std::move(m));
    else
      body.error = true;
  } else if (k == TokenType::Fn || k == TokenType::Static) {
    size_t methodColumn = peekColumn(s);
    if (auto m = method(s)) {
      s.blockMembers.push_back(std::move(m));
    } else {
      skipLines(s, methodColumn);
      body.error = true;
    }
  } else if (k == TokenType::Identifier) {
    const Token& identifier = consume(s);
    reportError(s, ExpectedIsKeyword, identifier.line, isKeywordColumn(s, identifier));
    skipLines(s, identifier.column);
    body.error = true;
  } else {
    size_t at = peekColumn(s);
    reportError(s, InvalidSyntax, peek(s));
    skipRestAndLines(s, at);
    body.error = true;
  }
}

}  // namespace

std::shared_ptr<ModelDeclaration> modelDeclaration(ParserState& s, const Token& qualifier, const Token& name,
                                                   const Token& external, std::optional<TokenRun> base) {
  const Token& head = qualifier.is(TokenType::None) ? name : qualifier;
  if (!(standsRightOf(s, head) && peekLine(s) != name.line)) {
    reportError(s, ExpectedIndentedBlock, peek(s));
    skipLines(s, 1);
    return nullptr;
  }
  ModelBody body;
  body.annotationsFrom = s.blockAnnotations.size();
  body.membersFrom = s.blockMembers.size();
  s.model = &name;
  s.memberBefore = 0;
  std::size_t released = blockOf(s, name) + 1;
  while (!atEnd(s) && standsRightOf(s, head)) {
    takesLine(s);
    const size_t at = peekColumn(s);
    bodyMember(s, body);
    s.memberBefore = at;
    releaseBehind(s, released);
  }
  s.model = nullptr;
  auto annotations = takeFrom(s.blockAnnotations, body.annotationsFrom);
  auto members = takeFrom(s.blockMembers, body.membersFrom);
  // Deletions alone do not make a body.
  if (members.empty() && annotations.empty() && body.traits.empty() && !body.error)
    reportError(s, ExpectedModelMembers, peek(s));
  return ModelDeclaration::create(qualifier, name, external, base ? std::move(*base) : TokenRun(),
                                  std::move(annotations), std::move(body.traits), std::move(body.deletions),
                                  std::move(members));
}

std::shared_ptr<VarAssignment> varAssignment(ParserState& s) {
  DepthGuard guard(s);
  size_t line = peekLine(s);
  size_t column = peekColumn(s);
  if (guard.exceeded()) {
    reportError(s, UnexpectedIndentation, peek(s));
    skipLines(s, column - 1);  // this line and its block
    return nullptr;
  }
  TokenRun target;
  Token modifier = Token::None();
  TokenRun type;
  const Token& head = peek(s);
  const size_t before = s.memberBefore;
  if (!assignmentHead(s, line, column, target, modifier, type)) return nullptr;
  if (peekType(s) != TokenType::Colon) {
    if (peekLine(s) != line || atEnd(s)) {
      if (peekColumn(s) > column && modifier.isNot(TokenType::None)) [[unlikely]]
        warnColonLeftOut(s, target, type);
      return VarAssignment::create(std::move(target), modifier, std::move(type), {}, {}, nullptr);
    }
    reportError(s, InvalidSyntax, line, peekColumn(s));
    skipLines(s, column);
    return nullptr;
  }
  if (peekLine(s) != line) return VarAssignment::create(std::move(target), modifier, std::move(type), {}, {}, nullptr);

  const Token& colon = consume(s);
  std::vector<std::shared_ptr<Annotation>> annotations;
  std::vector<std::shared_ptr<VarAssignment>> members;
  const Token& x = peek(s);
  if (x.isOneOf(TokenType::Identifier, TokenType::Dot) && x.line > line && standsRightOf(s, head)) {
    nestedBlock(s, head, target, column < before ? before : 0, annotations, members);
  } else if (peekLine(s) != line) {
    reportError(s, ExpectedValue, colon.line, colon.column + 2);
    skipLines(s, column);
  } else if (auto value = valueEndingLine(s, line, column)) {
    return VarAssignment::create(std::move(target), modifier, std::move(type), {}, {}, std::move(value));
  }
  if (members.empty() && annotations.empty() && modifier.is(TokenType::None)) return nullptr;
  return VarAssignment::create(std::move(target), modifier, std::move(type), std::move(annotations),
                               std::move(members), nullptr);
}

namespace {

// The parameters, pushed on s.parameters.
bool parameterList(ParserState& s, const Token& openParen) {
  size_t line = openParen.line;
  for (;;) {
    if (atEnd(s) || peekLine(s) != line || peekType(s) == TokenType::RightParen) return true;
    const Token& name = consume(s);
    if (name.isNot(TokenType::Identifier)) {
      reportError(s, ExpectedIdentifier, name);
      return false;
    }
    if (!check(s, TokenType::Colon, line)) {
      if (peekLine(s) == line)
        reportError(s, ExpectedColon, peek(s));
      else
        reportErrorZeroWidthAfter(s, ExpectedColon, name);
      return false;
    }
    const Token& colon = consume(s);
    bool error = false;
    TokenRun type = typeSegments(s, colon.line, error);
    if (error) return false;
    if (type.empty()) {
      reportErrorZeroWidthAfter(s, ExpectedType, colon);
      return false;
    }
    s.parameters.push_back(Parameter::create(name, std::move(type)));
    if (!match(s, TokenType::Comma, line)) return true;
  }
}

}  // namespace

bool parameters(ParserState& s, const Token& openParen, std::vector<std::shared_ptr<Parameter>>& out) {
  const size_t from = s.parameters.size();
  const bool read = parameterList(s, openParen);
  out = takeFrom(s.parameters, from);
  return read;
}

bool signatureTail(ParserState& s, const Token& paren, size_t line, std::vector<std::shared_ptr<Parameter>>& params,
                   TokenRun& returnType) {
  if (!parameters(s, paren, params)) return false;
  if (peekLine(s) != paren.line) {
    reportError(s, UnexpectedEndOfLine, paren.line, endOf(peekPrevToken(s)));
    return false;
  }
  if (atEnd(s) || peekType(s) != TokenType::RightParen) {
    reportError(s, atEnd(s) ? UnexpectedEndOfFile : InvalidSyntax, paren.line, peekColumn(s));
    return false;
  }
  advance(s);
  if (peekType(s) != TokenType::Arrow) return true;
  const Token& arrow = consume(s);
  bool error = false;
  returnType = typeSegments(s, arrow.line, error);
  if (error) return false;
  if (returnType.empty()) {
    reportError(s, ExpectedReturnType, line, arrow.column + 4);
    return false;
  }
  return true;
}

}  // namespace tavrin::ParserImpl
