#include <tavrin/Parser.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <memory>
#include <string_view>

#include <tavrin/AddressSanitizer.h>
#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorCodes.h>
#include <tavrin/NodeArena.h>
#include <tavrin/detail/ParserImpl.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace tavrin {
namespace ParserImpl {

// Lexer state for one call. The column is not stored: it is the distance
// from the first byte of the current line, which keeps the hot loop to one
// counter. Declared outside the lexer's file-local namespace, as the parser's
// token stream holds one.
struct LexerState {
  ErrorReporter& reporter;
  const char* source;
  size_t length;
  size_t start = 0;    // first byte of the token being scanned
  size_t current = 0;  // next byte to read
  size_t line = 1;
  size_t lineStart = 0;  // offset of the first byte of the current line
  std::string sourceId;
  // Where the tokens go: the whole list, or the block being cut.
  std::vector<Token>* tokens;

  size_t column() const { return current - lineStart + 1; }
  size_t columnOf(size_t offset) const { return offset - lineStart + 1; }
  bool atEnd() const { return current >= length; }
  char peek() const { return current < length ? source[current] : '\0'; }
  char peekAt(size_t ahead) const { return current + ahead < length ? source[current + ahead] : '\0'; }
  // Past a newline byte just consumed.
  void newLine() {
    ++line;
    lineStart = current;
  }
};

}  // namespace ParserImpl

