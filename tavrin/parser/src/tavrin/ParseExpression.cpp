// Expression grammar.
//
//   term    := factor (("+" | "-") factor)*
//   factor  := unary (("*" | "/") unary)*
//   unary   := "-" unary | primary postfix*
//   postfix := "(" [term ("," term)*] ")" | "." Name | "[" term "]"
//   primary := Name | String | AtString | MultiLineString | Number | true | false
//            | "(" term ")" | "[" [term ("," term)*] "]" | "{" [term ("," term)*] "}"
//
// A value ends with its line unless a bracket is open: the rules carry the
// current line and the stack of open brackets, and a token continues the
// expression when it lies on the current line or some bracket is open. The
// first error is reported once and every level returns null; the caller
// recovers by skipping lines.

#include <algorithm>
#include <cstddef>
#include <string>
#include <type_traits>
#include <vector>

#include <tavrin/Expression.h>
#include <tavrin/LiteralList.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/detail/ParserImpl.h>

namespace tavrin::ParserImpl {
namespace {

using namespace SyntaxError;
using ExprPtr = std::shared_ptr<Expression>;

// The state of one call of expression(): the current line, and the height
// of the tree the last rule returned (the bracket stack is s.brackets).
struct ExprState {
  size_t line;
  unsigned height = 0;
};

ExprPtr term(ParserState& s, ExprState& e);

bool continues(const ParserState& s, const ExprState& e) {
  return peekLine(s) == e.line || !s.brackets.empty();
}

bool check_expr(const ParserState& s, TokenType type, const ExprState& e) {
  return peekType(s) == type && continues(s, e);
}

bool check2_expr(const ParserState& s, TokenType a, TokenType b, const ExprState& e) {
  TokenType k = peekType(s);
  return (k == a || k == b) && continues(s, e);
}

// Consumes a comma that continues the expression and moves the current line to it.
bool match_expr(ParserState& s, TokenType type, ExprState& e) {
  if (!check_expr(s, type, e)) return false;
  e.line = consume(s).line;
  return true;
}

const Token& take(ParserState& s, ExprState& e) {
  const Token& t = consume(s);
  e.line = t.line;
  return t;
}

void reportExpressionErrorAfterPrevToken(ParserState& s) {
  const Token& prev = peekPrevToken(s);
  reportError(s, InvalidExpression, prev.line, prev.column + prev.lexeme.size());
}

// Records the height of a node made over children of the given height;
// reports and fails when the tree grows too deep.
bool grow(ParserState& s, ExprState& e, unsigned childHeight, const Token& at) {
  e.height = childHeight + 1;
  if (e.height <= kMaxExpressionHeight) return true;
  reportError(s, InvalidExpression, at);
  return false;
}

// Pops the innermost bracket when it is `open`; reports on `close` otherwise.
bool popBracket(ParserState& s, TokenType open, const Token& close) {
  if (!s.brackets.empty() && s.brackets.back() == open) {
    s.brackets.pop_back();
    return true;
  }
  reportError(s, InvalidExpression, close);
  return false;
}

ExprPtr binaryLevel(ParserState& s, ExprState& e, TokenType a, TokenType b, ExprPtr (*operand)(ParserState&, ExprState&)) {
  ExprPtr left = operand(s, e);
  if (!left) return nullptr;
  unsigned leftHeight = e.height;
  while (check2_expr(s, a, b, e)) {
    const Token& op = take(s, e);
    ExprPtr right = operand(s, e);
    if (!right) return nullptr;
    if (!grow(s, e, std::max(leftHeight, e.height), op)) return nullptr;
    auto node = BinaryOp::create(left, right, op);
    node->setFirstTokenFrom(left);
    node->setLastTokenFrom(right);
    left = std::move(node);
    leftHeight = e.height;
  }
  e.height = leftHeight;
  return left;
}

// --- Lists of plain literals ---------------------------------------------

// Nesting the rules of a literal element reach below the list: the element's
// unary, a call's argument and its minus.
constexpr unsigned kLiteralDepth = 3;
// A list that closes within this many tokens is read as nodes: a node per
// element costs less than the list's own blocks there.
constexpr std::ptrdiff_t kShortList = 64;
// Segments of a call's name; the element's height follows them.
constexpr std::size_t kMaxLiteralSegments = 16;

// Whether the list whose elements start at the current token runs on past
// kShortList tokens (or past the tokens at hand).
bool isLongList(const ParserState& s) {
  const Token* end = s.limit - s.current > kShortList ? s.current + kShortList : s.limit;
  unsigned depth = 0;
  for (const Token* t = s.current; t != end; ++t) {
    if (t->isOneOf(TokenType::LeftBracket, TokenType::LeftParen, TokenType::LeftBrace)) {
      ++depth;
    } else if (t->isOneOf(TokenType::RightBracket, TokenType::RightParen, TokenType::RightBrace)) {
      if (depth == 0) return false;
      --depth;
    } else if (t->is(TokenType::EndOfFile)) {
      return false;
    }
  }
  return true;
}

bool endsElement(const ParserState& s) {
  const TokenType k = peekType(s);
  return k == TokenType::Comma || k == TokenType::RightBracket;
}

// A number literal, directly after a minus or not, pushed on
// s.literalNumbers; false when the tokens are anything else (the caller then
// goes back).
bool literalNumber(ParserState& s) {
  bool negated = false;
  if (peekType(s) == TokenType::Minus) {
    const Token& minus = consume(s);
    if (!check(s, TokenType::Number, minus.line) || peekColumn(s) != minus.column + 1u) return false;
    negated = true;
  }
  if (peekType(s) != TokenType::Number) return false;
  s.literalNumbers.push_back({&consume(s), negated});
  return true;
}

// A call whose arguments are number literals, of the list's name or, for the
// list's first element (`named` then receives its segments), of any dotted
// name of two segments or more written without blanks. Its numbers are
// pushed on s.literalNumbers; false when the tokens are anything else.
bool literalCall(ParserState& s, ExprState& e, const LiteralList& literals, std::vector<std::string>* named,
                 LiteralList::CallSite& site) {
  const Token& head = peek(s);
  if (head.isNot(TokenType::Identifier)) return false;
  const std::vector<std::string>& segments = named ? *named : literals.segments();
  std::size_t count = 0;
  std::size_t column = head.column;
  for (;;) {
    const Token& segment = consume(s);
    if (segment.line != head.line || segment.column != column || count == kMaxLiteralSegments) return false;
    if (named)
      named->push_back(segment.lexeme);
    else if (count == segments.size() || segments[count] != segment.lexeme)
      return false;
    ++count;
    column += segment.lexeme.size() + 1;
    if (peekType(s) != TokenType::Dot) break;
    const Token& dot = consume(s);
    if (!check(s, TokenType::Identifier, dot.line)) return false;
  }
  if (count < 2 || count != segments.size() || peekType(s) != TokenType::LeftParen) return false;
  advance(s);
  unsigned height = 1;
  for (;;) {
    const bool negated = peekType(s) == TokenType::Minus;
    if (!literalNumber(s)) return false;
    if (negated) height = 2;
    // As in any call, a comma stays on the line of the argument before it.
    if (!check(s, TokenType::Comma, s.literalNumbers.back().number->line)) break;
    advance(s);
  }
  if (peekType(s) != TokenType::RightParen) return false;
  const Token& close = consume(s);
  if (!endsElement(s) || (!named && s.literalNumbers.size() != literals.arity())) return false;
  site = {head.line, head.column, close.line, close.column};
  e.line = close.line;
  e.height = static_cast<unsigned>(std::max<std::size_t>(count, height)) + 1;
  return true;
}

// The element at the current token as a plain literal of the list, taken
// into `literals`; false, nothing taken, when it is not one. The list's
// first element decides whether it is a list of numbers or of calls.
bool literalElement(ParserState& s, ExprState& e, LiteralList& literals) {
  if (s.depth + kLiteralDepth > kMaxNesting) return false;
  const TokenMark at = mark(s);
  s.literalNumbers.clear();
  if (literals.ofCalls() || (literals.empty() && peekType(s) == TokenType::Identifier)) {
    std::vector<std::string> named;
    const bool first = literals.empty();
    LiteralList::CallSite site;
    if (literalCall(s, e, literals, first ? &named : nullptr, site)) {
      if (first) literals = LiteralList(std::move(named), s.literalNumbers.size());
      if (literals.addElement(s.literalNumbers, &site)) return true;
    }
  } else if (literalNumber(s) && endsElement(s) && literals.addElement(s.literalNumbers)) {
    e.line = s.literalNumbers.back().number->line;
    e.height = s.literalNumbers.back().negated ? 2 : 1;
    return true;
  }
  rewind(s, at);
  return false;
}

// Elements of an array literal or initializer, after its opening token and
// up to (not including) the closing one, pushed on s.elements. An empty list
// is allowed. `released` is the first block of a streamed parse the list
// has not let go of. With `literals`, the leading elements that are plain
// literals (see LiteralList) go there instead; the first that is not one
// has those before it pushed as nodes, and it and the rest follow as nodes.
bool elementList(ParserState& s, ExprState& e, TokenType close, unsigned& height, std::size_t& released,
                 LiteralList* literals) {
  height = 0;
  if (peekType(s) == close) return true;
  do {
    if (literals) {
      if (literalElement(s, e, *literals)) {
        height = std::max(height, e.height);
        releaseBehind(s, released);
        continue;
      }
      for (std::size_t i = 0; i < literals->size(); ++i) s.elements.push_back(literals->elementNode(i));
      *literals = LiteralList();
      literals = nullptr;
    }
    ExprPtr element = term(s, e);
    if (!element) return false;
    height = std::max(height, e.height);
    s.elements.push_back(std::move(element));
    releaseBehind(s, released);
  } while (match_expr(s, TokenType::Comma, e));
  if (peekType(s) == close) return true;
  reportExpressionErrorAfterPrevToken(s);
  return false;
}

// "[" elements "]" or "{" elements "}". A long array literal of plain
// literals is held as a LiteralList.
template <typename NodeClass>
ExprPtr bracketList(ParserState& s, ExprState& e, TokenType open, TokenType close) {
  const Token& first = take(s, e);
  std::size_t released = blockOf(s, first) + 1;
  s.brackets.push_back(open);
  const size_t from = s.elements.size();
  unsigned height;
  LiteralList literals;
  constexpr bool kArray = std::is_same_v<NodeClass, Array>;
  const bool literal = kArray && isLongList(s);
  if (!elementList(s, e, close, height, released, literal ? &literals : nullptr)) return nullptr;
  const Token& last = take(s, e);
  if (!popBracket(s, open, last)) return nullptr;
  if (!grow(s, e, height, first)) return nullptr;
  if constexpr (kArray) {
    if (!literals.empty()) {
      literals.shrink();
      return Array::ofLiterals(std::move(literals), first, last);
    }
  }
  return NodeClass::create(takeFrom(s.elements, from), first, last);
}

ExprPtr parenthesised(ParserState& s, ExprState& e) {
  const Token& open = take(s, e);
  s.brackets.push_back(TokenType::LeftParen);
  ExprPtr inner = term(s, e);
  if (!inner) return nullptr;
  if (peekType(s) != TokenType::RightParen) {
    reportExpressionErrorAfterPrevToken(s);
    return nullptr;
  }
  const Token& close = take(s, e);
  inner->setFirstToken(open);
  inner->setLastToken(close);
  if (!popBracket(s, TokenType::LeftParen, close)) return nullptr;
  return inner;
}

ExprPtr call(ParserState& s, ExprState& e, ExprPtr target) {
  take(s, e);
  s.brackets.push_back(TokenType::LeftParen);
  unsigned height = e.height;
  const size_t from = s.elements.size();
  if (peekType(s) != TokenType::RightParen) {
    for (;;) {
      ExprPtr argument = term(s, e);
      if (!argument) return nullptr;
      height = std::max(height, e.height);
      s.elements.push_back(std::move(argument));
      // Unlike list literals, a call's comma must stay on the current line.
      if (!check(s, TokenType::Comma, e.line)) break;
      take(s, e);
    }
  }
  if (peekType(s) != TokenType::RightParen) {
    reportExpressionErrorAfterPrevToken(s);
    return nullptr;
  }
  const Token& close = take(s, e);
  if (!grow(s, e, height, close)) return nullptr;
  auto node = Call::create(target, takeFrom(s.elements, from));
  node->setFirstTokenFrom(target);
  node->setLastToken(close);
  if (!popBracket(s, TokenType::LeftParen, close)) return nullptr;
  return node;
}

ExprPtr memberAccess(ParserState& s, ExprState& e, ExprPtr target) {
  const Token& dot = take(s, e);
  if (!check(s, TokenType::Identifier, dot.line)) {
    reportExpressionErrorAfterPrevToken(s);
    return nullptr;
  }
  const Token& member = take(s, e);
  if (!grow(s, e, e.height, member)) return nullptr;
  auto node = MemberAccess::create(target, member);
  node->setFirstTokenFrom(target);
  node->setLastTokenOwn();
  return node;
}

// The index bracket is not pushed: outside other brackets an index stays on
// one line.
ExprPtr indexing(ParserState& s, ExprState& e, ExprPtr target) {
  take(s, e);
  unsigned targetHeight = e.height;
  ExprPtr index = term(s, e);
  if (!index) return nullptr;
  if (peekType(s) != TokenType::RightBracket || !continues(s, e)) {
    if (peekType(s) != TokenType::RightBracket && continues(s, e))
      reportError(s, InvalidSyntax, peek(s));
    else
      reportExpressionErrorAfterPrevToken(s);
    return nullptr;
  }
  const Token& close = take(s, e);
  if (!grow(s, e, std::max(targetHeight, e.height), close)) return nullptr;
  auto node = Indexing::create(target, std::move(index));
  node->setFirstTokenFrom(target);
  node->setLastToken(close);
  return node;
}

ExprPtr literal(ParserState& s, ExprState& e) {
  const Token& token = take(s, e);
  e.height = 1;
  if (token.is(TokenType::MultiLineString)) {
    e.line += std::count(token.lexeme.begin(), token.lexeme.end(), '\n');
  } else if (token.is(TokenType::AtString)) {
    Token resolved = token;
    resolve_at_string(s, resolved);
    return Constant::create(resolved);
  }
  return Constant::create(token);
}

ExprPtr primary(ParserState& s, ExprState& e) {
  switch (peekType(s)) {
    case TokenType::Identifier:
    case TokenType::String:
    case TokenType::AtString:
    case TokenType::MultiLineString:
    case TokenType::Number:
    case TokenType::True:
    case TokenType::False:
      return literal(s, e);
    case TokenType::LeftParen:
      return parenthesised(s, e);
    case TokenType::LeftBracket:
      return bracketList<Array>(s, e, TokenType::LeftBracket, TokenType::RightBracket);
    case TokenType::LeftBrace:
      return bracketList<Initializer>(s, e, TokenType::LeftBrace, TokenType::RightBrace);
    default:
      reportError(s, InvalidExpression, e.line, peekColumn(s));
      return nullptr;
  }
}

ExprPtr unary(ParserState& s, ExprState& e) {
  DepthGuard guard(s);
  if (guard.exceeded()) {
    reportError(s, InvalidExpression, peek(s));
    return nullptr;
  }
  if (check_expr(s, TokenType::Minus, e)) {
    const Token& op = take(s, e);
    ExprPtr operand = unary(s, e);
    if (!operand) return nullptr;
    if (!grow(s, e, e.height, op)) return nullptr;
    return Unary::create(op, std::move(operand));
  }
  if (!continues(s, e)) {
    reportExpressionErrorAfterPrevToken(s);
    return nullptr;
  }
  ExprPtr result = primary(s, e);
  while (result) {
    TokenType k = peekType(s);
    if (!continues(s, e)) break;
    if (k == TokenType::LeftParen)
      result = call(s, e, std::move(result));
    else if (k == TokenType::Dot)
      result = memberAccess(s, e, std::move(result));
    else if (k == TokenType::LeftBracket)
      result = indexing(s, e, std::move(result));
    else
      break;
  }
  return result;
}

ExprPtr factor(ParserState& s, ExprState& e) { return binaryLevel(s, e, TokenType::Star, TokenType::Slash, unary); }

ExprPtr term(ParserState& s, ExprState& e) { return binaryLevel(s, e, TokenType::Plus, TokenType::Minus, factor); }

}  // namespace

std::shared_ptr<Expression> expression(ParserState& s, size_t line) {
  s.brackets.clear();
  s.elements.clear();
  ExprState e{line};
  ExprPtr result = term(s, e);
  // A failed expression leaves what its open lists had read.
  s.brackets.clear();
  s.elements.clear();
  return result;
}

std::shared_ptr<Expression> valueEndingLine(ParserState& s, size_t line, size_t recoverColumn) {
  auto value = expression(s, line);
  if (value && (atEnd(s) || peekLine(s) != line)) return value;
  if (value) reportError(s, InvalidExpression, line, peekColumn(s));
  skipLines(s, recoverColumn);
  return nullptr;
}

}  // namespace tavrin::ParserImpl
