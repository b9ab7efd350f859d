/*
 * Checks the vector types on values small enough to work out by hand, then on the edges of
 * floating point: negative zero, underflow, division by zero and a cosine rounded past 1.
 * Operations work on shared pointers and give new results, leaving their operands alone, and an
 * empty pointer is refused with an exception. EXPECT_EQ on coordinates is exact, so those cases
 * use numbers whose results are representable.
 */
#include <cmath>
#include <limits>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

const double kPi = std::acos(-1.0);

TEST(VectorTest, CreationAxesAndLength) {
  auto v = v3(1, 2, 3);
  EXPECT_EQ(v->x(), 1);
  EXPECT_EQ(v->y(), 2);
  EXPECT_EQ(v->z(), 3);
  EXPECT_TRUE(near(Vec3::Z_AXIS(), v3(0, 0, 1), 0));
  EXPECT_EQ(Vec2::Y_AXIS()->x(), 0);
  EXPECT_EQ(Vec2::Y_AXIS()->y(), 1);
  // 9 + 16 + 144 = 169, whose root is exactly 13.
  EXPECT_EQ(v3(3, 4, 12)->length(), 13);
  EXPECT_EQ(Vec2::from_xy(3, 4)->length(), 5);
  EXPECT_NE(Vec3::X_AXIS(), Vec3::X_AXIS()) << "every call makes a new object";
}

TEST(VectorTest, NormalHasNoTolerance) {
  EXPECT_TRUE(near(v3(0, 0, 0)->normal(), v3(0, 0, 0), 0));
  EXPECT_TRUE(near(v3(0, 0, 2)->normal(), v3(0, 0, 1), 0));
  // The square, 2 to the power -80, is still representable, so even this tiny vector is scaled to
  // length 1. A cut-off for short vectors would break this.
  EXPECT_TRUE(near(v3(std::ldexp(1.0, -40), 0, 0)->normal(), v3(1, 0, 0), 0));
  // A zero vector keeps the sign of its zeros, which a freshly made (0, 0, 0) would lose.
  EXPECT_TRUE(std::signbit(v3(-0.0, 0, 0)->normal()->x()));
  // The squared length underflows to zero: the vector comes back unchanged.
  EXPECT_EQ(v3(1e-300, 0, 0)->normal()->x(), 1e-300);
  EXPECT_EQ(Vec2::from_xy(0, 0)->normal()->x(), 0);
}