namespace {
namespace LexerImpl {

// What a byte starts, looked up once per token in a 256-entry table.
enum class Start : std::uint8_t {
  Other,  // starts no token: an unexpected character
  Space,
  Newline,
  Comment,
  Punctuation,  // one-byte token, kind in kPunctuation
  Minus,
  Dot,
  Quote,
  At,
  BackQuote,
  Digit,
  Name,
};

struct ByteTables {
  std::array<Start, 256> start{};
  std::array<TokenType, 256> punctuation{};
  std::array<bool, 256> nameByte{};
};

constexpr ByteTables makeByteTables() {
  ByteTables t;
  t.start[' '] = t.start['\t'] = t.start['\r'] = Start::Space;
  t.start['\n'] = Start::Newline;
  t.start['#'] = Start::Comment;
  t.start['-'] = Start::Minus;
  t.start['.'] = Start::Dot;
  t.start['"'] = Start::Quote;
  t.start['@'] = Start::At;
  t.start['`'] = Start::BackQuote;
  const std::pair<char, TokenType> punctuation[] = {
      {'(', TokenType::LeftParen}, {')', TokenType::RightParen},   {'{', TokenType::LeftBrace},
      {'}', TokenType::RightBrace}, {'[', TokenType::LeftBracket}, {']', TokenType::RightBracket},
      {'+', TokenType::Plus},       {'*', TokenType::Star},        {'/', TokenType::Slash},
      {':', TokenType::Colon},      {',', TokenType::Comma},
  };
  for (auto [c, type] : punctuation) {
    t.start[static_cast<unsigned char>(c)] = Start::Punctuation;
    t.punctuation[static_cast<unsigned char>(c)] = type;
  }
  for (int c = '0'; c <= '9'; ++c) t.start[c] = Start::Digit, t.nameByte[c] = true;
  for (int c = 'a'; c <= 'z'; ++c) t.start[c] = Start::Name, t.nameByte[c] = true;
  for (int c = 'A'; c <= 'Z'; ++c) t.start[c] = Start::Name, t.nameByte[c] = true;
  t.start['_'] = Start::Name;
  t.nameByte['_'] = true;
  return t;
}

constexpr ByteTables kBytes = makeByteTables();

constexpr bool isDigit(char c) { return c >= '0' && c <= '9'; }
constexpr bool isNameByte(char c) { return kBytes.nameByte[static_cast<unsigned char>(c)]; }

// Keywords by their first letter (at most two share one), built from
// TokenKinds.def so that the lexer cannot drift from the token kinds.
struct Keyword {
  std::string_view text;
  TokenType type = TokenType::Identifier;
};
using KeywordTable = std::array<std::array<Keyword, 2>, 26>;

constexpr KeywordTable makeKeywordTable() {
  KeywordTable table{};
  const Keyword all[] = {
#define TAVRIN_TOKEN(Name, Spelling) {Spelling, TokenType::Name},
#include <tavrin/TokenKinds.def>
  };
  for (const Keyword& k : all) {
    if (!isKeyword(k.type)) continue;
    auto& slots = table[k.text[0] - 'a'];
    (slots[0].text.empty() ? slots[0] : slots[1]) = k;
  }
  return table;
}

constexpr KeywordTable kKeywords = makeKeywordTable();

TokenType nameKind(const char* p, size_t n) {
  if (*p < 'a' || *p > 'z') return TokenType::Identifier;
  for (const Keyword& k : kKeywords[*p - 'a']) {
    if (k.text.size() == n && std::memcmp(k.text.data(), p, n) == 0) return k.type;
  }
  return TokenType::Identifier;
}

using State = ParserImpl::LexerState;

// Appends a token whose lexeme is the bytes [from, from + size). Lexemes
// of up to 15 bytes, nearly all of them, stay in the string's inline buffer
// and cost no allocation.
void pushToken(State& s, TokenType type, size_t from, size_t size, size_t line, size_t column) {
  Token& t = s.tokens->emplace_back();
  t.type = type;
  t.lexeme.assign(s.source + from, size);
  t.line = Token::position(line);
  t.column = Token::position(column);
}

// Appends a token of the bytes [from, from + size) on the current line.
void addToken(State& s, TokenType type, size_t from, size_t size) {
  pushToken(s, type, from, size, s.line, s.columnOf(from));
}

void addToken(State& s, TokenType type) { addToken(s, type, s.start, s.current - s.start); }

// A zero-width diagnostic at the current position, just after the bytes
// consumed so far.
void reportErrorAt(State& s, ErrorCode code, size_t line, size_t column) {
  // A full reporter only counts: megabytes of stray bytes make no diagnostics.
  if (s.reporter.isFull()) return s.reporter.countDropped();
  s.reporter.reportError(Error::create(code, line, column, s.sourceId));
}

void reportError(State& s, ErrorCode code) { reportErrorAt(s, code, s.line, s.column()); }

size_t skipDigits(State& s) {
  size_t from = s.current;
  while (s.current < s.length && isDigit(s.source[s.current])) ++s.current;
  return s.current - from;
}

// Consumes what is left of a malformed number: name bytes, points, and a
// sign directly after an exponent letter. The literal is taken whole, so
// no tail of it is read as further tokens.
void skipNumberTail(State& s) {
  while (s.current < s.length) {
    char c = s.source[s.current];
    char prev = s.source[s.current - 1];
    bool sign = (c == '-' || c == '+') && (prev == 'e' || prev == 'E');
    if (!isNameByte(c) && c != '.' && !sign) break;
    ++s.current;
  }
}

// A number: digits with an optional point and digits (either side of the
// point may be empty, not both), then an optional exponent "e" or "E" with
// an optional "-" and digits. Entered just after its first byte, a digit or
// a point that a digit follows.
//
// A literal that runs on past that form (".1.23", "1e", "1e+3", "2x") is
// reported once with 10016 and consumed whole; its token keeps the valid
// prefix, so the parser sees one number in its place.
void number(State& s) {
  const bool leadingPoint = s.source[s.start] == '.';
  skipDigits(s);
  bool bareTrailingPoint = false;
  if (!leadingPoint && s.peek() == '.') {
    ++s.current;
    bareTrailingPoint = skipDigits(s) == 0;
  }
  size_t end = s.current;
  bool malformed = false;
  if (!bareTrailingPoint && (s.peek() == 'e' || s.peek() == 'E')) {
    ++s.current;
    if (s.peek() == '-') ++s.current;
    if (skipDigits(s) > 0) {
      end = s.current;
    } else {
      reportError(s, SyntaxError::InvalidExpression);  // just after "e" or "e-"
      malformed = true;
    }
  }
  if (!malformed) {
    char next = s.peek();
    bool glued = s.current < s.length && (isNameByte(next) || (next == '.' && isDigit(s.peekAt(1))));
    if (!glued) {
      addToken(s, TokenType::Number);
      return;
    }
    reportError(s, SyntaxError::InvalidExpression);
  }
  addToken(s, TokenType::Number, s.start, end - s.start);
  skipNumberTail(s);
}

void name(State& s) {
  while (s.current < s.length && isNameByte(s.source[s.current])) ++s.current;
  addToken(s, nameKind(s.source + s.start, s.current - s.start));
}

// Finds the first `close` or newline at or after the current position.
// Returns its offset, or the length of the text when there is neither.
size_t findOnLine(const State& s, char close) {
  for (size_t i = s.current; i < s.length; ++i) {
    char c = s.source[i];
    if (c == close || c == '\n') return i;
  }
  return s.length;
}

// The rest of a one-line literal opened at s.start and closed by `close`.
// Returns false, after reporting 10017, when a newline (left for the main
// loop) or the end of the text comes first.
bool closeOnLine(State& s, char close) {
  size_t at = findOnLine(s, close);
  if (at == s.length || s.source[at] == '\n') {
    s.current = at;
    reportError(s, SyntaxError::StringNotTerminated);
    return false;
  }
  s.current = at + 1;
  return true;
}

// A triple-quoted string, entered just after its first quote; it may span
// lines and ends at the first run of three quotes.
void multiLineString(State& s) {
  const size_t line = s.line;
  const size_t column = s.columnOf(s.start);
  s.current += 2;
  while (s.current < s.length) {
    char c = s.source[s.current++];
    if (c == '\n') {
      s.newLine();
    } else if (c == '"' && s.peek() == '"' && s.peekAt(1) == '"') {
      s.current += 2;
      return pushToken(s, TokenType::MultiLineString, s.start, s.current - s.start, line, column);
    }
  }
  reportError(s, SyntaxError::StringNotTerminated);
}

void string(State& s) {
  if (s.atEnd()) return reportError(s, SyntaxError::StringNotTerminated);
  if (s.peek() == '"' && s.peekAt(1) == '"') return multiLineString(s);
  if (closeOnLine(s, '"')) addToken(s, TokenType::String);
}

// Skips to the next newline, which is left for the main loop, or to the end.
void skipRestOfLine(State& s) {
  const void* newline = std::memchr(s.source + s.current, '\n', s.length - s.current);
  s.current = newline ? static_cast<const char*>(newline) - s.source : s.length;
}

void atString(State& s) {
  if (s.atEnd()) return reportError(s, SyntaxError::UnexpectedEndOfFile);
  if (s.peek() != '"') {
    reportError(s, SyntaxError::UnexpectedCharacter);
    return skipRestOfLine(s);
  }
  ++s.current;
  if (closeOnLine(s, '"')) addToken(s, TokenType::AtString);
}

// A back-quoted name: any bytes but a newline, taken without the quotes and
// never looked up as a keyword.
void quotedName(State& s) {
  if (s.atEnd()) return reportError(s, SyntaxError::StringNotTerminated);
  if (!closeOnLine(s, '`')) return;
  const size_t size = s.current - s.start - 2;
  const size_t column = s.columnOf(s.start);
  if (size == 0) reportErrorAt(s, SyntaxError::EmptyIdentifierString, s.line, column);
  pushToken(s, TokenType::Identifier, s.start + 1, size, s.line, column);
}

// Length of the UTF-8 sequence that starts at `at`, or 1 when the bytes
// there are not a well-formed sequence.
size_t utf8SequenceLength(const State& s, size_t at) {
  const auto lead = static_cast<unsigned char>(s.source[at]);
  size_t n = lead >= 0xC2 && lead <= 0xDF ? 2 : lead >= 0xE0 && lead <= 0xEF ? 3 : lead >= 0xF0 && lead <= 0xF4 ? 4 : 1;
  if (n == 1 || at + n > s.length) return 1;
  for (size_t i = 1; i < n; ++i) {
    if ((static_cast<unsigned char>(s.source[at + i]) & 0xC0) != 0x80) return 1;
  }
  return n;
}

// A byte that starts no token. A whole UTF-8 character counts as one bad
// byte, and nothing after it is skipped: a newline there still ends the
// line, and the next token is read as usual.
void unexpectedCharacter(State& s) {
  s.current = s.start + utf8SequenceLength(s, s.start);
  reportError(s, SyntaxError::UnexpectedCharacter);
}

[[gnu::always_inline]] inline void scanToken(State& s) {
  s.start = s.current;
  const auto c = static_cast<unsigned char>(s.source[s.current++]);
  switch (kBytes.start[c]) {
    case Start::Space:
      break;
    case Start::Newline:
      s.newLine();
      break;
    case Start::Comment:
      skipRestOfLine(s);
      break;
    case Start::Punctuation:
      addToken(s, kBytes.punctuation[c]);
      break;
    case Start::Minus:
      if (s.peek() == '>') ++s.current, addToken(s, TokenType::Arrow);
      else addToken(s, TokenType::Minus);
      break;
    case Start::Dot:
      if (isDigit(s.peek())) number(s);
      else addToken(s, TokenType::Dot);
      break;
    case Start::Quote:
      string(s);
      break;
    case Start::At:
      atString(s);
      break;
    case Start::BackQuote:
      quotedName(s);
      break;
    case Start::Digit:
      number(s);
      break;
    case Start::Name:
      name(s);
      break;
    case Start::Other:
      unexpectedCharacter(s);
      break;
  }
}

// Scans tokens while the next byte lies before `end`. Each token takes at
// least one byte, so this adds at most end - s.current tokens and one more
// (the last may run on past `end`).
void scanUntil(State& s, size_t end) {
  while (s.current < end) scanToken(s);
}

// Reserves the token list, unless it holds enough already. A token takes 48
// bytes, about eight times the source bytes it stands for, so a large list
// is fresh memory whose first touch (a page fault per 4 KiB) costs more than
// the scanning itself; huge pages cut the faults by a factor of 512 where the
// system offers them.
void reserveTokens(std::vector<Token>& tokens, size_t length) {
  // Model sources average well over four bytes per token.
  const size_t wanted = length / 4 + 1;
  if (tokens.capacity() >= wanted) return;
  tokens = {};
  tokens.reserve(wanted);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr std::uintptr_t kHugePage = std::uintptr_t(2) << 20;
  const auto first = reinterpret_cast<std::uintptr_t>(tokens.data());
  const std::uintptr_t begin = (first + kHugePage - 1) & ~(kHugePage - 1);
  const std::uintptr_t end = (first + tokens.capacity() * sizeof(Token)) & ~(kHugePage - 1);
  // Only advice: where it is refused, the list works the same.
  if (end > begin) ::madvise(reinterpret_cast<void*>(begin), end - begin, MADV_HUGEPAGE);
#endif
}

}  // namespace LexerImpl
}  // namespace

