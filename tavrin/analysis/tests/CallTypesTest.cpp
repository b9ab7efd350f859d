// Member accesses (name cache, receiver type, dotted path) and calls
// (static, member, bare), with their argument checks.

#include <gtest/gtest.h>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Lives in the namespace Math, so the tests write Math.Vec3. It offers a static method, member
// methods with no, one and two parameters, and no overloads by count.
const Source kMath{
    "Vec3:\n  x is Real: 0\n  static fn make(v: Real) -> Vec3\n  fn scaled(f: Real) -> Vec3\n  fn norm() -> Real\n"
    "  fn two(a: Real, b: Real) -> Real\n",
    "Math", "math.tavrin"};
// Holds a single top-level attribute and no model, so in Env.g the receiver is a namespace and not
// a value with a type.
const Source kEnv{"g is Real: 9.81\n", "Env", "env.tavrin"};

// The attribute must exist in a model called M, since neither lookup is checked for null before it
// is dereferenced.
std::shared_ptr<Expression> valueOf(const Analysed& a, const std::string& attribute) {
  return findMember(*a.model("M"), attribute)->getValue();
}

TEST(MemberAccessTyping, ThreeRoutes) {
  // body.mass is found through the type of body, while body.extra exists only as a dotted line of
  // M and must be found by its path. Env.g needs neither. byType is a Real and has no members, so
  // byType.y draws 20004 at column 28, the name after the dot.
  Analysed a = analyse({kEnv,
                        {"Body:\n  mass is Real: 1\n"
                         "M:\n"
                         "  body is Body\n"
                         "  byType is Real: body.mass\n"
                         "  body.extra is Real: 2\n"
                         "  byPath is Real: body.extra\n"
                         "  byThis is Real: this.byType\n"
                         "  byCache is Real: Env.g\n"
                         "  notModel is Real: byType.y\n",
                         "", "m.tavrin"}});
  EXPECT_EQ(a.joined(), "20004@10:28 y");
  auto m = a.model("M");
  auto byType = valueOf(a, "byType")->asMemberAccess();
  EXPECT_EQ(byType->getType(), a.context->realType);
  // Compares pointers: the access must refer to the declaration inside Body itself, not to an
  // equal copy.
  EXPECT_EQ(byType->getMember(), findMember(*a.model("Body"), "mass"));
  EXPECT_EQ(valueOf(a, "byPath")->asMemberAccess()->getMember(), findMember(*m, "body.extra"));
  EXPECT_EQ(valueOf(a, "byThis")->asMemberAccess()->getMember(), findMember(*m, "byType"));
  auto byCache = valueOf(a, "byCache")->asMemberAccess();
  EXPECT_EQ(byCache->getType(), a.context->realType);
  // A name found through its namespace has a type but no member node, and its receiver Env stays
  // untyped.
  EXPECT_EQ(byCache->getMember(), nullptr);
  EXPECT_EQ(byCache->getReceiver()->getType(), nullptr);
  EXPECT_FALSE(valueOf(a, "notModel")->isValid());
}

TEST(CallTyping, StaticMemberAndBareCalls) {
  // make(1) passes an Int where a Real is declared, and no diagnostic is expected; the opposite
  // direction is rejected in the Failures test below.
  Analysed a = analyse({kMath,
                        {"M:\n"
                         "  fn twice(a: Int) -> Int\n"
                         "  v is Math.Vec3: Math.Vec3.make(1)\n"
                         "  n is Real: v.norm()\n"
                         "  k is Int: twice(2)\n",
                         "", "m.tavrin"}});
  EXPECT_EQ(a.joined(), "");
  auto make = valueOf(a, "v")->asCall();
  ASSERT_TRUE(make->getMethod());
  EXPECT_EQ(make->getMethod()->getName(), "make");
  EXPECT_EQ(make->getType(), a.model("Vec3"));
  // The receiver of a call is the callee expression, here Math.Vec3.make, and its type is the
  // method itself; the call has the method's return type.
  EXPECT_EQ(make->getReceiver()->getType(), make->getMethod());
  EXPECT_EQ(valueOf(a, "n")->asCall()->getMethod()->getName(), "norm");
  EXPECT_EQ(valueOf(a, "k")->asCall()->getMethod()->getName(), "twice");
}

TEST(CallTyping, Failures) {
  // Calls with a wrong argument count (20009) are reported at the first surplus argument, as the 2
  // of v.scaled(1, 2) at 5:31, or at the closing parenthesis when arguments are lacking, as in
  // v.scaled() at 6:28. A wrong argument type (20005) points at the argument: 2.5 for an Int at
  // 8:19. Calling the non-static scaled on the model name gives 20003.
  Analysed a = analyse({kMath,
                        {"M:\n"
                         "  fn twice(a: Int) -> Int\n"
                         "  v is Math.Vec3\n"
                         "  w is Math.Vec3: Math.Vec3.scaled(1)\n"
                         "  s is Math.Vec3: v.scaled(1, 2)\n"
                         "  t is Math.Vec3: v.scaled()\n"
                         "  u is Math.Vec3: v.scaled(\"x\")\n"
                         "  r is Int: twice(2.5)\n"
                         "  missing is Int: thrice(2)\n"
                         "  member is Int: v.nope()\n"
                         "  literal is Int: 3(1)\n"
                         "  few is Real: v.two(1)\n",
                         "", "m.tavrin"}});
  EXPECT_EQ(a.joined(),
            "20003@4:29 Math.Vec3.scaled; 20009@5:31; 20009@6:28; 20005@7:28; 20005@8:19; 20002@9:19 thrice; "
            "20004@10:20 nope; 10016@11:19; 20009@12:23");
  for (const char* attribute : {"w", "s", "t", "u", "r", "missing", "member", "literal", "few"}) {
    EXPECT_FALSE(valueOf(a, attribute)->isValid()) << attribute;
  }
  // The mismatch invalidates the argument as well as the call around it.
  EXPECT_FALSE(valueOf(a, "u")->asCall()->getArguments().front()->isValid());
}

TEST(CallTyping, BareCallOutsideAModel) {
  // Without an enclosing model there are no methods for a bare name to find, so f is reported as
  // an unknown name.
  Analysed a = analyse("x is Real: f(1)\n");
  EXPECT_EQ(a.joined(), "20002@1:12 f");
}

}  // namespace
}  // namespace tavrin::test
