// Golden tests of the grammar: every case of GoldenCases.h parses to its
// tree dump with its diagnostics at their positions.

#include <gtest/gtest.h>

#include <string>

#include "GoldenCases.h"
#include "TreeDump.h"

namespace tavrin::test {
namespace {

constexpr const char* kSourceId = "dir/sub/m.tavrin";

std::string expressionSource(const GoldenCase& c) { return std::string("M:\n  v: ") + c.source + "\n"; }

std::string expressionTree(const GoldenCase& c) {
  if (*c.errors) return c.tree;
  return std::string("(model M (set v = ") + c.tree + "))";
}

TEST(ParserGrammar, DocumentLevel) {
  for (const auto& c : kDocumentCases) {
    ParseResult r = parse(c.source, kSourceId);
    EXPECT_EQ(r.tree, c.tree) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

TEST(ParserGrammar, ModelBody) {
  for (const auto& c : kModelCases) {
    ParseResult r = parse(c.source, kSourceId);
    EXPECT_EQ(r.tree, c.tree) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

TEST(ParserGrammar, Expressions) {
  for (const auto& c : kExpressionCases) {
    ParseResult r = parse(expressionSource(c), kSourceId);
    EXPECT_EQ(r.tree, expressionTree(c)) << c.name;
    EXPECT_EQ(r.errors, c.errors) << c.name;
  }
}

}  // namespace
}  // namespace tavrin::test
