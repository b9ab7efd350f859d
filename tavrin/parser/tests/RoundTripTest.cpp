// print(parse(x)) parses again to an equal tree: over every golden source,
// over the language sample in data/, and over trees built the way the
// exporter and the importers build them, with arbitrary names.

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Parser.h>
#include <tavrin/VarAssignment.h>

#include "GoldenCases.h"
#include "TreeDump.h"

namespace tavrin::test {
namespace {

constexpr const char* kSourceId = "dir/sub/m.tavrin";

// Parses the text, prints the tree, parses the print and compares the two
// trees; the printed text must also be a fixed point of the writer.
void expectRoundTrip(const std::string& source, const std::string& label) {
  ErrorReporter first;
  auto document = Parser::parseDocument(source, kSourceId, first);
  std::string printed = print(document);
  ErrorReporter second;
  auto reparsed = Parser::parseDocument(printed, kSourceId, second);
  EXPECT_EQ(dumpTree(reparsed), dumpTree(document)) << label << "\n--- printed:\n" << printed;
  EXPECT_EQ(print(reparsed), printed) << label;
  if (first.getErrorCount() == 0) {
    EXPECT_EQ(dumpErrors(second), "") << label << "\n--- printed:\n" << printed;
  }
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST(RoundTrip, GoldenSources) {
  for (const auto& c : kDocumentCases)
    if (c.roundTrips) expectRoundTrip(c.source, c.name);
  for (const auto& c : kModelCases)
    if (c.roundTrips) expectRoundTrip(c.source, c.name);
  for (const auto& c : kExpressionCases)
    if (c.roundTrips) expectRoundTrip(std::string("M:\n  v: ") + c.source + "\n", c.name);
}

TEST(RoundTrip, LanguageSample) {
  std::string source = readFile(TAVRIN_PARSER_TEST_DATA "/language.tavrin");
  ASSERT_FALSE(source.empty());
  ErrorReporter reporter;
  Parser::parseDocument(source, kSourceId, reporter);
  EXPECT_EQ(dumpErrors(reporter), "");
  expectRoundTrip(source, "language.tavrin");
}

Token id(const std::string& n) { return Token(TokenType::Identifier, n, 0, 0); }

// Names such as an exporter makes from engine objects: UUID texts, dotted
// paths held in one token, keywords, punctuation, non-ASCII text.
TEST(RoundTrip, BuiltTreesWithArbitraryNames) {
  const char* names[] = {"2f1c-44aa", "body.1", "fn", "import", "a b", "x:y", "p,q", "a+b", "[0]", "f(x)",
                         "{}", "\xc3\xa9t\xc3\xa9", "plain"};
  for (const char* n : names) {
    auto value = MemberAccess::create(Constant::create(id(n)), id(n));
    auto member = VarAssignment::create({id(n), id(n)}, Token::Keyword(TokenType::Is), {id(n)}, {}, {}, value);
    auto method = MethodDeclaration::create(Token::None(), id(n), {Parameter::create(id(n), {id(n)})}, {id(n)});
    auto model = ModelDeclaration::create(Token::None(), id(n), Token::None(), {id(n), id(n)},
                                          {Annotation::create(id(n), Constant::create(Token(TokenType::Number, "1", 0, 0)))},
                                          {}, {}, {member, method});
    auto document = Document::create("", {model});
    std::string printed = print(document);
    ErrorReporter reporter;
    auto reparsed = Parser::parseDocument(printed, "", reporter);
    EXPECT_EQ(dumpTree(reparsed), dumpTree(document)) << n << "\n" << printed;
    EXPECT_EQ(dumpErrors(reporter), "") << n;
  }
}

}  // namespace
}  // namespace tavrin::test
