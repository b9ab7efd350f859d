// Names declared twice in a model or again down a base chain, and the
// extended symbols that nested declarations record.

#include <gtest/gtest.h>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Diagnostics read code@line:column name and point at the later declaration: for "  a.b is Real:
// 3" the column is 5, that of b rather than a. The last string lists the model's members
// afterwards: a local duplicate is gone from it, while one that repeats a name from a base stays,
// as x and g() do in D.
const MemberCase kDuplicateCases[] = {
    {"typed attribute twice", "M:\n  x is Real: 1\n  x is Int: 2\n", "20006@3:3 x", "M", "x"},
    {"plain values twice are no declaration", "M:\n  x is Real\n  x: 1\n  x: 2\n", "", "M", "x x x"},
    {"method and attribute share names", "M:\n  fn f()\n  f is Real: 1\n", "20006@3:3 f", "M", "f()"},
    {"methods collide whatever their parameters", "M:\n  fn f(a: Real)\n  fn f()\n", "20006@3:6 f", "M", "f()"},
    {"same name in two models", "N:\n  x is Real: 1\nM:\n  x is Real: 1\n", "", "M", "x"},
    {"nested and dotted declarations collide", "T:\n  b is Real: 1\nM:\n  a is T:\n    b is Real: 2\n  a.b is Real: 3\n",
     "20006@6:5 a.b", "M", "a"},
    {"redeclared down the base chain",
     "A:\n  x is Real: 1\n  fn g()\nB is A:\n  y is Real: 1\nD is B:\n  x is Real: 2\n  fn on_init()\n  fn g()\n",
     "20006@7:3 x; 20006@9:6 g", "D", "x on_init() g()"},
    {"values and becomes in a derived model are no declaration",
     "B:\n  x is Real: 1\n  fn on_init()\nD is B:\n  x: 2\n  fn on_init()\nE is B:\n  x becomes Int: 3\n", "", "E",
     "x"},
};

TEST(DuplicateSymbols, LocalAndGlobal) {
  for (const auto& c : kDuplicateCases) expectMemberCase(c);
}

TEST(DuplicateSymbols, GlobalDuplicatesStayMarkedInvalid) {
  Analysed a = analyse("A:\n  x is Real: 1\nD is A:\n  x is Real: 2\n");
  auto x = findMember(*a.model("D"), "x");
  // The lookup has to succeed, because a declaration that repeats a base's name is marked invalid
  // but kept among the members, unlike a duplicate within one model.
  ASSERT_TRUE(x);
  EXPECT_FALSE(x->isValid());
}

TEST(ExtendedSymbols, NestedDeclarationsRecordTheirPrefix) {
  Analysed a = analyse(
      "T:\n  c is Real: 1\n"
      "M:\n  a is T:\n    b is T:\n      c is Real: 2\n  d is T\n  d.e is Real: 1\n  f is T\n");
  auto m = a.model("M");
  EXPECT_EQ(a.joined(), "");
  EXPECT_TRUE(m->isExtendedSymbol("a"));
  EXPECT_TRUE(m->isExtendedSymbol("a.b"));
  EXPECT_TRUE(m->isExtendedSymbol("d"));
  // Nothing is declared below f, and a.b.c is itself the innermost declaration, so neither is a
  // prefix of another one. The dotted d.e is enough to record d.
  EXPECT_FALSE(m->isExtendedSymbol("f"));
  EXPECT_FALSE(m->isExtendedSymbol("a.b.c"));
}

}  // namespace
}  // namespace tavrin::test
