// Random texts never crash the lexer, and whatever it returns is consistent
// with the bytes it was given. Run under the sanitizers too.
#include <tavrin/Parser.h>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace tavrin {
namespace {

// Offsets of the first byte of every line, counted as the lexer counts them.
std::vector<size_t> lineStarts(const std::string& text) {
  std::vector<size_t> starts = {0};
  for (size_t i = 0; i < text.size(); ++i)
    if (text[i] == '\n') starts.push_back(i + 1);
  return starts;
}

// Checks the properties every token list must have, whatever the input.
void checkTokens(const std::string& text) {
  ErrorReporter reporter;
  const std::vector<Token> tokens = Lexer::tokenize(text.data(), text.size(), "fuzz", reporter);
  const std::vector<size_t> starts = lineStarts(text);

  ASSERT_FALSE(tokens.empty());
  const Token& eof = tokens.back();
  ASSERT_EQ(eof.type, TokenType::EndOfFile);
  EXPECT_EQ(eof.line, starts.size());
  EXPECT_EQ(eof.column, text.size() - starts.back() + 1);

  size_t previous = 0;
  for (size_t i = 0; i + 1 < tokens.size(); ++i) {
    const Token& t = tokens[i];
    ASSERT_NE(t.type, TokenType::EndOfFile);
    ASSERT_GE(t.line, 1u);
    ASSERT_LE(t.line, starts.size());
    ASSERT_GE(t.column, 1u);
    // The token's position names the bytes of its lexeme in the text.
    size_t offset = starts[t.line - 1] + t.column - 1;
    ASSERT_GE(offset, previous) << "tokens out of order";
    previous = offset;
    if (t.type == TokenType::Identifier && text[offset] == '`') ++offset;
    ASSERT_LE(offset + t.lexeme.size(), text.size());
    ASSERT_EQ(text.compare(offset, t.lexeme.size(), t.lexeme), 0) << "token " << i;
    if (t.type != TokenType::MultiLineString) {
      ASSERT_EQ(t.lexeme.find('\n'), std::string::npos);
    }
  }
  for (const auto& e : reporter) {
    const ErrorCode code = e->getErrorCode();
    EXPECT_TRUE(code == 10004 || code == 10014 || code == 10016 || code == 10017 || code == 10021) << code;
    ASSERT_GE(e->getLine(), 1u);
    ASSERT_LE(e->getLine(), starts.size());
    const size_t lineEnd = e->getLine() < starts.size() ? starts[e->getLine()] - 1 : text.size();
    EXPECT_LE(starts[e->getLine() - 1] + e->getColumn() - 1, lineEnd);
  }
}

TEST(LexerFuzzTest, RandomBytes) {
  std::mt19937 rng(20261212);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<size_t> size(0, 300);
  for (int round = 0; round < 3000; ++round) {
    std::string text(size(rng), '\0');
    for (char& c : text) c = static_cast<char>(byte(rng));
    SCOPED_TRACE(round);
    checkTokens(text);
    if (HasFatalFailure()) return;
  }
}

// Random sequences of pieces that matter to the lexer, so that literals,
// quotes and bad bytes meet each other and the end of the text often.
TEST(LexerFuzzTest, RandomPieces) {
  const char* pieces[] = {"\"",  "\"\"\"", "`",   "@",   "@\"", "\n",   "\r\n", "\t",  " ",   "#",   ".",
                          "-",   ">",      "e",   "E",   "e-",  "+",    "1",    "23",  "x",   "is",  "fn",
                          "(",   ")",      "[",   "]",   ":",   ",",    "\xC3", "\xA9", "\xE2\x82\xAC",
                          "\xF0\x9F\x98\x80",  "$",   "\x01"};
  std::mt19937 rng(7);
  std::uniform_int_distribution<size_t> pick(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 60);
  for (int round = 0; round < 5000; ++round) {
    std::string text;
    for (int n = count(rng); n > 0; --n) text += pieces[pick(rng)];
    SCOPED_TRACE(text);
    checkTokens(text);
    if (HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace tavrin