TEST(VectorTest, CrossAndOrthogonalUnitVector) {
  EXPECT_TRUE(near(Vec3::X_AXIS()->cross(Vec3::Y_AXIS()), v3(0, 0, 1), 0));
  EXPECT_TRUE(near(Vec3::Y_AXIS()->cross(Vec3::X_AXIS()), v3(0, 0, -1), 0));
  // Infinitely many unit vectors are orthogonal to a given one, so the table pins down which is
  // chosen. The results follow (y, -x, 0) normalised, except where z is the largest: there (1, 1,
  // 2) gives (-2, 0, 1) over the root of 5. The tie (1, 1, 1) takes the first form, and zero stays
  // zero.
  struct Case {
    double x, y, z;
    double ex, ey, ez;
  } cases[] = {
      {0, 0, 1, -1, 0, 0},
      {1, 0, 0, 0, -1, 0},
      {0, 1, 0, 1, 0, 0},
      {1, 1, 1, 1 / std::sqrt(2.0), -1 / std::sqrt(2.0), 0},
      {1, 1, 2, -2 / std::sqrt(5.0), 0, 1 / std::sqrt(5.0)},
      {0, 0, 0, 0, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(near(v3(c.x, c.y, c.z)->get_orthogonal_unit_vector(), v3(c.ex, c.ey, c.ez)))
        << c.x << " " << c.y << " " << c.z;
  }
}

TEST(VectorTest, AngleBetweenVectors) {
  auto X = Vec3::X_AXIS(), Y = Vec3::Y_AXIS(), Z = Vec3::Z_AXIS(), zero = v3(0, 0, 0);
  // The third vector gives the angle its sign: X to Y is counterclockwise about Z and positive, Y
  // to X negative. With a zero third vector the order no longer matters.
  EXPECT_DOUBLE_EQ(Vec3::angle_between_vectors(X, Y, Z), kPi / 2);
  EXPECT_DOUBLE_EQ(Vec3::angle_between_vectors(Y, X, Z), -kPi / 2);
  EXPECT_DOUBLE_EQ(Vec3::angle_between_vectors(X, Y, zero), kPi / 2);
  EXPECT_DOUBLE_EQ(Vec3::angle_between_vectors(Y, X, zero), kPi / 2);
  EXPECT_DOUBLE_EQ(Vec3::angle_between_vectors(X, v3(-1, 0, 0), Z), kPi);
  // Unlike normal, this function treats very short vectors as having no direction and answers 0.
  EXPECT_EQ(Vec3::angle_between_vectors(v3(1e-9, 0, 0), Y, Z), 0.0);
  EXPECT_EQ(Vec3::angle_between_vectors(zero, Y, Z), 0.0);
}

// A vector with itself: its normalised dot product rounds to just above 1
// (clamped, angle 0, never NaN) or to just below (a tiny positive angle).
TEST(VectorTest, AngleOfAVectorWithItselfIsClamped) {
  // Which inputs round up or down is not known beforehand, so the loop tries up to 199 vectors
  // until it has met both cases. The two flags are checked at the end, or the test could pass
  // without reaching either branch.
  bool above = false, below = false;
  for (int i = 1; i < 200 && !(above && below); ++i) {
    auto v = v3(i * 0.1, 0.7, 0.3);
    auto n = v->normal();
    double d = n->dot(n);
    double angle = Vec3::angle_between_vectors(v, v, Vec3::Z_AXIS());
    ASSERT_FALSE(std::isnan(angle));
    if (d > 1) {
      above = true;
      EXPECT_EQ(angle, 0.0);
    } else if (d < 1) {
      below = true;
      EXPECT_GT(angle, 0.0);
      // One rounding step below 1, about 1.1e-16, already gives an angle near 1.5e-8, because the
      // arc cosine is steep there.
      EXPECT_LT(angle, 1e-7);
    }
  }
  EXPECT_TRUE(above);
  EXPECT_TRUE(below);
}

TEST(VectorTest, Operators) {
  auto a = v3(1, 2, 3), b = v3(4, 5, 6);
  EXPECT_TRUE(near(a + b, v3(5, 7, 9), 0));
  EXPECT_TRUE(near(a - b, v3(-3, -3, -3), 0));
  EXPECT_TRUE(near(2.0 * a, a * 2.0, 0));
  EXPECT_TRUE(near(-a, v3(-1, -2, -3), 0));
  EXPECT_EQ(a * b, 32.0);
  // Division by zero follows floating-point rules and does not throw: 1 / 0 is infinity and 0 / 0
  // is NaN.
  auto inf = a / 0.0;
  EXPECT_EQ(inf->x(), std::numeric_limits<double>::infinity());
  EXPECT_TRUE(std::isnan((v3(0, 0, 0) / 0.0)->x()));
  EXPECT_TRUE(near(a, v3(1, 2, 3), 0)) << "operands stay unchanged";
  auto p = Vec2::from_xy(1, 2), q = Vec2::from_xy(3, 4);
  EXPECT_EQ(p * q, 11.0);
  EXPECT_EQ((p - q)->x(), -2);
  EXPECT_EQ((q / 2.0)->y(), 2);
  EXPECT_EQ((-p)->y(), -2);
}

TEST(VectorTest, EmptyOperandsAreRefused) {
  // The operators are free functions on shared pointers, so the left operand can be empty too and
  // has to be checked like the right one.
  std::shared_ptr<Vec3> none;
  EXPECT_THROW(v3(1, 2, 3)->dot(none), std::runtime_error);
  EXPECT_THROW(none + v3(1, 2, 3), std::runtime_error);
  EXPECT_THROW(Vec3::angle_between_vectors(none, none, none), std::runtime_error);
}

}  // namespace
}  // namespace tavrin::Math::test
