#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>

namespace tavrin {

// Kinds of tokens. The numbering is part of the interface: tests, tools and
// diagnostics rely on it. Keep this list in step with TokenKinds.def.
enum class TokenType : std::int32_t {
#define TAVRIN_TOKEN(Name, Spelling) Name,
#include <tavrin/TokenKinds.def>
};

// Text of a token kind: the spelling of punctuation and keywords, the
// enumerator's name for every other kind.
std::string_view tokenTypeName(TokenType type);

// The enumerator's name of a token kind, such as "LeftParen" or "Is".
std::string_view tokenTypeEnumerator(TokenType type);

// Spelling of a punctuation or keyword kind, empty for every other kind.
std::string_view tokenSpelling(TokenType type);

constexpr bool isKeyword(TokenType t) { return t >= TokenType::Is && t <= TokenType::Delete; }

// A letter, digit or "_": what a plain identifier is made of.
constexpr bool isIdentifierCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

// Whether a name is written as it stands: letters, digits and "_", not
// starting with a digit, and no keyword. Any other name is written between
// back quotes.
bool isPlainIdentifier(std::string_view text);
// The name as model source writes it: unchanged, or between back quotes.
std::string writtenName(std::string_view name);

// A lexeme with its kind and the position of its first byte (line and column
// counted from 1; both 0 for a token that was not read from source).
//
// Positions are kept in 32 bits: a syntax tree holds about one token per
// source token, and the narrower fields make each 48 bytes instead of 56. A
// position past 2^32 - 1 (a line of more than 4 GiB) is kept as 2^32 - 1.
struct Token {
  using Position = std::uint32_t;

  TokenType type = TokenType::Unset;
  std::string lexeme;
  Position line = 0;
  Position column = 0;

  Token() = default;
  Token(TokenType t, std::string lex, size_t ln, size_t col)
      : type(t), lexeme(std::move(lex)), line(position(ln)), column(position(col)) {}

  // `p` as a stored position.
  static constexpr Position position(size_t p) {
    return p > Position(-1) ? Position(-1) : static_cast<Position>(p);
  }

  // The value of every absent optional token.
  static Token None() { return Token(TokenType::None, {}, 0, 0); }
  // A keyword (or punctuation) token at no source position.
  static Token Keyword(TokenType t) { return Token(t, std::string(tokenSpelling(t)), 0, 0); }

  bool is(TokenType t) const { return type == t; }
  bool isNot(TokenType t) const { return type != t; }
  template <typename... Ts>
  bool isOneOf(TokenType t, Ts... ts) const { return ((type == t) || ... || (type == ts)); }

  // Line and column just past the last byte of the token.
  size_t endLine() const;
  size_t endColumn() const;

  bool operator==(const Token&) const = default;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
