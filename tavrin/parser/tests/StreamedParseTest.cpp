// A parse that cuts its text into tokens as it reads it, against a parse of
// the whole token list cut before: the same tree and the same diagnostics in
// the same order, on texts of many blocks of tokens, where the parse lets go
// of the blocks behind long lists and long runs of members.

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include <tavrin/Document.h>
#include <tavrin/Parser.h>

#include "GrammarGenerator.h"
#include "TreeDump.h"

namespace tavrin::test {
namespace {

const std::string kSourceId = "dir/m.tavrin";

struct Parsed {
  std::string tree;
  std::string errors;
  bool operator==(const Parsed&) const = default;
};

Parsed streamed(const std::string& text) {
  ErrorReporter reporter;
  auto document = Parser::parseDocument(text, kSourceId, reporter);
  return {dumpTree(document), dumpErrors(reporter)};
}

Parsed fromWholeList(const std::string& text) {
  ErrorReporter reporter;
  const auto tokens = Lexer::tokenize(text.data(), text.size(), kSourceId, reporter);
  auto document = Parser::parseDocumentFromTokens(tokens, kSourceId, reporter, text);
  return {dumpTree(document), dumpErrors(reporter)};
}

// A list of `count` elements of every kind, a few of them faulty when
// `faults`, on lines of a few elements each.
std::string longList(int count, bool faults) {
  const char* const kinds[] = {"1", "-2.5", "3e-4", "Math.Vec3.from_xyz(1, -2, 3.5)", "f(1, 2)", "[4, -5]",
                               "a.b", "x + 1", "\"s\"", "-(1)", "`q r`.x", "{1, 2}"};
  std::string text = "M:\n    xs: [";
  for (int i = 0; i < count; ++i) {
    if (i > 0) text += i % 7 == 0 ? ",\n        " : ", ";
    text += kinds[i % std::size(kinds)];
    if (faults && i % 4001 == 4000) text += " $ 1e";
  }
  return text + "]\n    y: 2\n";
}

// A model of `count` members, some holding nested blocks and lists, a few
// faulty when `faults`.
std::string longModel(int count, bool faults) {
  std::string text = "import \"a.tavrin\" as A\nM is Physics3D.System:\n";
  for (int i = 0; i < count; ++i) {
    const std::string n = std::to_string(i);
    text += "    b" + n + " is Physics3D.Bodies.RigidBody:\n        mass: " + n + ".5\n";
    text += "        size is Math.Vec3:\n            x: -" + n + "\n            y: [1, " + n + "]\n";
    if (faults && i % 997 == 996) text += "        z is: \"unterminated\n    ` \n";
    if (i % 3 == 0) text += "    .note" + n + ": \"n\"\n    fn f" + n + "(a: Real) -> Real\n";
  }
  return text + "N:\n    x: 1\n";
}

TEST(StreamedParse, ReadsAsTheWholeTokenList) {
  std::vector<std::string> texts = {longList(30000, false), longList(30000, true), longModel(3000, false),
                                    longModel(3000, true)};
  // Generated documents, one after the other, and the same with a tab
  // before some lines (which makes the parse look at the text's lines).
  std::mt19937 rng(149);
  Generator generate(rng);
  std::string generated;
  while (generated.size() < 400000) generated += generate.document();
  texts.push_back(generated);
  std::string tabbed = generated;
  for (std::size_t at = tabbed.find("\n "); at != std::string::npos; at = tabbed.find("\n ", at + 3))
    tabbed.insert(at + 1, "\t");
  texts.push_back(tabbed);
  for (const auto& text : texts) {
    const Parsed expected = fromWholeList(text);
    const Parsed read = streamed(text);
    EXPECT_EQ(read.tree, expected.tree) << text.substr(0, 200);
    EXPECT_EQ(read.errors, expected.errors) << text.substr(0, 200);
  }
}

// A text the grammar leaves early still has every lexical diagnostic said,
// before the syntax errors, as a parse of the whole list says them.
TEST(StreamedParse, LexicalDiagnosticsComeFirst) {
  std::string text = "M:\n    x: 1 2\n";
  for (int i = 0; i < 20000; ++i) text += "    y" + std::to_string(i) + ": $\n";
  text += "    z: \"open\n";
  const Parsed expected = fromWholeList(text);
  EXPECT_EQ(streamed(text), expected);
  // An unexpected character on line 3 first, the value left over on line 2
  // after every lexical one, the unterminated string of the last line too.
  EXPECT_EQ(expected.errors.substr(0, 11), "10004@3:10 ");
  EXPECT_LT(expected.errors.find("10017@"), expected.errors.find("10016@2:"));
}

}  // namespace
}  // namespace tavrin::test