namespace ParserImpl {

// The tokens of a text cut a block at a time, as the parse reaches them, so
// that a parse holds the tokens of the rules it is in and not a list of the
// whole text (a token takes some eight times the bytes it stands for). A
// block never grows once made, so a token stays where it is as long as its
// block is held; the rules that read long runs let go of the blocks behind
// them (releaseBehind), which are used again for the blocks after.
struct TokenStream {
  // The text a block is cut from, and the tokens it can hold: at most one a
  // byte, one more that runs on past its end, and the EndOfFile token. A
  // block holds some 1,500 tokens of a model's text; the rest of its room
  // is never touched. The first block of a short text is as short as it.
  static constexpr std::size_t kBlockBytes = 8192;
  static constexpr std::size_t kBlockTokens = kBlockBytes + 2;
  // Full blocks kept for reuse once let go of, by the parse and on its
  // thread for the next parse (a fresh block is memory the system fills page
  // by page); none under the sanitizer, so that a token read after its block
  // went is reported.
  static constexpr std::size_t kSpareBlocks = kAddressSanitizer ? 0 : 4;
  using Block = std::vector<Token>;
  using Blocks = std::vector<std::unique_ptr<Block>>;

  LexerImpl::State lexer;
  // Every block cut so far, null where let go of; the last one ends with
  // the EndOfFile token once `done`.
  Blocks blocks;
  Blocks spare;
  bool done = false;

