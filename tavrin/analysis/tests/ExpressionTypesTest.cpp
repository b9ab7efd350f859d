// Types of literals, operators, indexing, arrays and names, the binding of
// operator overloads, and the check of values against attribute types.

#include <gtest/gtest.h>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// A stand-in for the Math bundle: a vector model with operator overloads.
const Source kMath{
    "Vec3:\n  x is Real: 0\n  y is Real: 0\n  z is Real: 0\n"
    "operator +(a: Vec3, b: Vec3) -> Vec3\n"
    "operator -(a: Vec3) -> Vec3\n"
    "operator *(a: Vec3, b: Real) -> Vec3\n",
    "Math", "math.tavrin"};

// Condenses type and validity into one text, because the two are independent: "Real!" is an
// invalid value whose type is still known, "<untyped>!" one that has no type. Missing attributes
// and values get texts of their own, so a comparison fails readably instead of dereferencing null.
std::string typeOfValue(const ModelDeclaration& model, const std::string& attribute) {
  auto assignment = findMember(model, attribute);
  if (!assignment) return "<no attribute>";
  auto value = assignment->getValue();
  if (!value) return "<no value>";
  std::string text = value->getType() ? value->getType()->toString() : "<untyped>";
  if (!value->isValid()) text += "!";
  if (!assignment->isValid()) text += " (assignment invalid)";
  return text;
}

TEST(ExpressionTypes, LiteralsAndPrimitiveOperators) {
  // An Int and a Real give a Real in either order, as sum and mus show. 3 / 2 is a Real although
  // both operands are Int, and a path literal counts as a String.
  Analysed a = analyse(
      "M:\n"
      "  i is Int: 2\n"
      "  r is Real: 2.0\n"
      "  e is Real: 2e3\n"
      "  E is Real: 2E3\n"
      "  s is String: \"s\"\n"
      "  t is Bool: true\n"
      "  p is String: @\"mesh.obj\"\n"
      "  sum is Real: 1 + 2.5\n"
      "  mus is Real: 2.5 + 1\n"
      "  quotient is Real: 3 / 2\n"
      "  words is String: \"a\" + \"b\"\n"
      "  neg is Int: -3\n");
  EXPECT_EQ(a.joined(), "");
  auto m = a.model("M");
  const std::pair<const char*, const char*> expected[] = {
      {"i", "Int"},      {"r", "Real"},       {"e", "Real"},   {"E", "Real"},        {"s", "String"},
      {"t", "Bool"},     {"p", "String"},  {"sum", "Real"}, {"mus", "Real"},      {"quotient", "Real"},
      {"words", "String"}, {"neg", "Int"},
  };
  for (const auto& [attribute, type] : expected) EXPECT_EQ(typeOfValue(*m, attribute), type) << attribute;
}

TEST(ExpressionTypes, MismatchesInvalidateTheExpression) {
  Analysed a = analyse(
      "M:\n"
      "  mixed is Real: \"a\" + 1\n"
      "  minusTrue is Real: -true\n"
      "  unknown is Real: 1 + nope\n"
      "  text is Real: \"s\"\n"
      "  declared is Real\n"
      "  declared: \"s\"\n");
  // One diagnostic per faulty line: the unknown name at 4:24 is not reported again for the
  // addition that uses it. A failed operation is placed at its start, so "a" + 1 gives 2:18, and a
  // value of the wrong type at the value.
  EXPECT_EQ(a.joined(), "20005@2:18; 20005@3:22; 20002@4:24 nope; 20005@5:17; 20005@7:13");
  auto m = a.model("M");
  EXPECT_EQ(typeOfValue(*m, "mixed"), "<untyped>!");
  EXPECT_EQ(typeOfValue(*m, "minusTrue"), "<untyped>!");
  // The operation built on an unknown name cannot be evaluated either.
  EXPECT_EQ(typeOfValue(*m, "unknown"), "<untyped>!");
  // The literal itself was typed; only the check against the declared Real failed, so the type
  // stays beside the invalid mark.
  EXPECT_EQ(typeOfValue(*m, "text"), "String!");
  // Taken by index because findMember would return the earlier line, "declared is Real". The plain
  // assignment is the sixth member.
  auto plain = m->getMembers()[5]->asVarAssignment();
  EXPECT_FALSE(plain->getValue()->isValid());
  EXPECT_FALSE(plain->isValid());
}

TEST(ExpressionTypes, ResultsOfMethodsThatReturnNothing) {
  // f has no return type, so its call has no type that an operator or an index could use. In
  // arr[f()] the error is placed at the index, column 24, and not at arr.
  Analysed a = analyse(
      "M:\n"
      "  fn f()\n"
      "  arr is Real[]: [1.0]\n"
      "  sum is Real: f() + 1\n"
      "  negated is Real: -f()\n"
      "  element is Real: arr[f()]\n");
  EXPECT_EQ(a.joined(), "20005@4:16; 20005@5:20; 20005@6:24");
  for (const char* attribute : {"sum", "negated", "element"}) {
    EXPECT_FALSE(findMember(*a.model("M"), attribute)->getValue()->isValid()) << attribute;
  }
}

