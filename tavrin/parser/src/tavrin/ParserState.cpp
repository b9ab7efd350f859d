// The parser's frame: entry points, token access past the end, the three
// diagnostic forms, line-skipping recovery and path-string resolution.

#include <algorithm>
#include <cctype>
#include <cstring>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/NodeArena.h>
#include <tavrin/Parser.h>
#include <tavrin/detail/ParserImpl.h>

namespace tavrin {
namespace ParserImpl {

const Token& noToken() {
  static const Token token(TokenType::NoToken, {}, 0, 0);
  return token;
}

void logPastEnd(const ParserState& s, const char* file, int line, const char* operation) {
  spdlog::default_logger_raw()->log(spdlog::source_loc{file, line, operation}, spdlog::level::err,
                                    "Unexpected end of tokens in {}", s.sourceId);
}

void startOn(ParserState& s, const std::vector<Token>& tokens) {
  s.current = s.first = tokens.data();
  s.limit = tokens.data() + tokens.size();
  s.block = 0;
  s.stream = nullptr;
}

namespace {

void deliver(ParserState& s, std::shared_ptr<Error> error) {
  if (!s.held) return s.reporter->reportError(std::move(error));
  // Beyond the bound the reporter would only count them.
  if (s.held->size() < ErrorReporter::kMaxErrors)
    s.held->push_back(std::move(error));
  else
    ++s.heldDropped;
}

}  // namespace

void reportError(ParserState& s, ErrorCode code, size_t line, size_t column) {
  deliver(s, Error::create(code, line, column, s.sourceId));
}

void reportError(ParserState& s, ErrorCode code, const Token& token) {
  deliver(s, Error::createOnToken(code, token, s.sourceId));
}

void reportErrorZeroWidthAfter(ParserState& s, ErrorCode code, const Token& token) {
  size_t line = token.endLine();
  size_t column = token.endColumn();
  deliver(s, Error::create(code, line, column, line, column, s.sourceId));
}

void warnIndentation(ParserState& s, size_t line, size_t column, const std::string& text) {
  if (s.warnedLine == line) return;
  s.warnedLine = line;
  s.reporter->warn(s.sourceId, line, column, text);
}

std::string blockOwner(const ParserState& s) {
  std::string owner = s.model ? s.model->lexeme : std::string();
  for (const TokenRun* target : s.blockTargets) {
    for (const Token& segment : target->tokens()) {
      if (!owner.empty()) owner += '.';
      owner += segment.lexeme;
    }
  }
  return owner;
}

TabbedText TabbedText::of(std::string_view text) {
  TabbedText tabbed;
  tabbed.text = text;
  tabbed.lineStarts.push_back(0);
  const char* const end = text.data() + text.size();
  for (const char* at = text.data(); (at = static_cast<const char*>(std::memchr(at, '\n', end - at)));)
    tabbed.lineStarts.push_back(static_cast<size_t>(++at - text.data()));
  return tabbed;
}

size_t TabbedText::shownColumn(const Token& t) const {
  if (t.line == 0 || t.line > lineStarts.size()) return t.column;
  const size_t start = lineStarts[t.line - 1];
  const size_t end = std::min(text.size(), start + (t.column > 0 ? t.column - 1 : 0));
  size_t shown = 1;
  for (size_t i = start; i < end; ++i) shown = text[i] == '\t' ? ((shown - 1) / 8 + 1) * 8 + 1 : shown + 1;
  return shown;
}

void noteTabDecided(ParserState& s, const Token& t, const Token& head, bool right) {
  if (right != (s.tabbed->shownColumn(t) > s.tabbed->shownColumn(head))) s.tabDecidedLine = t.line;
}

void warnTabDecided(ParserState& s) {
  const Token& t = peek(s);
  // Noted for an earlier line that no block took (an error skipped it).
  if (s.tabDecidedLine != t.line) {
    if (s.tabDecidedLine < t.line) s.tabDecidedLine = 0;
    return;
  }
  s.tabDecidedLine = 0;
  warnIndentation(s, t.line, t.column,
                  fmt::format("The indentation before {} holds a tab, which counts as one column: {} is read as a "
                              "member of {}",
                              t.lexeme, t.lexeme, blockOwner(s)));
}

namespace {

// Skips the tokens of the current line; stops on EndOfFile.
void skipLine(ParserState& s) {
  size_t line = peekLine(s);
  while (peekLine(s) == line && !atEnd(s)) advance(s);
}

}  // namespace

void sync_from_next_line_to_next_indent_leq(ParserState& s, size_t indent) {
  do {
    skipLine(s);
  } while (peekColumn(s) > indent && !atEnd(s));
}

void sync_from_curr_line_to_next_indent_leq(ParserState& s, size_t indent) {
  while (peekColumn(s) > indent && !atEnd(s)) skipLine(s);
}

namespace {

// A path that names its own root: "/x", "\x" or a drive such as "C:\x".
// Such a path is kept as written instead of being put under the directory
// of the importing file.
bool isAbsolutePath(std::string_view path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() >= 3 && std::isalpha(static_cast<unsigned char>(path[0])) && path[1] == ':' &&
         (path[2] == '/' || path[2] == '\\');
}

}  // namespace

void resolve_at_string(const ParserState& s, Token& token) {
  token.type = TokenType::String;
  std::string_view lexeme = token.lexeme;
  if (lexeme.size() < 3) lexeme = "@\"\"";  // never made by the lexer; read as an empty path
  std::string_view path = lexeme.substr(2, lexeme.size() - 3);
  std::string_view directory;
  if (!isAbsolutePath(path)) {
    size_t cut = s.sourceId.find_last_of("/\\");
    if (cut != std::string::npos) directory = std::string_view(s.sourceId).substr(0, cut + 1);
  }
  std::string resolved;
  resolved.reserve(directory.size() + path.size() + 2);
  resolved += '"';
  resolved += directory;
  resolved += path;
  resolved += '"';
  token.lexeme = std::move(resolved);
}

}  // namespace ParserImpl

std::shared_ptr<Document> Parser::parseDocument(const std::string& text, const std::string& sourceId,
                                                ErrorReporter& reporter) {
  return parseDocument(text.data(), text.size(), sourceId, reporter);
}

std::shared_ptr<Document> Parser::parseDocument(const char* text, size_t length, const std::string& sourceId,
                                                ErrorReporter& reporter) {
  return ParserImpl::parseStreamed(text, length, sourceId, reporter);
}

std::shared_ptr<Document> Parser::parseDocumentFromTokens(const std::vector<Token>& tokens,
                                                          const std::string& sourceId, ErrorReporter& reporter,
                                                          std::string_view text) {
  // Every node of the tree comes from one arena (see NodeArena).
  NodeArena::Scope arena;
  ParserImpl::ParserState state;
  ParserImpl::startOn(state, tokens);
  state.sourceId = sourceId;
  state.reporter = &reporter;
  // Only a text with a tab needs its lines looked at.
  if (!text.empty() && std::memchr(text.data(), '\t', text.size())) [[unlikely]]
    state.tabbed = ParserImpl::TabbedText::of(text);
  return ParserImpl::document(state);
}

}  // namespace tavrin