  static Blocks& kept() {
    thread_local Blocks blocks;
    return blocks;
  }

  TokenStream(const char* text, size_t length, std::string sourceId, ErrorReporter& reporter)
      : lexer{.reporter = reporter, .source = text, .length = length, .sourceId = std::move(sourceId), .tokens = nullptr},
        spare(std::move(kept())) {}
  ~TokenStream() {
    for (auto& block : blocks) keep(std::move(block));
    kept() = std::move(spare);
  }
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  // Keeps a block let go of for reuse, when it is a full one and room is left.
  void keep(std::unique_ptr<Block> block) {
    if (block && spare.size() < kSpareBlocks && block->capacity() >= kBlockTokens) spare.push_back(std::move(block));
  }

  void cut() {
    std::unique_ptr<Block> block;
    if (!spare.empty()) {
      block = std::move(spare.back());
      spare.pop_back();
      block->clear();
    } else {
      block = std::make_unique<Block>();
      block->reserve(std::min(kBlockBytes, lexer.length - lexer.current) + 2);
    }
    // The block never grows.
    lexer.tokens = block.get();
    LexerImpl::scanUntil(lexer, lexer.current + std::min(block->capacity() - 2, lexer.length - lexer.current));
    if (lexer.current >= lexer.length) {
      block->emplace_back(TokenType::EndOfFile, std::string(), lexer.line, lexer.column());
      done = true;
    }
    blocks.push_back(std::move(block));
  }