TEST(ExpressionTypes, OperatorOverloadsOfAModelType) {
  // The overload for Vec3 * Real accepts the Int in a * 2. Operands are not swapped to find a
  // match, so 2 * a fails at 7:19, and a - b fails at 8:19 because only the one-parameter minus
  // exists.
  Analysed a = analyse({kMath,
                        {"M:\n"
                         "  a is Math.Vec3\n"
                         "  b is Math.Vec3\n"
                         "  c is Math.Vec3: a + b\n"
                         "  d is Math.Vec3: -a\n"
                         "  e is Math.Vec3: a * 2\n"
                         "  f is Math.Vec3: 2 * a\n"
                         "  g is Math.Vec3: a - b\n",
                         "", "m.tavrin"}});
  EXPECT_EQ(a.joined(), "20005@7:19; 20005@8:19");
  auto m = a.model("M");
  EXPECT_EQ(typeOfValue(*m, "c"), "Math.Vec3");
  EXPECT_EQ(typeOfValue(*m, "d"), "Math.Vec3");
  EXPECT_EQ(typeOfValue(*m, "e"), "Math.Vec3");
  auto sum = findMember(*m, "c")->getValue()->asBinaryOp();
  ASSERT_TRUE(sum->getOverloadedOperator());
  // The key consists of the namespace, the operator and the parameter types; the return type is
  // not part of it.
  EXPECT_EQ(sum->getOverloadedOperator()->toKey(), "Math::operator_+::Math.Vec3::Math.Vec3");
  EXPECT_TRUE(findMember(*m, "d")->getValue()->asUnary()->getOverloadedOperator());
  EXPECT_EQ(typeOfValue(*m, "f"), "<untyped>!");
}

TEST(ExpressionTypes, Indexing) {
  // arr[1.5] is reported at its index (4:18), yet the element type is known, hence "Real!".
  // Indexing the array literal in k or the Real in l is reported at the start of the expression.
  Analysed a = analyse(
      "M:\n"
      "  arr is Real[]: [1.0, 2.0]\n"
      "  i is Real: arr[1]\n"
      "  j is Real: arr[1.5]\n"
      "  k is Real: [1.0][0]\n"
      "  l is Real: i[0]\n");
  EXPECT_EQ(a.joined(), "20005@4:18; 20005@5:14; 20005@6:14");
  auto m = a.model("M");
  auto literal = findMember(*m, "arr")->getValue()->getType()->asArrayType();
  ASSERT_TRUE(literal);
  EXPECT_TRUE(literal->isAnonymousArray());
  EXPECT_EQ(typeOfValue(*m, "i"), "Real");
  EXPECT_EQ(typeOfValue(*m, "j"), "Real!");
  EXPECT_EQ(typeOfValue(*m, "k"), "<untyped>!");
}

TEST(ExpressionTypes, NamesResolveAgainstTheModelBeingWalked) {
  // Inside D, this has the type D and not the declared B. The value is accepted because D extends
  // B.
  Analysed a = analyse(
      "g is Real: 9.81\n"
      "B:\n  m is Real: 1\n  w is Real: m * g\n"
      "D is B:\n  n is Real: m + 1\n  me is B: this\n"
      "top is B:\n  m: this.m\n");
  EXPECT_EQ(a.joined(), "");
  auto b = a.model("B");
  auto weight = findMember(*b, "w")->getValue()->asBinaryOp();
  // The name must be bound to the very node that declares m in B, so pointers are compared.
  EXPECT_EQ(weight->getLhs()->asConstant()->getBoundNode(), findMember(*b, "m"));
  EXPECT_EQ(typeOfValue(*a.model("D"), "me"), "D");
  EXPECT_EQ(typeOfValue(*a.model("D"), "n"), "Real");
}

TEST(ExpressionTypes, ThisAndNamesOutsideAnyModel) {
  // Outside a model, this is handled like an unknown name: 20002, not a type mismatch.
  Analysed a = analyse("x is Real: this\ny is Real: nope\n");
  EXPECT_EQ(a.joined(), "20002@1:12 this; 20002@2:12 nope");
}

TEST(ExpressionTypes, ValueOfAnAttributeTheBaseExtended) {
  // B adds t.extra to its attribute t, so a value for t has to offer more than a T. K extends
  // plain T and is rejected in D at 9:6, although T is the declared type of t.
  Analysed a = analyse(
      "T:\n  q is Real: 1\n"
      "B:\n  t is T\n  t.extra is Real: 1\n"
      "const K is T:\n  q: 2\n"
      "D is B:\n  t: K\n");
  EXPECT_EQ(a.joined(), "20005@9:6");
}

TEST(ExpressionTypes, CyclicBaseChainTerminates) {
  // The bases run A, C, B and back to A. Passing "A" is needed, since the cycle is reported only
  // when a model is grown.
  Analysed a = analyse("A is C:\n  a is Real: 1\nB is A:\n  b is Real: a\nC is B:\n  c is Real: b\n", "A");
  // Every pass ends; the cycle is reported where the model is grown.
  bool cycle = false;
  // rfind with position 0 tests for a prefix, so only the code counts and not where or how often
  // the cycle is reported.
  for (const auto& d : a.diagnostics()) cycle = cycle || d.rfind("30004@", 0) == 0;
  EXPECT_TRUE(cycle) << a.joined();
}

}  // namespace
}  // namespace tavrin::test
