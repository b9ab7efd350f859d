// A model that uses Math, loaded through the language context: the values
// come out as native Math objects, built by the bundle's factories, static
// functions, methods and operators.
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include <tavrin/Api.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TavrinContext.h>
#include <tavrin/TavrinContextInternal.h>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;

// The context is a member, so every test has its own. SetUp puts the native factories into its
// evaluator context before the test body loads a model.
class EndToEndTest : public ::testing::Test {
 protected:
  void SetUp() override { Math_register_factories(context.internal->evaluatorContext().get()); }

  // Each error of the context becomes a failure that does not stop the test, with its formatted
  // text, and the root is returned all the same. That is why the tests assert the root before they
  // read from it.
  std::shared_ptr<Object> load(const std::string& text) {
    auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) ADD_FAILURE() << formatter.format(*error);
    return root;
  }

  // Reads a field as a native class. A value that is no object records a failure and gives null;
  // an object of another class gives null without a failure of its own.
  template <typename T>
  std::shared_ptr<T> member(const std::shared_ptr<Object>& root, const std::string& name) {
    auto value = root->getDynamic(name);
    EXPECT_TRUE(value.isObject()) << name;
    return value.isObject() ? std::dynamic_pointer_cast<T>(value.asObject()) : nullptr;
  }

  tavrin::Core::Api::TavrinContext context{std::vector<std::string>{TAVRIN_BUNDLES_DIR}};
};

TEST_F(EndToEndTest, ModelEvaluatesIntoNativeMathObjects) {
  // The fields build on one another, so one load runs static functions, methods and operators. The
  // angle of turn is a quarter turn about z, and written gives its components directly, without a
  // call and without z.
  auto root = load(R"(Scene:
    a is Math.Vec3: Math.Vec3.from_xyz(1, 2, 3)
    b is Math.Vec3: Math.Vec3.from_xyz(4, 5, 6)
    sum is Math.Vec3: a + b
    scaled is Math.Vec3: 2 * a
    negated is Math.Vec3: -a
    dot is Real: a * b
    length is Real: b.length()
    turn is Math.Quat: Math.Quat.from_euler_angles(0, 0, 1.5707963267948966)
    turned is Math.Vec3: turn.rotate(Math.Vec3.X_AXIS())
    flipped is Math.Quat: -turn
    pose is Math.AffineTransform: Math.AffineTransform.from(a, turn)
    identity is Math.AffineTransform: pose * pose.inverse()
    diagonal is Math.Matrix3x3: Math.Matrix3x3.diag(1, 2, 3)
    stretched is Math.Vec3: diagonal * a
    middle is Real: Math.Functions.median([3, 1, 2])
    written is Math.Vec3:
        x: 7
        y: 8
)");
  ASSERT_TRUE(root);
  // Tolerance 0 is possible here because small integers and their sums and products are exact in a
  // double.
  EXPECT_TRUE(near(member<Vec3>(root, "sum"), v3(5, 7, 9), 0));
  EXPECT_TRUE(near(member<Vec3>(root, "scaled"), v3(2, 4, 6), 0));
  EXPECT_TRUE(near(member<Vec3>(root, "negated"), v3(-1, -2, -3), 0));
  // 1·4 + 2·5 + 3·6 = 32; the length below is the root of 16 + 25 + 36 = 77.
  EXPECT_EQ(root->getDynamic("dot"), Any(32.0));
  EXPECT_DOUBLE_EQ(root->getDynamic("length").asReal(), std::sqrt(77.0));
  // The quarter turn takes the x axis to the y axis, but its sine and cosine are rounded, so this
  // comparison needs the default tolerance.
  EXPECT_TRUE(near(member<Vec3>(root, "turned"), v3(0, 1, 0)));
  // The w of turn is the cosine of half the angle, about 0.707, so the negated quaternion has a
  // negative w, though it stands for the same rotation.
  EXPECT_LT(member<Quat>(root, "flipped")->w(), 0);
  auto identity = member<AffineTransform>(root, "identity");
  ASSERT_TRUE(identity);
  // The product is judged by its effect: a transform followed or preceded by its inverse must
  // leave a point where it was.
  EXPECT_TRUE(near(identity->transform_vec3_point(v3(3, -1, 2)), v3(3, -1, 2), 1e-12));
  EXPECT_TRUE(near(member<Vec3>(root, "stretched"), v3(1, 4, 9), 0));
  // The middle position of the list holds 1, so 2 shows that the values are ordered first.
  EXPECT_EQ(root->getDynamic("middle"), Any(2.0));
  auto written = member<Vec3>(root, "written");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->x(), 7);
  EXPECT_EQ(written->y(), 8);
  EXPECT_EQ(written->z(), 0) << "the default of the bundle source";
  EXPECT_EQ(written->getTypeList().back(), "tavrin::Math::Vec3");
}

