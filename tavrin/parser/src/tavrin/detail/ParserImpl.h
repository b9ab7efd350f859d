#pragma once

// Internals shared by the grammar files of the parser: the state of one
// parse, the token access operations, the three diagnostic forms, the two
// line-skipping recovery routines and the grammar rules that call across
// files. Not part of the parser's interface.
//
// The language has no indentation tokens: rules read the shape of the text
// from the line and column of each token. A rule is told the line its
// construct lies on and accepts only tokens on it; a construct starting at
// column c owns the following lines that start right of c.

#include <tavrin/detail/PushMacros.h>

#include <cstddef>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/ErrorCodes.h>
#include <tavrin/LiteralList.h>
#include <tavrin/Token.h>
#include <tavrin/TokenRun.h>

namespace tavrin {

class Annotation;
class Document;
class Error;
class ErrorReporter;
class Expression;
class ModelDeclaration;
class Node;
class Parameter;
class VarAssignment;

namespace ParserImpl {

struct TokenStream;

// Recursion limit of the grammar: nested brackets, unary minus chains and
// nested attribute blocks. Deeper input draws a diagnostic instead of
// exhausting the native stack.
inline constexpr unsigned kMaxNesting = 200;
// Height limit of one expression tree. Loops (a + b + ..., a.b.c...) build
// trees without recursing in the parser, but every later walk of the tree
// (writer, analysis, destruction) recurses once per level.
inline constexpr unsigned kMaxExpressionHeight = 1000;

// The text a token list was cut from, when it holds a tab: the lines'
// first bytes, for where a line's tokens stand when each tab is shown
// reaching the next multiple of eight, as editors show it, rather than the
// one column it counts.
struct TabbedText {
  std::string_view text;
  std::vector<size_t> lineStarts;

  static TabbedText of(std::string_view text);
  // The column the token is shown at.
  size_t shownColumn(const Token& token) const;
};

struct ParserState {
  // The tokens at hand, [first, limit), hold the current one. A parse of a
  // list made before has all of it at hand; a parse that cuts its text into
  // tokens as it reads (`stream`, see TokenStream) has the block of the
  // stream numbered `block`, and current equals limit only past the end of
  // the last one.
  const Token* current = nullptr;
  const Token* first = nullptr;
  const Token* limit = nullptr;
  std::size_t block = 0;
  TokenStream* stream = nullptr;
  std::string sourceId;
  ErrorReporter* reporter = nullptr;
  // Where a streamed parse holds its diagnostics until it ends: they then
  // follow the lexer's, as they do when the whole text is cut before the
  // parse (and with `heldDropped` those past the reporter's bound). Null:
  // reported at once.
  std::vector<std::shared_ptr<Error>>* held = nullptr;
  std::size_t heldDropped = 0;
  // Current recursion depth of the grammar rules.
  unsigned depth = 0;
  // Open brackets of the expression being read; kept here so that one
  // buffer serves every expression of the parse.
  std::vector<TokenType> brackets;
  // The segments of the dotted name being read; a node keeps them in a list
  // of their exact size.
  std::vector<Token> segments;
  // The elements (arguments) of the open bracket lists of the expression
  // being read, innermost last: a list takes its elements from the top when
  // it closes.
  std::vector<std::shared_ptr<Expression>> elements;
  // The members and annotations of the open blocks, innermost last, the same
  // way.
  std::vector<std::shared_ptr<Node>> blockMembers;
  std::vector<std::shared_ptr<VarAssignment>> blockAssignments;
  std::vector<std::shared_ptr<Annotation>> blockAnnotations;
  // The parameters of the signature being read.
  std::vector<std::shared_ptr<Parameter>> parameters;
  // The numbers of the plain literal being read (see LiteralList).
  std::vector<LiteralList::Written> literalNumbers;