  void enter(ParserState& s, std::size_t index) {
    const Block& block = *blocks[index];
    s.block = index;
    s.current = s.first = block.data();
    s.limit = block.data() + block.size();
  }

  // Cuts what is left of the text, for the lexical diagnostics of a text
  // the parse did not read to its end.
  void drain() {
    while (!done) {
      cut();
      blocks.back().reset();
    }
  }
};

void nextBlock(ParserState& s) {
  if (!s.stream) return;
  TokenStream& stream = *s.stream;
  if (s.block + 1 == stream.blocks.size()) {
    if (stream.done) return;
    stream.cut();
  }
  stream.enter(s, s.block + 1);
}

TokenType kindAfterBlock(ParserState& s) {
  TokenStream& stream = *s.stream;
  if (s.block + 1 == stream.blocks.size()) {
    if (stream.done) return TokenType::EndOfFile;
    stream.cut();
  }
  return stream.blocks[s.block + 1]->front().type;
}

const Token& tokenBeforeBlock(const ParserState& s) {
  return s.block == 0 ? noToken() : s.stream->blocks[s.block - 1]->back();
}

std::size_t blockOf(const ParserState& s, const Token& held) {
  if (!s.stream) return 0;
  for (std::size_t index = s.block; index > 0; --index) {
    const auto& block = s.stream->blocks[index];
    if (block && &held >= block->data() && &held < block->data() + block->size()) return index;
  }
  return 0;
}

void releaseBlocks(ParserState& s, std::size_t& from) {
  TokenStream& stream = *s.stream;
  // The block before the current one holds the token before it.
  for (; from + 1 < s.block; ++from) {
    stream.keep(std::move(stream.blocks[from]));
    stream.blocks[from].reset();
  }
}

std::shared_ptr<Document> parseStreamed(const char* text, size_t length, const std::string& sourceId,
                                        ErrorReporter& reporter) {
  // Every node of the tree comes from one arena (see NodeArena).
  NodeArena::Scope arena;
  TokenStream stream(text, length, sourceId, reporter);
  ParserState state;
  state.stream = &stream;
  state.sourceId = sourceId;
  state.reporter = &reporter;
  std::vector<std::shared_ptr<Error>> held;
  state.held = &held;
  // Only a text with a tab needs its lines looked at.
  if (length != 0 && std::memchr(text, '\t', length)) [[unlikely]]
    state.tabbed = TabbedText::of(std::string_view(text, length));
  stream.cut();
  stream.enter(state, 0);
  auto document = ParserImpl::document(state);
  stream.drain();
  for (auto& error : held) reporter.reportError(std::move(error));
  for (std::size_t i = 0; i < state.heldDropped; ++i) reporter.countDropped();
  return document;
}

void tokenizeInto(std::vector<Token>& tokens, const char* text, size_t length, std::string sourceId,
                  ErrorReporter& reporter) {
  tokens.clear();
  LexerImpl::State s{
      .reporter = reporter, .source = text, .length = length, .sourceId = std::move(sourceId), .tokens = &tokens};
  LexerImpl::reserveTokens(tokens, length);
  LexerImpl::scanUntil(s, s.length);
  tokens.emplace_back(TokenType::EndOfFile, std::string(), s.line, s.column());
}

}  // namespace ParserImpl

std::vector<Token> Lexer::tokenize(const char* text, size_t length, std::string sourceId, ErrorReporter& reporter) {
  // Lexed into this thread's working list, which is reserved for the worst
  // case (see reserveTokens) and reused from one text to the next, then
  // moved into a list of the exact size: no list of the worst-case size is
  // made and freed per text.
  constexpr size_t kKeptBytes = size_t{4} << 20;
  thread_local std::vector<Token> working;
  ParserImpl::tokenizeInto(working, text, length, std::move(sourceId), reporter);
  std::vector<Token> tokens(std::make_move_iterator(working.begin()), std::make_move_iterator(working.end()));
  working.clear();
  if (working.capacity() * sizeof(Token) > kKeptBytes) std::vector<Token>().swap(working);
  return tokens;
}

}  // namespace tavrin
