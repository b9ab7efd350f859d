#include <tavrin/Token.h>

#include <gtest/gtest.h>

#include <string>

namespace tavrin {
namespace {

TEST(TokenTypeTest, NumberingIsFixed) {
  // The index of a name is its enumerator's value, so an entry added in the middle shifts all
  // those after it.
  const char* names[] = {"LeftParen", "RightParen", "LeftBrace", "RightBrace", "LeftBracket", "RightBracket",
                         "Dot", "Minus", "Plus", "Colon", "Slash", "Star", "Comma", "Arrow", "Identifier",
                         "String", "AtString", "MultiLineString", "Number", "Is", "Becomes", "Fn", "Static",
                         "True", "False", "Operator", "Const", "External", "Import", "As", "Trait", "With",
                         "Delete", "EndOfFile", "NoToken", "Unset", "None"};
  // A fatal check, because the loop below would read past a shorter array.
  ASSERT_EQ(std::size(names), 37u);
  for (int i = 0; i < 37; ++i) {
    EXPECT_EQ(tokenTypeEnumerator(static_cast<TokenType>(i)), names[i]) << i;
  }
  EXPECT_EQ(static_cast<int>(TokenType::Is), 19);
  EXPECT_EQ(static_cast<int>(TokenType::None), 36);
  EXPECT_EQ(sizeof(TokenType), 4u);
}

TEST(TokenTypeTest, KeywordsAreNineteenToThirtyTwo) {
  // Values 18 and 33 lie just outside the range, 19 and 32 are its ends.
  EXPECT_FALSE(isKeyword(TokenType::Number));
  EXPECT_TRUE(isKeyword(TokenType::Is));
  EXPECT_TRUE(isKeyword(TokenType::Delete));
  EXPECT_FALSE(isKeyword(TokenType::EndOfFile));
}

TEST(TokenTest, NoneAndDefaultDifferOnlyInType) {
  Token none = Token::None();
  Token unset;
  EXPECT_EQ(none.type, TokenType::None);
  EXPECT_EQ(unset.type, TokenType::Unset);
  // With the types made equal, any other difference between the two would break the equality.
  unset.type = TokenType::None;
  EXPECT_EQ(none, unset);
  EXPECT_EQ(none.lexeme, "");
  EXPECT_EQ(none.line, 0u);
  EXPECT_EQ(none.column, 0u);
}

TEST(TokenTest, KeywordMakerSpellsTheKeyword) {
  EXPECT_EQ(Token::Keyword(TokenType::Is), Token(TokenType::Is, "is", 0, 0));
  EXPECT_EQ(Token::Keyword(TokenType::Becomes).lexeme, "becomes");
  EXPECT_EQ(Token::Keyword(TokenType::Operator).lexeme, "operator");
}

TEST(TokenTest, CopyOwnsItsLexeme) {
  Token original(TokenType::Identifier, "mass", 2, 3);
  Token copy = original;
  copy.lexeme += "_2";
  EXPECT_EQ(original.lexeme, "mass");
  EXPECT_EQ(copy.lexeme, "mass_2");
}

TEST(TokenTest, EndPosition) {
  struct Case {
    Token token;
    size_t endLine, endColumn;
  };
  const Case cases[] = {
      {{TokenType::Identifier, "lengths", 3, 5}, 3, 12},
      {{TokenType::MultiLineString, "\"\"\"\nab\"\"\"", 4, 7}, 5, 6},
      {{TokenType::MultiLineString, "\"\"\"x\"\"\"", 2, 4}, 2, 11},
      {{TokenType::MultiLineString, "\"\"\"a\n\n", 2, 4}, 4, 1},
      // A String's lexeme cannot hold a newline; only MultiLineString walks.
      {{TokenType::String, "\"a\nb\"", 1, 1}, 1, 6},
      // Not read from source: (0, length) whatever the kind.
      {{TokenType::Identifier, "abc", 0, 0}, 0, 3},
      {{TokenType::MultiLineString, "\"\"\"\nab\"\"\"", 0, 0}, 0, 9},
      {{TokenType::EndOfFile, "", 7, 1}, 7, 1},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.token.endLine(), c.endLine) << c.token.lexeme;
    EXPECT_EQ(c.token.endColumn(), c.endColumn) << c.token.lexeme;
  }
}

TEST(TokenTest, Predicates) {
  Token t(TokenType::Comma, ",", 1, 1);
  EXPECT_TRUE(t.is(TokenType::Comma));
  EXPECT_TRUE(t.isNot(TokenType::Colon));
  EXPECT_TRUE(t.isOneOf(TokenType::Colon, TokenType::Comma));
  EXPECT_FALSE(t.isOneOf(TokenType::Colon, TokenType::Dot));
}

}  // namespace
}  // namespace tavrin
