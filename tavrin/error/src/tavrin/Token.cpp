/*
 * Maps token kinds to text, decides when a name needs back quotes, and finds where a token ends.
 * The text lookups go through one table whose index is the enumerator's numeric value, and the
 * quoting check uses the same table to recognise keywords.
 */
#include <tavrin/Token.h>

#include <iterator>

namespace tavrin {
namespace {

struct KindText {
  std::string_view name;
  std::string_view spelling;
};

// Filled from the list that also numbers TokenType, so a row's index equals its enumerator's
// value.
constexpr KindText kKindTexts[] = {
#define TAVRIN_TOKEN(Name, Spelling) {#Name, Spelling},
#include <tavrin/TokenKinds.def>
};

// A negative value becomes a huge size_t, so one comparison covers both ends of the range; callers
// must handle null.
const KindText* kindText(TokenType type) {
  auto i = static_cast<size_t>(type);
  return i < std::size(kKindTexts) ? &kKindTexts[i] : nullptr;
}

}  // namespace

std::string_view tokenTypeName(TokenType type) {
  const KindText* k = kindText(type);
  if (!k) return "?";
  return k->spelling.empty() ? k->name : k->spelling;
}

std::string_view tokenTypeEnumerator(TokenType type) {
  const KindText* k = kindText(type);
  return k ? k->name : std::string_view("?");
}

std::string_view tokenSpelling(TokenType type) {
  const KindText* k = kindText(type);
  return k ? k->spelling : std::string_view();
}

bool isPlainIdentifier(std::string_view text) {
  if (text.empty() || (text[0] >= '0' && text[0] <= '9')) return false;
  for (char c : text)
    if (!isIdentifierCharacter(c)) return false;
  // Relies on the keywords being contiguous from Is to Delete, as isKeyword does.
  for (int k = static_cast<int>(TokenType::Is); k <= static_cast<int>(TokenType::Delete); ++k)
    if (text == tokenSpelling(static_cast<TokenType>(k))) return false;
  return true;
}

std::string writtenName(std::string_view name) {
  if (isPlainIdentifier(name)) return std::string(name);
  std::string quoted;
  quoted.reserve(name.size() + 2);
  quoted += '`';
  quoted += name;
  quoted += '`';
  return quoted;
}

// A token not read from source (line 0, column 0) ends at (0, its length),
// whatever its kind.
static bool fromSource(const Token& t) { return t.line != 0 || t.column != 0; }

size_t Token::endLine() const {
  if (type != TokenType::MultiLineString || !fromSource(*this)) return line;
  size_t l = line;
  for (char c : lexeme) l += (c == '\n');
  return l;
}

// Past a newline the start column no longer matters: nine bytes with the last newline at index 3
// give 9 - 3 = 6.
size_t Token::endColumn() const {
  if (type != TokenType::MultiLineString || !fromSource(*this)) return column + lexeme.size();
  size_t lastNewline = lexeme.rfind('\n');
  if (lastNewline == std::string::npos) return column + lexeme.size();
  return lexeme.size() - lastNewline;  // bytes after the newline, plus one
}

}  // namespace tavrin
