#include <tavrin/Parser.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrin {
namespace {

using T = TokenType;

struct Tok {
  TokenType type;
  std::string lexeme;
  size_t line, column;
};

struct Diag {
  ErrorCode code;
  size_t line, column;
};

struct Lexed {
  std::vector<Token> tokens;
  ErrorReporter reporter;
};

Lexed lex(const std::string& text) {
  Lexed out;
  out.tokens = Lexer::tokenize(text.data(), text.size(), "src", out.reporter);
  return out;
}

std::string show(const Token& t) {
  return std::string(tokenTypeEnumerator(t.type)) + " '" + t.lexeme + "' " + std::to_string(t.line) + ":" +
         std::to_string(t.column);
}

// Compares every token (the trailing EndOfFile included) and every
// diagnostic: code, position, and that it is zero width.
void expectLexes(const std::string& text, const std::vector<Tok>& tokens, const std::vector<Diag>& diags = {}) {
  SCOPED_TRACE("source: \"" + text + "\"");
  Lexed got = lex(text);
  ASSERT_EQ(got.tokens.size(), tokens.size()) << [&] {
    std::string all;
    for (const Token& t : got.tokens) all += show(t) + "\n";
    return all;
  }();
  for (size_t i = 0; i < tokens.size(); ++i) {
    EXPECT_EQ(show(got.tokens[i]), show(Token(tokens[i].type, tokens[i].lexeme, tokens[i].line, tokens[i].column)))
        << "token " << i;
  }
  ASSERT_EQ(got.reporter.getErrorCount(), diags.size());
  for (size_t i = 0; i < diags.size(); ++i) {
    const Error& e = *got.reporter.getErrors()[i];
    EXPECT_EQ(e.getErrorCode(), diags[i].code) << "diagnostic " << i;
    EXPECT_EQ(e.getLine(), diags[i].line) << "diagnostic " << i;
    EXPECT_EQ(e.getColumn(), diags[i].column) << "diagnostic " << i;
    EXPECT_EQ(e.getToLine(), e.getLine());
    EXPECT_EQ(e.getToColumn(), e.getColumn());
    EXPECT_EQ(e.getSourceId(), "src");
  }
}

TEST(LexerTest, EmptyAndBlankTexts) {
  expectLexes("", {{T::EndOfFile, "", 1, 1}});
  expectLexes("x\n", {{T::Identifier, "x", 1, 1}, {T::EndOfFile, "", 2, 1}});
  expectLexes("\n\n  ", {{T::EndOfFile, "", 3, 3}});
  expectLexes("# only a comment", {{T::EndOfFile, "", 1, 17}});
}

TEST(LexerTest, Punctuation) {
  expectLexes("(){}[].-+:/*,->",
              {{T::LeftParen, "(", 1, 1}, {T::RightParen, ")", 1, 2}, {T::LeftBrace, "{", 1, 3},
               {T::RightBrace, "}", 1, 4}, {T::LeftBracket, "[", 1, 5}, {T::RightBracket, "]", 1, 6},
               {T::Dot, ".", 1, 7}, {T::Minus, "-", 1, 8}, {T::Plus, "+", 1, 9}, {T::Colon, ":", 1, 10},
               {T::Slash, "/", 1, 11}, {T::Star, "*", 1, 12}, {T::Comma, ",", 1, 13}, {T::Arrow, "->", 1, 14},
               {T::EndOfFile, "", 1, 16}});
  expectLexes("a-1", {{T::Identifier, "a", 1, 1}, {T::Minus, "-", 1, 2}, {T::Number, "1", 1, 3},
                      {T::EndOfFile, "", 1, 4}});
  expectLexes("- >", {{T::Minus, "-", 1, 1}, {T::EndOfFile, "", 1, 4}}, {{10004, 1, 4}});
}

TEST(LexerTest, KeywordsAndNames) {
  for (int k = static_cast<int>(T::Is); k <= static_cast<int>(T::Delete); ++k) {
    const auto type = static_cast<TokenType>(k);
    const std::string text(tokenSpelling(type));
    expectLexes(text, {{type, text, 1, 1}, {T::EndOfFile, "", 1, text.size() + 1}});
    // Case matters, a suffix makes a name, and back quotes make any name.
    std::string upper = text;
    upper[0] = static_cast<char>(upper[0] - 'a' + 'A');
    expectLexes(upper, {{T::Identifier, upper, 1, 1}, {T::EndOfFile, "", 1, text.size() + 1}});
    expectLexes(text + "_", {{T::Identifier, text + "_", 1, 1}, {T::EndOfFile, "", 1, text.size() + 2}});
    expectLexes("`" + text + "`", {{T::Identifier, text, 1, 1}, {T::EndOfFile, "", 1, text.size() + 3}});
  }
  expectLexes("_a1 b_2", {{T::Identifier, "_a1", 1, 1}, {T::Identifier, "b_2", 1, 5}, {T::EndOfFile, "", 1, 8}});
  expectLexes("i if", {{T::Identifier, "i", 1, 1}, {T::Identifier, "if", 1, 3}, {T::EndOfFile, "", 1, 5}});
}

TEST(LexerTest, Numbers) {
  expectLexes("0 12 3.25 .5 1. 1e-3 2E7 .5e2 1.5e-10",
              {{T::Number, "0", 1, 1}, {T::Number, "12", 1, 3}, {T::Number, "3.25", 1, 6}, {T::Number, ".5", 1, 11},
               {T::Number, "1.", 1, 14}, {T::Number, "1e-3", 1, 17}, {T::Number, "2E7", 1, 22},
               {T::Number, ".5e2", 1, 26}, {T::Number, "1.5e-10", 1, 31}, {T::EndOfFile, "", 1, 38}});
  // A point between names is a Dot; a point then digits after a name is a number.
  expectLexes("a.b", {{T::Identifier, "a", 1, 1}, {T::Dot, ".", 1, 2}, {T::Identifier, "b", 1, 3},
                      {T::EndOfFile, "", 1, 4}});
  // Member access on a number literal stays possible.
  expectLexes("1.5.abs", {{T::Number, "1.5", 1, 1}, {T::Dot, ".", 1, 4}, {T::Identifier, "abs", 1, 5},
                          {T::EndOfFile, "", 1, 8}});
  expectLexes("[1,2]", {{T::LeftBracket, "[", 1, 1}, {T::Number, "1", 1, 2}, {T::Comma, ",", 1, 3},
                        {T::Number, "2", 1, 4}, {T::RightBracket, "]", 1, 5}, {T::EndOfFile, "", 1, 6}});
}

// A literal that runs on past a number's form is one diagnostic at the end
// of its valid prefix, one Number token holding that prefix, and nothing
// of the rest is read as further tokens.
TEST(LexerTest, MalformedNumbersAreConsumedWhole) {
  struct Case {
    std::string text;
    std::string prefix;
    size_t column;  // of the diagnostic
  };
  const Case cases[] = {
      {".1.23", ".1", 3},  {"1.2.3", "1.2", 4}, {"1..2", "1.", 3}, {"1e", "1", 3},     {"1e-", "1", 4},
      {"1e+3", "1", 3},    {"1E+", "1", 3},     {"2x", "2", 2},    {"1.x", "1.", 3},   {"1.e5", "1.", 3},
      {"1e5e6", "1e5", 4}, {"7_", "7", 2},      {"1ex2", "1", 3}, {"1e-x", "1", 4},   {"3.5e2.1", "3.5e2", 6},
  };
  for (const Case& c : cases) {
    expectLexes(c.text + " )", {{T::Number, c.prefix, 1, 1}, {T::RightParen, ")", 1, c.text.size() + 2},
                                 {T::EndOfFile, "", 1, c.text.size() + 3}},
                {{10016, 1, c.column}});
  }
  // The tail stops at the first byte that cannot belong to a number.
  expectLexes("1e)", {{T::Number, "1", 1, 1}, {T::RightParen, ")", 1, 3}, {T::EndOfFile, "", 1, 4}},
              {{10016, 1, 3}});
  expectLexes("1e\nx", {{T::Number, "1", 1, 1}, {T::Identifier, "x", 2, 1}, {T::EndOfFile, "", 2, 2}},
              {{10016, 1, 3}});
}

TEST(LexerTest, LineEndingsTabsAndComments) {
  expectLexes("a\r\nb", {{T::Identifier, "a", 1, 1}, {T::Identifier, "b", 2, 1}, {T::EndOfFile, "", 2, 2}});
  expectLexes("a \r\n\tb\r", {{T::Identifier, "a", 1, 1}, {T::Identifier, "b", 2, 2}, {T::EndOfFile, "", 2, 4}});
  expectLexes("\tx: 1 # note \"not a string\nb",
              {{T::Identifier, "x", 1, 2}, {T::Colon, ":", 1, 3}, {T::Number, "1", 1, 5}, {T::Identifier, "b", 2, 1},
               {T::EndOfFile, "", 2, 2}});
  expectLexes("a#b", {{T::Identifier, "a", 1, 1}, {T::EndOfFile, "", 1, 4}});
  expectLexes("\"#\"", {{T::String, "\"#\"", 1, 1}, {T::EndOfFile, "", 1, 4}});
}

TEST(LexerTest, Strings) {
  expectLexes("\"a b\" \"\"", {{T::String, "\"a b\"", 1, 1}, {T::String, "\"\"", 1, 7}, {T::EndOfFile, "", 1, 9}});
  expectLexes("\"a\\\"", {{T::String, "\"a\\\"", 1, 1}, {T::EndOfFile, "", 1, 5}});  // no escapes
  expectLexes("@\"m.urdf\" x", {{T::AtString, "@\"m.urdf\"", 1, 1}, {T::Identifier, "x", 1, 11},
                                {T::EndOfFile, "", 1, 12}});
  expectLexes("\"\"\"\"\"\"", {{T::MultiLineString, "\"\"\"\"\"\"", 1, 1}, {T::EndOfFile, "", 1, 7}});
  // A triple-quoted string spans lines; what follows it carries its own line.
  expectLexes("\n\nx: \"\"\"one\ntwo\n\"three\"\"\" + y",
              {{T::Identifier, "x", 3, 1},
               {T::Colon, ":", 3, 2},
               {T::MultiLineString, "\"\"\"one\ntwo\n\"three\"\"\"", 3, 4},
               {T::Plus, "+", 5, 11},
               {T::Identifier, "y", 5, 13},
               {T::EndOfFile, "", 5, 14}});
}

TEST(LexerTest, UnterminatedLiterals) {
  // At a newline: reported at the newline, which still ends the line.
  expectLexes("a \"bc\nd", {{T::Identifier, "a", 1, 1}, {T::Identifier, "d", 2, 1}, {T::EndOfFile, "", 2, 2}},
              {{10017, 1, 6}});
  expectLexes("@\"p\nd", {{T::Identifier, "d", 2, 1}, {T::EndOfFile, "", 2, 2}}, {{10017, 1, 4}});
  expectLexes("`ab\nd", {{T::Identifier, "d", 2, 1}, {T::EndOfFile, "", 2, 2}}, {{10017, 1, 4}});
  expectLexes("\"\r\nd", {{T::Identifier, "d", 2, 1}, {T::EndOfFile, "", 2, 2}}, {{10017, 1, 3}});
  // At the end of the text.
  expectLexes("\"bc", {{T::EndOfFile, "", 1, 4}}, {{10017, 1, 4}});
  expectLexes("\"", {{T::EndOfFile, "", 1, 2}}, {{10017, 1, 2}});
  expectLexes("x \"\"\"a\nb\"\"", {{T::Identifier, "x", 1, 1}, {T::EndOfFile, "", 2, 4}}, {{10017, 2, 4}});
  expectLexes("@\"p", {{T::EndOfFile, "", 1, 4}}, {{10017, 1, 4}});
  expectLexes("`ab", {{T::EndOfFile, "", 1, 4}}, {{10017, 1, 4}});
  expectLexes("`", {{T::EndOfFile, "", 1, 2}}, {{10017, 1, 2}});
  expectLexes("@", {{T::EndOfFile, "", 1, 2}}, {{10014, 1, 2}});
}

TEST(LexerTest, BackQuotedNames) {
  expectLexes("`my name` `2nd`", {{T::Identifier, "my name", 1, 1}, {T::Identifier, "2nd", 1, 11},
                                  {T::EndOfFile, "", 1, 16}});
  expectLexes("x ``", {{T::Identifier, "x", 1, 1}, {T::Identifier, "", 1, 3}, {T::EndOfFile, "", 1, 5}},
              {{10021, 1, 3}});
}

TEST(LexerTest, UnexpectedCharacters) {
  // One diagnostic just after the bad byte; the next byte is read as usual.
  expectLexes("a$b", {{T::Identifier, "a", 1, 1}, {T::Identifier, "b", 1, 3}, {T::EndOfFile, "", 1, 4}},
              {{10004, 1, 3}});
  expectLexes("a$(", {{T::Identifier, "a", 1, 1}, {T::LeftParen, "(", 1, 3}, {T::EndOfFile, "", 1, 4}},
              {{10004, 1, 3}});
  // Never swallows a newline: later lines keep their numbers.
  expectLexes("a$\nb\n$\nc", {{T::Identifier, "a", 1, 1}, {T::Identifier, "b", 2, 1}, {T::Identifier, "c", 4, 1},
                              {T::EndOfFile, "", 4, 2}},
              {{10004, 1, 3}, {10004, 3, 2}});
  expectLexes("$", {{T::EndOfFile, "", 1, 2}}, {{10004, 1, 2}});
  expectLexes(std::string("\0x", 2), {{T::Identifier, "x", 1, 2}, {T::EndOfFile, "", 1, 3}}, {{10004, 1, 2}});
  // A UTF-8 character is one bad character (columns count its bytes).
  expectLexes("x\xC3\xA9y", {{T::Identifier, "x", 1, 1}, {T::Identifier, "y", 1, 4}, {T::EndOfFile, "", 1, 5}},
              {{10004, 1, 4}});
  expectLexes("\xE2\x82\xAC\n\xF0\x9F\x98\x80z",
              {{T::Identifier, "z", 2, 5}, {T::EndOfFile, "", 2, 6}}, {{10004, 1, 4}, {10004, 2, 5}});
  // Broken sequences: each stray byte on its own.
  expectLexes("\xC3\nx", {{T::Identifier, "x", 2, 1}, {T::EndOfFile, "", 2, 2}}, {{10004, 1, 2}});
  expectLexes("\xA9\xA9", {{T::EndOfFile, "", 1, 3}}, {{10004, 1, 2}, {10004, 1, 3}});
  expectLexes("\xE2\x82", {{T::EndOfFile, "", 1, 3}}, {{10004, 1, 2}, {10004, 1, 3}});
  // An at sign without a quote drops the rest of its line only.
  expectLexes("@x y\nz", {{T::Identifier, "z", 2, 1}, {T::EndOfFile, "", 2, 2}}, {{10004, 1, 2}});
}

// Runs of bad bytes, on one line and across lines: the first diagnostics are
// one per byte as above, and the reporter keeps no more than its maximum,
// counting the rest.
TEST(LexerTest, LongRunsOfBadBytesKeepABoundedNumberOfDiagnostics) {
  const size_t n = ErrorReporter::kMaxErrors + 1000;
  struct Case {
    const char* name;
    std::string text;
    Diag second;
  } cases[] = {
      {"NUL bytes on one line", std::string(n, '\0'), {10004, 1, 3}},
      {"a bad byte per line", [] {
         std::string text;
         for (size_t i = 0; i < n; ++i) text += "$\n";
         return text;
       }(), {10004, 2, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Lexed lexed = lex(c.text);
    ASSERT_EQ(lexed.reporter.getErrorCount(), ErrorReporter::kMaxErrors);
    EXPECT_EQ(lexed.reporter.getDroppedCount(), n - ErrorReporter::kMaxErrors);
    const auto& second = *lexed.reporter.getErrors()[1];
    EXPECT_EQ(second.getErrorCode(), c.second.code);
    EXPECT_EQ(second.getLine(), c.second.line);
    EXPECT_EQ(second.getColumn(), c.second.column);
    EXPECT_EQ(lexed.tokens.size(), 1u);
  }
}

TEST(LexerTest, UTF8InsideLiterals) {
  expectLexes("\"\xC3\xA9\" `\xC3\xA9`",
              {{T::String, "\"\xC3\xA9\"", 1, 1}, {T::Identifier, "\xC3\xA9", 1, 6}, {T::EndOfFile, "", 1, 10}});
}

TEST(LexerTest, TextNeedNotBeTerminated) {
  const char text[] = {'a', 'b', '1'};  // no NUL after the last byte
  ErrorReporter reporter;
  auto tokens = Lexer::tokenize(text, 2, "s", reporter);
  ASSERT_EQ(tokens.size(), 2u);
  EXPECT_EQ(tokens[0].lexeme, "ab");
  EXPECT_EQ(reporter.getErrorCount(), 0u);
}

TEST(LexerTest, DiagnosticsAppendToTheReporter) {
  ErrorReporter reporter;
  reporter.reportError(Error::create(1, 1, 1, "earlier"));
  Lexer::tokenize("$", 1, "file.tavrin", reporter);
  ASSERT_EQ(reporter.getErrorCount(), 2u);
  EXPECT_EQ(reporter.getErrors()[1]->getSourceId(), "file.tavrin");
}

}  // namespace
}  // namespace tavrin