  // What the open blocks belong to, for the warnings that name it: the
  // model whose body is being read and the targets of the attributes whose
  // nested blocks are open, outermost first.
  const Token* model = nullptr;
  std::vector<const TokenRun*> blockTargets;
  // The text, when it holds a tab; a line whose place in the blocks a tab
  // decides (see standsRightOf), and the last line an indentation warning
  // was given for (0 for none).
  std::optional<TabbedText> tabbed;
  size_t tabDecidedLine = 0;
  size_t warnedLine = 0;
  // The column of the member before the one being read in the innermost
  // open block (0 for none), and whether an open block took lines that its
  // attribute's siblings should have had (warned once for the outermost).
  size_t memberBefore = 0;
  bool inSlip = false;
};

// The items `stack` holds from `from` on, in a list of their exact size;
// they leave the stack.
template <typename T>
std::vector<T> takeFrom(std::vector<T>& stack, size_t from) {
  auto first = stack.begin() + static_cast<std::ptrdiff_t>(from);
  std::vector<T> list(std::make_move_iterator(first), std::make_move_iterator(stack.end()));
  stack.erase(first, stack.end());
  return list;
}

// Token access ---------------------------------------------------------------

// Starts the state on a list of tokens made before the parse.
void startOn(ParserState& s, const std::vector<Token>& tokens);

// Writes the "Unexpected end of tokens" log line, naming the operation.
void logPastEnd(const ParserState& s, const char* file, int line, const char* operation);

// The token handed out for positions that do not exist.
const Token& noToken();

// The current token ended the tokens at hand: a streamed parse moves on to
// its next block, cutting it when it is not yet cut (see TokenStream); past
// the last one, and for a list made before, the parse stays past the end.
void nextBlock(ParserState& s);
// The kind of the first token after the current block of a streamed parse
// (EndOfFile after the last one), and the last token before it (noToken()
// before the first one).
TokenType kindAfterBlock(ParserState& s);
const Token& tokenBeforeBlock(const ParserState& s);

#define TAVRIN_PAST_END(s) (s.current == s.limit ? (logPastEnd(s, __FILE__, __LINE__, __func__), true) : false)

// One token on; the caller checked it is not past the end.
inline void step(ParserState& s) {
  if (++s.current == s.limit) [[unlikely]]
    nextBlock(s);
}

inline TokenType peekType(const ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return TokenType::EndOfFile;
  return s.current->type;
}
inline size_t peekLine(const ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return 0;
  return s.current->line;
}
inline size_t peekColumn(const ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return 0;
  return s.current->column;
}
inline TokenType peekNextType(ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return TokenType::EndOfFile;
  if (s.current + 1 != s.limit) [[likely]]
    return (s.current + 1)->type;
  return s.stream ? kindAfterBlock(s) : TokenType::EndOfFile;
}
// The current token itself; noToken() past the end (without a log line,
// callers of peek() test the kind first).
inline const Token& peek(const ParserState& s) { return s.current == s.limit ? noToken() : *s.current; }
inline const Token& peekPrevToken(const ParserState& s) {
  if (s.current != s.first) [[likely]]
    return *(s.current - 1);
  return s.stream ? tokenBeforeBlock(s) : noToken();
}
inline bool atEnd(const ParserState& s) { return peekType(s) == TokenType::EndOfFile; }
inline void advance(ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return;
  step(s);
}
// Takes the current token. The reference stays valid for the whole parse,
// or in a streamed parse for as long as a grammar rule that read it before
// the current block is running (see releaseBehind).
inline const Token& consume(ParserState& s) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return noToken();
  const Token& t = *s.current;
  step(s);
  return t;
}
inline bool check(const ParserState& s, TokenType type, size_t line) {
  if (TAVRIN_PAST_END(s)) [[unlikely]]
    return false;
  return s.current->type == type && s.current->line == line;
}
inline bool match(ParserState& s, TokenType type, size_t line) {
  if (!check(s, type, line)) return false;
  step(s);
  return true;
}

// A place in the tokens to come back to. Between a mark and the return to
// it the parse lets go of no block (releaseBehind).
struct TokenMark {
  const Token* current;
  const Token* first;
  const Token* limit;
  std::size_t block;
};
inline TokenMark mark(const ParserState& s) { return {s.current, s.first, s.limit, s.block}; }
inline void rewind(ParserState& s, const TokenMark& m) {
  s.current = m.current;
  s.first = m.first;
  s.limit = m.limit;
  s.block = m.block;
}

// Letting go of what a streamed parse has read. A rule that reads a run of
// members or elements holds, at the start of each, no token of the ones
// before it but those it and the rules around it read before the first:
// the blocks after the one holding `held` (the first token the rule read)
// and before the current token's can go. `from` is the first block the
// rule has not let go of yet; it advances.
std::size_t blockOf(const ParserState& s, const Token& held);
void releaseBlocks(ParserState& s, std::size_t& from);
inline void releaseBehind(ParserState& s, std::size_t& from) {
  if (s.stream && from + 1 < s.block) [[unlikely]]
    releaseBlocks(s, from);
}

// Diagnostics ----------------------------------------------------------------

// Zero width at (line, column).
void reportError(ParserState& s, ErrorCode code, size_t line, size_t column);
// Spanning the token.
void reportError(ParserState& s, ErrorCode code, const Token& token);
// Zero width at the token's end position.
void reportErrorZeroWidthAfter(ParserState& s, ErrorCode code, const Token& token);

// Recovery -------------------------------------------------------------------

// Skips the rest of the current line, then every line whose first token
// stands right of indent.
void sync_from_next_line_to_next_indent_leq(ParserState& s, size_t indent);
// Skips lines, starting with the current one, while the current token
// stands right of indent.
void sync_from_curr_line_to_next_indent_leq(ParserState& s, size_t indent);

// Short names used by the grammar rules.
inline void skipRestAndLines(ParserState& s, size_t indent) { sync_from_next_line_to_next_indent_leq(s, indent); }
inline void skipLines(ParserState& s, size_t indent) { sync_from_curr_line_to_next_indent_leq(s, indent); }

// Column just past the token, on the token's own line.
inline size_t endOf(const Token& t) { return t.column + t.lexeme.size(); }

// Indentation ---------------------------------------------------------------

// Whether the current token stands right of `head`, the token that opened a
// block: it belongs to the block. A tab counts one column. Where a tab on
// either line decides the answer (a tab shown reaching the next multiple of
// eight gives the other one), the line is noted: the block that takes it
// warns (takesLine).
void noteTabDecided(ParserState& s, const Token& t, const Token& head, bool right);
inline bool standsRightOf(ParserState& s, const Token& head) {
  const Token& t = peek(s);
  const bool right = t.column > head.column;
  if (s.tabbed) [[unlikely]]
    noteTabDecided(s, t, head, right);
  return right;
}
// The current token begins a member of the innermost open block: warns
// when a tab decided that (see standsRightOf).
void warnTabDecided(ParserState& s);
inline void takesLine(ParserState& s) {
  if (s.tabDecidedLine != 0) [[unlikely]]
    warnTabDecided(s);
}
// What the innermost open block belongs to, as the warnings name it:
// "Top" or "Top.body.shape".
std::string blockOwner(const ParserState& s);
// Gives an indentation warning at (line, column), once per line.
void warnIndentation(ParserState& s, size_t line, size_t column, const std::string& text);

// Turns an AtString token into a String token holding the path resolved
// against the directory of the source id.
void resolve_at_string(const ParserState& s, Token& token);

// Lexer::tokenize into `tokens`, whose storage is reused where it is large
// enough.
void tokenizeInto(std::vector<Token>& tokens, const char* text, size_t length, std::string sourceId,
                  ErrorReporter& reporter);

// A parse of a text cut into tokens a block at a time as the parse reaches
// them (see TokenStream): what Parser::parseDocument does.
std::shared_ptr<Document> parseStreamed(const char* text, size_t length, const std::string& sourceId,
                                        ErrorReporter& reporter);

// Grammar rules called across files ------------------------------------------

std::shared_ptr<Document> document(ParserState& s);
std::shared_ptr<Annotation> annotation(ParserState& s);
TokenRun symbolSegments(ParserState& s, size_t line, bool& error);
TokenRun typeSegments(ParserState& s, size_t line, bool& error);

std::shared_ptr<ModelDeclaration> modelDeclaration(ParserState& s, const Token& qualifier, const Token& name,
                                                   const Token& external,
                                                   std::optional<TokenRun> base);
std::shared_ptr<VarAssignment> varAssignment(ParserState& s);
bool parameters(ParserState& s, const Token& openParen, std::vector<std::shared_ptr<Parameter>>& out);
// The part of a method or operator signature after "(": the parameters, ")"
// and the optional "->" return type. `line` is the signature's first line.
// Returns false after reporting; the caller recovers.
bool signatureTail(ParserState& s, const Token& openParen, size_t line,
                   std::vector<std::shared_ptr<Parameter>>& params, TokenRun& returnType);

std::shared_ptr<Expression> expression(ParserState& s, size_t line);
// A value that must end its line: on failure, or with tokens left on the
// line (10016 at the first of them), returns null after skipping the lines
// right of `recoverColumn`.
std::shared_ptr<Expression> valueEndingLine(ParserState& s, size_t line, size_t recoverColumn);

// Counts one level of grammar recursion for as long as it lives.
class DepthGuard {
 public:
  explicit DepthGuard(ParserState& s) : s_(s) { ++s_.depth; }
  ~DepthGuard() { --s_.depth; }
  DepthGuard(const DepthGuard&) = delete;
  DepthGuard& operator=(const DepthGuard&) = delete;
  bool exceeded() const { return s_.depth > kMaxNesting; }

 private:
  ParserState& s_;
};

}  // namespace ParserImpl
}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
