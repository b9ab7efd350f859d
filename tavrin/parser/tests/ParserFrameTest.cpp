// The parser's frame: entry points, recovery routines, path strings, the
// spans expressions carry, and the limits that keep hostile input from
// exhausting the stack.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Parser.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/detail/ParserImpl.h>

#include "TreeDump.h"

namespace tavrin::test {
namespace {

using namespace ParserImpl;

// A parser state ready to use on a piece of text, for calling the parser's inner routines
// directly. The state refers to the reporter beside it by address, so a copy of this object would
// still report to the original's; keep it in place and alive while the state is in use.
struct Tokens {
  std::vector<Token> list;
  ErrorReporter reporter;
  ParserState state;

  // The list is filled before startOn places the cursor on it; changing the list later could leave
  // the cursor dangling.
  explicit Tokens(const std::string& text) {
    list = Lexer::tokenize(text.data(), text.size(), "t", reporter);
    startOn(state, list);
    state.sourceId = "t";
    state.reporter = &reporter;
  }
};

// The two routines differ in where the search begins. From the current line with limit 4, "c" at
// column 3 already fits and the cursor stays. From the next line, "d" is passed over as part of
// the same line, "e" at column 7 and "f" at column 5 are too deep, and "g" at column 3 stops it.
// With limit 1 nothing fits before the end.
TEST(ParserFrame, RecoveryRoutines) {
  // Cursor on "c" at column 3 of line 2.
  Tokens t("a b\n  c d\n      e\n    f\n  g\n");
  t.state.current += 2;
  ASSERT_EQ(t.state.current->lexeme, "c");
  sync_from_curr_line_to_next_indent_leq(t.state, 4);
  EXPECT_EQ(peek(t.state).lexeme, "c");
  sync_from_next_line_to_next_indent_leq(t.state, 4);
  EXPECT_EQ(peek(t.state).lexeme, "g");
  sync_from_curr_line_to_next_indent_leq(t.state, 1);
  EXPECT_TRUE(atEnd(t.state));
  sync_from_next_line_to_next_indent_leq(t.state, 1);  // stops on EndOfFile without passing it
  EXPECT_TRUE(atEnd(t.state));
  // EndOfFile is the last token of the range, and recovery must leave it unconsumed for the
  // callers that test for the end.
  EXPECT_EQ(t.state.current + 1, t.state.limit);
}

// Looking outside the token range is defined at both ends, so callers need no bounds check of
// their own: before the first token there is a NoToken at 0:0, and past the last one peekType
// keeps answering EndOfFile while consume yields NoToken.
TEST(ParserFrame, TokenAccessAtTheEdges) {
  Tokens t("a");
  const Token& before = peekPrevToken(t.state);
  EXPECT_EQ(before.type, TokenType::NoToken);
  EXPECT_EQ(before.line, 0u);
  EXPECT_EQ(before.column, 0u);
  consume(t.state);
  consume(t.state);  // takes the EndOfFile token
  EXPECT_EQ(peekType(t.state), TokenType::EndOfFile);
  EXPECT_EQ(peekLine(t.state), 0u);
  EXPECT_EQ(consume(t.state).type, TokenType::NoToken);
  // Unlike peekType, check does not treat the place past the end as an EndOfFile token.
  EXPECT_FALSE(check(t.state, TokenType::EndOfFile, 1));
}

// Callers may use the result without a null test: even an empty token list, which lacks the
// EndOfFile token, gives a document with no members and no error.
TEST(ParserFrame, EntryPointsAlwaysReturnADocument) {
  ErrorReporter reporter;
  auto empty = Parser::parseDocumentFromTokens({}, "src", reporter);
  ASSERT_NE(empty, nullptr);
  EXPECT_TRUE(empty->getMembers().empty());
  EXPECT_EQ(reporter.getErrorCount(), 0u);

  const char text[] = "A\nB is C\0garbage";
  // The length bounds the text, not a terminator: 8 bytes cover "A\nB is C", and the zero byte and
  // what follows are left unread.
  auto document = Parser::parseDocument(text, 8, "src", reporter);
  EXPECT_EQ(document->getSourceId(), "src");
  EXPECT_EQ(dumpTree(document), "(model A)\n(model B is C)");
}

// The source id up to and including its last separator, of either kind, goes in front of a
// relative path: "a\b/c\m.tavrin" gives "a\b/c\" and then "x.obj". Separators are not converted,
// and an id without one adds nothing.
TEST(ParserFrame, PathStringsResolveAgainstTheSourceDirectory) {
  struct Case {
    const char* sourceId;
    const char* path;
    const char* resolved;
  } cases[] = {
      {"a/b/m.tavrin", "x.obj", "\"a/b/x.obj\""},
      {"a\\b\\m.tavrin", "x.obj", "\"a\\b\\x.obj\""},
      {"a\\b/c\\m.tavrin", "x.obj", "\"a\\b/c\\x.obj\""},
      {"m.tavrin", "sub/x.obj", "\"sub/x.obj\""},
      {"", "x.obj", "\"x.obj\""},
      // An absolute path is kept as written.
      {"a/b/m.tavrin", "/abs/x.obj", "\"/abs/x.obj\""},
      {"a/b/m.tavrin", "\\\\server\\x.obj", "\"\\\\server\\x.obj\""},
      {"a/b/m.tavrin", "C:\\x.obj", "\"C:\\x.obj\""},
  };
  for (const auto& c : cases) {
    ErrorReporter reporter;
    // The same path stands once in an import and once as a value, since both must resolve alike.
    std::string source = std::string("import @\"") + c.path + "\"\nM:\n  v: @\"" + c.path + "\"\n";
    auto document = Parser::parseDocument(source, c.sourceId, reporter);
    EXPECT_EQ(dumpTree(document), std::string("(import ") + c.resolved + ")\n(model M (set v = " + c.resolved + "))")
        << c.sourceId << " " << c.path;
    auto import = document->findImports().at(0);
    // Resolving turns the path into an ordinary string token but keeps its place: "import " takes
    // seven columns, so the @ stands at column 8.
    EXPECT_EQ(import->getPathToken().type, TokenType::String);
    EXPECT_EQ(import->getPathToken().column, 8u);
  }
}

// The prefix "v is T: " is eight characters long, so the value starts at column 9, the base of the
// columns expected below. The document is gone on return, so the expression must hold what its
// tokens need. The result is null if the first member is no assignment.
std::shared_ptr<Expression> valueOf(const std::string& value) {
  ErrorReporter reporter;
  auto document = Parser::parseDocument("v is T: " + value + "\n", "t", reporter);
  EXPECT_EQ(reporter.getErrorCount(), 0u) << value;
  auto assignment = dynCast<VarAssignment>(document->getMembers().at(0));
  return assignment ? assignment->getValue() : nullptr;
}

// Parentheses make no node but widen the span of the expression inside. In "(a) + b" the sum
// starts at the parenthesis in column 9, not at "a" in column 10; in "a * (b + c)" it ends at the
// one in column 19, not at "c" in column 18. A single token is both ends of its span.
TEST(ParserFrame, ExpressionsSpanTheirSource) {
  struct Case {
    const char* value;
    const char* first;
    size_t firstColumn;
    const char* last;
    size_t lastColumn;
  } cases[] = {
      {"(a + b)", "(", 9, ")", 15},   {"a + b * c", "a", 9, "c", 17},    {"-x", "-", 9, "x", 10},
      {"a.b.c(1)[0]", "a", 9, "]", 19}, {"[1, 2]", "[", 9, "]", 14},     {"{}", "{", 9, "}", 10},
      {"f(x)", "f", 9, ")", 12},      {"\"s\"", "\"s\"", 9, "\"s\"", 9},
      // Ends read through children whose own ends were set by parentheses.
      {"(a) + b", "(", 9, "b", 15},   {"a * (b + c)", "a", 9, ")", 19}, {"-(x)", "-", 9, ")", 12},
      {"(a).b[1]", "(", 9, "]", 16},
  };
  for (const auto& c : cases) {
    auto e = valueOf(c.value);
    ASSERT_NE(e, nullptr) << c.value;
    EXPECT_EQ(e->getFirstToken().lexeme, c.first) << c.value;
    EXPECT_EQ(e->getFirstToken().column, c.firstColumn) << c.value;
    EXPECT_EQ(e->getLastToken().lexeme, c.last) << c.value;
    EXPECT_EQ(e->getLastToken().column, c.lastColumn) << c.value;
    // The value outlived its document; a copy of it outlives the value.
    auto copy = e->clone();
    e.reset();
    EXPECT_EQ(copy->getFirstToken().column, c.firstColumn) << c.value;
    EXPECT_EQ(copy->getLastToken().lexeme, c.last) << c.value;
  }
}

// Deep input draws one diagnostic instead of overflowing the stack.
TEST(ParserFrame, NestingIsBounded) {
  // Far beyond the permitted depth. Apart from that depth the bracketed inputs are balanced, and
  // the run of minus signs has its operand.
  const int n = 20000;
  struct Case {
    const char* name;
    std::string value;
  } cases[] = {
      {"parentheses", std::string(n, '(') + "a" + std::string(n, ')')},
      {"brackets", std::string(n, '[') + std::string(n, ']')},
      {"braces", std::string(n, '{') + std::string(n, '}')},
      {"minus signs", std::string(n, '-') + "a"},
      {"calls", "f" + std::string(n, '(') + std::string(n, ')')},
  };
  for (const auto& c : cases) {
    ErrorReporter reporter;
    auto document = Parser::parseDocument("v is T: " + c.value + "\nB\n", "t", reporter);
    ASSERT_EQ(reporter.getErrorCount(), 1u) << c.name;
    EXPECT_EQ(reporter.getErrors()[0]->getErrorCode(), SyntaxError::InvalidExpression) << c.name;
    // The value is dropped as a whole while target and type remain, and parsing resumes at the
    // next line, so B is still found.
    EXPECT_EQ(dumpTree(document), "(set v is T)\n(model B)") << c.name;
  }
}

// Chains without any bracket nesting still make deep trees: operators group to the left, so each
// "+ a" puts the sum so far one level lower, and each ".b[0]" adds two levels. List elements are
// siblings and add no depth, so their number is not limited in this way.
TEST(ParserFrame, LongChainsAreBoundedButWideListsAreNot) {
  std::string sum = "a";
  std::string chain = "a";
  std::string list = "[0";
  for (int i = 0; i < 5000; ++i) {
    sum += " + a";
    chain += ".b[0]";
    list += ", 0";
  }
  for (const std::string& deep : {sum, chain}) {
    ErrorReporter reporter;
    Parser::parseDocument("v is T: " + deep + "\n", "t", reporter);
    ASSERT_EQ(reporter.getErrorCount(), 1u);
    EXPECT_EQ(reporter.getErrors()[0]->getErrorCode(), SyntaxError::InvalidExpression);
  }
  auto wide = valueOf(list + "]");
  ASSERT_NE(wide, nullptr);
  // The "0" that opens the list and the 5000 added in the loop.
  EXPECT_EQ(dynCast<Array>(wide)->getElements().size(), 5001u);
}

// Each "x:" is indented one space more than the line before and so opens a block within it, 1000
// levels in all.
TEST(ParserFrame, NestedBlocksAreBounded) {
  std::string source = "M:\n";
  for (int depth = 1; depth <= 1000; ++depth) source += std::string(depth, ' ') + "x:\n";
  source += "N\n";
  ErrorReporter reporter;
  auto document = Parser::parseDocument(source, "t", reporter);
  // Just the first diagnostic is pinned down; how many follow once the limit is hit is left open.
  ASSERT_GE(reporter.getErrorCount(), 1u);
  EXPECT_EQ(reporter.getErrors()[0]->getErrorCode(), SyntaxError::UnexpectedIndentation);
  // N at the first column ends every open block, so recovery must bring it back as a second
  // top-level member beside M.
  ASSERT_EQ(document->getMembers().size(), 2u);
  EXPECT_EQ(dumpTree(document->getMembers()[1]), "(model N)");
}

}  // namespace
}  // namespace tavrin::test
