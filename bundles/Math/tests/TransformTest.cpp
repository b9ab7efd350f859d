/*
 * Checks rigid transforms that rotate a point and then translate it, while vectors are only
 * rotated. Fixed cases with results known by hand come first, then random transforms are tested
 * against the laws of composition and inversion, then construction from two axes, and finally the
 * refusal of unset members. Where near is given 0 the result must match exactly; elsewhere
 * rounding is tolerated. Comparing shared pointers with EXPECT_EQ checks for the same object, not
 * for equal coordinates.
 */
#include <cmath>
#include <random>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

const double kPi = std::acos(-1.0);

TEST(TransformTest, IdentityAndFrom) {
  auto identity = AffineTransform::create();
  EXPECT_TRUE(near(identity->position(), v3(0, 0, 0), 0));
  EXPECT_TRUE(near(identity->rotation(), q4(0, 0, 0, 1), 0));
  auto p = v3(0.5, -2, 7);
  EXPECT_TRUE(near(identity->transform_vec3_point(p), p, 0));
  EXPECT_TRUE(near(identity->transform_vec3_vector(p), p, 0));
  // Deliberately not of unit length: from stores the very objects it is given and does not
  // normalise the rotation.
  auto q = q4(0, 0, 0, 2);
  auto t = AffineTransform::from(p, q);
  EXPECT_EQ(t->position(), p);
  EXPECT_EQ(t->rotation(), q);
  // Null stands for the neutral part: the zero position and the identity rotation.
  auto defaults = AffineTransform::from(nullptr, nullptr);
  EXPECT_TRUE(near(defaults->position(), v3(0, 0, 0), 0));
  EXPECT_TRUE(near(defaults->rotation(), q4(0, 0, 0, 1), 0));
  auto s = v3(1, 1, 1), e = v3(2, 2, 2);
  auto line = Line::from_points(s, e);
  EXPECT_EQ(line->start(), s);
  EXPECT_EQ(line->end(), e);
}

TEST(TransformTest, TranslationAndQuarterTurn) {
  // Moving (1, 1, 1) by (1, 2, 3) gives (2, 3, 4) as a point, but leaves it unchanged as a vector.
  auto moved = AffineTransform::from(v3(1, 2, 3), q4(0, 0, 0, 1));
  EXPECT_TRUE(near(moved->transform_vec3_point(v3(1, 1, 1)), v3(2, 3, 4), 0));
  EXPECT_TRUE(near(moved->transform_vec3_vector(v3(1, 1, 1)), v3(1, 1, 1), 0));
  auto back = moved->inverse();
  EXPECT_TRUE(near(back->position(), v3(-1, -2, -3), 0));
  EXPECT_TRUE(near(back->rotation(), q4(0, 0, 0, 1), 0));
  // Inverting negates the x, y and z of the rotation, so its 0 becomes -0.0. The exact comparison
  // above cannot see this, since -0.0 equals 0.0.
  EXPECT_TRUE(std::signbit(back->rotation()->x()));
  // A quaternion holds the half angle, so pi / 4 means a quarter turn about z. The point (1, 0, 0)
  // turns to (0, 1, 0) and then moves by (1, 0, 0) to (1, 1, 0).
  auto turn = AffineTransform::from(v3(1, 0, 0), q4(0, 0, std::sin(kPi / 4), std::cos(kPi / 4)));
  EXPECT_TRUE(near(turn->transform_vec3_point(v3(1, 0, 0)), v3(1, 1, 0)));
  EXPECT_TRUE(near(turn->transform_vec3_vector(v3(1, 0, 0)), v3(0, 1, 0)));
  EXPECT_TRUE(near(turn->inverse()->transform_vec3_point(v3(1, 1, 0)), v3(1, 0, 0)));
  auto p = v3(3, 1, 2);
  auto q = Quat::from_euler_angles(0.1, 0.2, 0.3);
  // Both routes to the inverse must agree to the last bit, hence the tolerance of 0.
  auto viaOf = AffineTransform::inverse_of(p, q), viaFrom = AffineTransform::from(p, q)->inverse();
  EXPECT_TRUE(near(viaOf->position(), viaFrom->position(), 0));
  EXPECT_TRUE(near(viaOf->rotation(), viaFrom->rotation(), 0));
}