TEST_F(EndToEndTest, DefaultsOfTheSourcesFillNestedObjects) {
  // Neither field is given a value, so whatever the objects hold comes from the defaults of their
  // classes: a transform with both members present, and rotations that turn nothing.
  auto root = load("Holder:\n    pose is Math.AffineTransform\n    spin is Math.Quat\n");
  ASSERT_TRUE(root);
  auto pose = member<AffineTransform>(root, "pose");
  ASSERT_TRUE(pose);
  ASSERT_TRUE(pose->position());
  ASSERT_TRUE(pose->rotation());
  EXPECT_TRUE(near(pose->rotation(), q4(0, 0, 0, 1), 0));
  EXPECT_TRUE(near(member<Quat>(root, "spin"), q4(0, 0, 0, 1), 0));
}

}  // namespace
}  // namespace tavrin::Math::test

namespace tavrin::Math::test {
namespace {

// Unbounded values as the exporter writes them, in a model and in arithmetic.
TEST_F(EndToEndTest, InfinitiesAreNamedConstants) {
  // The constants are read directly, negated by the unary minus, and passed in a list to a
  // function, where the finite 4 must win as the minimum.
  auto root = load("Scene:\n    up is Real: Math.INF\n    down is Real: Math.NEG_INF\n    flipped is Real: -Math.INF\n"
                   "    bounded is Real: Math.Functions.min([Math.INF, 4])\n");
  ASSERT_TRUE(root);
  const double inf = std::numeric_limits<double>::infinity();
  // Infinities are compared with ==, which holds for equal ones; a check by difference would meet
  // infinity minus infinity, a NaN.
  EXPECT_EQ(root->getDynamic("up"), Any(inf));
  EXPECT_EQ(root->getDynamic("down"), Any(-inf));
  EXPECT_EQ(root->getDynamic("flipped"), Any(-inf));
  EXPECT_EQ(root->getDynamic("bounded"), Any(4.0));
}

}  // namespace
}  // namespace tavrin::Math::test

namespace tavrin::Math::test {
namespace {

// Vertices as a mesh written into a model gives them, a list of calls the
// parse holds without a node per number: each a native vector of the very
// numbers written.
TEST_F(EndToEndTest, ListsOfVerticesGiveTheirNumbers) {
  std::string more;
  // Twenty plain vertices follow the two written out below, which makes the 22 expected.
  for (int i = 0; i < 20; ++i) more += ", Math.Vec3.from_xyz(" + std::to_string(i) + ", 0, 0)";
  // The numbers are ones a careless reader would change: a negative zero, a decimal with more
  // digits than a double holds, 2^53 + 1, which no double represents and which rounds to the even
  // neighbour 2^53, and 1e-320, below the smallest normal double.
  auto root = load("Mesh:\n    vertices is Math.Vec3[]: [Math.Vec3.from_xyz(1, -0.0, 0.1000000000000000055511151231257827),\n"
                   "        Math.Vec3.from_xyz(-2.5e-3, 9007199254740993, 1e-320)" + more + "]\n");
  ASSERT_TRUE(root);
  const auto& vertices = root->getDynamic("vertices").asArray();
  ASSERT_EQ(vertices.size(), 22u);
  auto first = std::dynamic_pointer_cast<Vec3>(vertices[0].asObject());
  auto second = std::dynamic_pointer_cast<Vec3>(vertices[1].asObject());
  ASSERT_TRUE(first && second);
  EXPECT_EQ(first->x(), 1);
  // -0.0 == 0 is true, so only the sign bit tells whether the minus survived.
  EXPECT_TRUE(first->y() == 0 && std::signbit(first->y()));
  EXPECT_EQ(first->z(), 0.1);
  EXPECT_EQ(second->x(), -2.5e-3);
  EXPECT_EQ(second->y(), 9007199254740992.0) << "an Int argument taken as the nearest Real";
  EXPECT_EQ(second->z(), 1e-320);
  EXPECT_EQ(first->getType()->getName(), "Vec3");
}

}  // namespace
}  // namespace tavrin::Math::test
