// Type resolution of the first pass and the operator check of the second:
// each case is a source, the diagnostics it draws, and what is left of one
// model's members (or of the document's members, for operators).

#include <gtest/gtest.h>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Members missing from the last column were removed by the pass: an unknown return type drops f,
// an unknown parameter type keeps it. For repeated parameter names the expectation has one report
// per pair, placed at the later name. The three parameters called a stand at columns 8, 26 and 34,
// and the pairs 8/26, 8/34 and 26/34 give 26, 34 and 34.
const MemberCase kFirstPassCases[] = {
    {"base not visible", "M is Nope.Base:\n  x is Real: 1\n", "20001@1:6 Nope.Base", "M", "x"},
    {"non-const extends const", "const C:\n  x is Real: 1\nM is C:\n  y is Real: 2\n", "20013@3:1", "M", "y"},
    {"const extends non-const", "C:\n  x is Real: 1\nconst M is C:\n  y is Real: 2\n", "", "M", "y"},
    // The symbol tree reports the model as containing itself (30004).
    {"attribute typed by its own model", "M:\n  x is M\n  y is Real: 1\n", "", "M", "x y"},
    {"unknown type in a nested block stays in the block",
     "T:\n  q is Real: 1\nM:\n  a is T:\n    b is Nope:\n      c: 1\n", "20001@5:10 Nope", "M", "a"},
    {"trait reference to a primitive", "M:\n  with Real\n  x is Real: 1\n", "20001@2:8 Real", "M", "x"},
    {"parameter names repeated", "M:\n  fn f(a: Real, b: Real, a: Int, a: Int)\n",
     "20006@2:26 a; 20006@2:34 a; 20006@2:34 a", "M", "f()"},
    {"unknown parameter type keeps the method", "M:\n  fn f(a: Nope)\n", "20001@2:11 Nope", "M", "f()"},
    {"unknown return type removes the method", "M:\n  fn f() -> Nope\n  x is Real: 1\n", "20001@2:13 Nope", "M",
     "x"},
};

TEST(FirstPass, Rules) {
  for (const auto& c : kFirstPassCases) expectMemberCase(c);
}

TEST(FirstPass, BindsWhatItResolves) {
  Analysed a = analyse(
      "T:\n  q is Real: 1\n"
      "trait Tr:\n  r is Real: 1\n"
      "B:\n  b is Real: 1\n"
      "M is B:\n  with Tr\n  t is T\n  t.c is Int: 1\n  fn f(p: T) -> Real\n");
  auto m = a.model("M");
  // The links are compared as pointers: each must lead to the declared model node itself.
  EXPECT_EQ(m->getExtends(), a.model("B"));
  EXPECT_EQ(m->getTraits().front()->getTraitModel(), a.model("Tr"));
  EXPECT_EQ(findMember(*m, "t")->getType(), a.model("T"));
  EXPECT_TRUE(m->hasNewSymbol("t"));
  // A dotted line is registered under its complete target.
  EXPECT_TRUE(m->hasNewSymbol("t.c"));
  EXPECT_TRUE(m->hasNewSymbol("f"));
  // b is declared in B only, so the answer for M covers names that come from its base.
  EXPECT_TRUE(m->hasNewSymbol("b"));
  auto f = m->findFirstMemberOfType("f", NodeType::MethodDeclaration)->asMethodDeclaration();
  EXPECT_EQ(f->getParameters().front()->getType(), a.model("T"));
  EXPECT_EQ(f->getReturnType(), a.context->realType);
}

TEST(FirstPass, OperatorParameterCounts) {
  // Plus needs two parameters, minus takes one or two. A wrong count is reported at the operator
  // sign, column 10, and removes the operator. The multiplication has a valid count but goes
  // because of its unknown return type.
  Analysed a = analyse(
      "V:\n  x is Real: 0\n"
      "operator +(a: V) -> V\n"
      "operator -(a: V, b: V, c: V) -> V\n"
      "operator -(a: V) -> V\n"
      "operator -(a: V, b: V) -> V\n"
      "operator *(a: V, b: V) -> Nope\n");
  EXPECT_EQ(a.joined(), "20010@3:10; 20010@4:10; 20001@7:27 Nope");
  // V and the two minus overloads remain.
  EXPECT_EQ(a.documents[0]->getMembers().size(), 3u);
}

TEST(SecondPass, OperatorsDefinedTwiceAcrossDocuments) {
  // The unknown type comes first because the first pass finds it. Then both sides of the clash on
  // plus are reported, 5:10 in one.tavrin and 1:10 in two.tavrin. The overload for W clashes too,
  // at 2:10, since W extends V. The multiplications differ in their second parameter, V against
  // Real, and do not clash.
  Analysed a = analyse({{"V:\n  x is Real: 0\nW is V:\n  y is Real: 0\n"
                         "operator +(a: V, b: V) -> V\noperator *(a: V, b: V) -> V\n",
                         "", "one.tavrin"},
                        {"operator +(a: V, b: V) -> V\noperator +(a: W, b: W) -> W\n"
                         "operator *(a: V, b: Real) -> V\noperator /(a: V, b: Nope) -> V\n",
                         "", "two.tavrin"}});
  EXPECT_EQ(a.joined(), "20001@4:21 Nope; 20011@5:10; 20011@1:10; 20011@2:10");
  // Reported overloads stay in their documents, marked invalid.
  EXPECT_EQ(a.documents[1]->getMembers().size(), 4u);
  // Index 0 is the repeated plus, index 2 the multiplication by a Real, which has to stay valid.
  EXPECT_FALSE(a.documents[1]->getMembers()[0]->isValid());
  EXPECT_TRUE(a.documents[1]->getMembers()[2]->isValid());
}

}  // namespace
}  // namespace tavrin::test