// A * inverse(A) is the identity on points; composing applies the right
// factor first; the identity composes neutrally.
TEST(TransformTest, CompositionProperties) {
  // The fixed seed makes runs repeatable on one toolchain. Distributions and argument evaluation
  // order vary between toolchains, so the checks must hold for any values drawn.
  std::mt19937_64 random(3);
  std::uniform_real_distribution<double> u(-3, 3);
  for (int trial = 0; trial < 100; ++trial) {
    auto a = AffineTransform::from(v3(u(random), u(random), u(random)),
                                   Quat::from_euler_angles_zyxr(u(random), u(random), u(random)));
    auto b = AffineTransform::from(v3(u(random), u(random), u(random)),
                                   Quat::from_euler_angles_xyzs(u(random), u(random), u(random)));
    auto p = v3(u(random), u(random), u(random));
    EXPECT_TRUE(near((a * a->inverse())->transform_vec3_point(p), p, 1e-12));
    EXPECT_TRUE(near((a * b)->transform_vec3_point(p), a->transform_vec3_point(b->transform_vec3_point(p)), 1e-12));
    EXPECT_TRUE(near((AffineTransform::create() * a)->transform_vec3_point(p), a->transform_vec3_point(p), 1e-12));
    EXPECT_TRUE(near((AffineTransform::create() * a)->transform_vec3_vector(p), a->transform_vec3_vector(p), 1e-12));
  }
}

// The first axis is where z ends up and the second where x ends up. With z to x and x to y, the
// sideways case shows that both rotations are applied.
TEST(TransformTest, FromAxes) {
  auto p = v3(1, 2, 3);
  auto straight = AffineTransform::from_axes(v3(0, 0, 1), v3(1, 0, 0), p);
  EXPECT_TRUE(near(straight->rotation(), q4(0, 0, 0, 1)));
  EXPECT_EQ(straight->position(), p);
  auto quarter = AffineTransform::from_axes(v3(0, 0, 1), v3(0, 1, 0), p);
  EXPECT_TRUE(near(quarter->transform_vec3_vector(v3(1, 0, 0)), v3(0, 1, 0)));
  auto sideways = AffineTransform::from_axes(v3(1, 0, 0), v3(0, 1, 0), p);
  EXPECT_TRUE(near(sideways->transform_vec3_vector(v3(0, 0, 1)), v3(1, 0, 0)));
  EXPECT_TRUE(near(sideways->transform_vec3_vector(v3(1, 0, 0)), v3(0, 1, 0)));
  // Parallel b: the first rotation alone.
  auto q1 = Quat::from_to(v3(0, 0, 1), v3(1, 2, 3)->normal());
  // With the second axis parallel, opposite or zero there is no direction left to turn x towards,
  // so only the rotation taking z to the first axis remains. If that axis is z itself, the result
  // is the identity.
  EXPECT_TRUE(near(AffineTransform::from_axes(v3(1, 2, 3), v3(2, 4, 6), p)->rotation(), q1, 0));
  EXPECT_TRUE(near(AffineTransform::from_axes(v3(0, 0, 1), v3(0, 0, 2), p)->rotation(), q4(0, 0, 0, 1), 0));
  EXPECT_TRUE(near(AffineTransform::from_axes(v3(1, 2, 3), v3(0, 0, 0), p)->rotation(), q1, 1e-15));
  EXPECT_TRUE(near(AffineTransform::from_axes(v3(0, 0, 1), v3(0, 0, -1), p)->rotation(), q4(0, 0, 0, 1), 0));
}

TEST(TransformTest, UnsetMembersAreRefused) {
  // Made without create or from, so position and rotation are still empty. Each use has to throw
  // instead of dereferencing them.
  auto blank = std::make_shared<AffineTransform>();
  EXPECT_THROW(blank->inverse(), std::runtime_error);
  EXPECT_THROW(blank->transform_vec3_point(v3(1, 2, 3)), std::runtime_error);
  EXPECT_THROW(blank * AffineTransform::create(), std::runtime_error);
  EXPECT_THROW(AffineTransform::create()->transform_vec3_vector(nullptr), std::runtime_error);
}

}  // namespace
}  // namespace tavrin::Math::test
