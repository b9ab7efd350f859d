/*
 * Checks Quat: the Euler conventions, rotations from an axis or from two directions, normalisation
 * and inverse, products and the rotation of vectors. Expected values are built independently of
 * the function under test, from turns about single axes or from the rotation matrix. Quaternions
 * are compared component by component, so the sign counts too, although q and -q stand for one
 * rotation.
 */
#include <cmath>
#include <random>
#include <string>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

const double kPi = std::acos(-1.0);

// The turn by t about one coordinate axis: the sine of half the angle on that axis and the cosine
// in w.
std::shared_ptr<Quat> elementary(char axis, double t) {
  double s = std::sin(t / 2), c = std::cos(t / 2);
  return q4(axis == 'x' ? s : 0, axis == 'y' ? s : 0, axis == 'z' ? s : 0, c);
}

using EulerFunction = std::shared_ptr<Quat> (*)(double, double, double);

// The test reads the name as data: characters 0 to 2 pick the axes of the three turns, and
// character 3, s or r, picks the order of the product.
struct Convention {
  const char* name;  // axes i, j, k and the frame letter
  EulerFunction function;
};

// In the order the bundle registers them.
const Convention kConventions[] = {
    {"xyzs", Quat::from_euler_angles_xyzs}, {"xyxs", Quat::from_euler_angles_xyxs},
    {"xzys", Quat::from_euler_angles_xzys}, {"xzxs", Quat::from_euler_angles_xzxs},
    {"yzxs", Quat::from_euler_angles_yzxs}, {"yzys", Quat::from_euler_angles_yzys},
    {"yxzs", Quat::from_euler_angles_yxzs}, {"yxys", Quat::from_euler_angles_yxys},
    {"zxys", Quat::from_euler_angles_zxys}, {"zxzs", Quat::from_euler_angles_zxzs},
    {"zyxs", Quat::from_euler_angles_zyxs}, {"zyzs", Quat::from_euler_angles_zyzs},
    {"zyxr", Quat::from_euler_angles_zyxr}, {"xyxr", Quat::from_euler_angles_xyxr},
    {"yzxr", Quat::from_euler_angles_yzxr}, {"xzxr", Quat::from_euler_angles_xzxr},
    {"xzyr", Quat::from_euler_angles_xzyr}, {"yzyr", Quat::from_euler_angles_yzyr},
    {"zxyr", Quat::from_euler_angles_zxyr}, {"yxyr", Quat::from_euler_angles_yxyr},
    {"yxzr", Quat::from_euler_angles_yxzr}, {"zxzr", Quat::from_euler_angles_zxzr},
    {"xyzr", Quat::from_euler_angles_xyzr}, {"zyzr", Quat::from_euler_angles_zyzr},
};

// Static axes turn by a about i first: qk(c)·qj(b)·qi(a); rotating axes
// compose the other way round: qi(a)·qj(b)·qk(c).
TEST(QuatTest, EveryEulerConventionIsItsProductOfAxisTurns) {
  std::mt19937_64 random(20261212);
  // Two full turns either way take the half angles through a whole circle, so the signs of the
  // sines and cosines are covered as well.
  std::uniform_real_distribution<double> angle(-2 * kPi, 2 * kPi);
  for (const auto& convention : kConventions) {
    std::string n = convention.name;
    for (int trial = 0; trial < 50; ++trial) {
      double a = angle(random), b = angle(random), c = angle(random);
      auto qa = elementary(n[0], a), qb = elementary(n[1], b), qc = elementary(n[2], c);
      auto expected = n[3] == 's' ? qc * qb * qa : qa * qb * qc;
      EXPECT_TRUE(near(convention.function(a, b, c), expected, 1e-12)) << n << " " << a << " " << b << " " << c;
    }
  }
}

TEST(QuatTest, EulerSpecialValues) {
  double h = std::sin(kPi / 4), k = std::cos(kPi / 4);
  // Half of the quarter turn is π/4, so h and k are both about 0.7071.
  EXPECT_TRUE(near(Quat::from_euler_angles_xyzs(0, 0, kPi / 2), q4(0, 0, h, k)));
  EXPECT_TRUE(near(Quat::from_euler_angles(0, 0, kPi / 2), q4(0, 0, h, k)));
  EXPECT_TRUE(near(Quat::from_euler_angles_xyzs(kPi / 2, 0, 0), q4(h, 0, 0, k)));
  double a = 0.3, b = -1.1, c = 2.5;
  // Both sides are qz(a)·qy(b)·qx(c): turning about rotating axes equals turning about static ones
  // in reverse order, with the angles reversed too.
  EXPECT_TRUE(near(Quat::from_euler_angles_zyxr(a, b, c), Quat::from_euler_angles_xyzs(c, b, a)));
  // With no middle turn, both outer turns are about x and their angles add up: 0.3 + 2.5 = 2.8.
  EXPECT_TRUE(near(Quat::from_euler_angles_xyxs(a, 0, c), elementary('x', a + c)));
  auto s = Quat::from_euler_angles_xyxs(a, b, c), r = Quat::from_euler_angles_xyxr(a, b, c);
  EXPECT_EQ(s->x(), r->x());
  EXPECT_EQ(s->y(), r->y());
  EXPECT_EQ(s->w(), r->w());
  // The two conventions differ only in exchanging a and c, which reverses the product of the three
  // turns; for x-y-x axes that changes the sign of z and nothing else.
  EXPECT_EQ(s->z(), -r->z());
}

TEST(QuatTest, AngleAxisAndFromTo) {
  double t = 0.7;
  EXPECT_TRUE(near(Quat::angle_axis(t, v3(0, 0, 0)), q4(0, 0, 0, 1), 0));
  // The axis has length 2, yet the result is that of a unit axis: only its direction counts.
  EXPECT_TRUE(near(Quat::angle_axis(t, v3(0, 0, 2)), q4(0, 0, std::sin(t / 2), std::cos(t / 2))));
  // The bound is strict: an axis of exactly 2^-52 still counts.
  EXPECT_EQ(Quat::angle_axis(kPi, v3(std::ldexp(1.0, -52), 0, 0))->x(), 1.0);
  EXPECT_TRUE(near(Quat::angle_axis(kPi, v3(std::ldexp(1.0, -53), 0, 0)), q4(0, 0, 0, 1), 0));
  auto v = v3(0.3, -2, 5);
  // Parallel vectors need no turn, whatever their lengths.
  EXPECT_TRUE(near(Quat::from_to(v, 3.0 * v), q4(0, 0, 0, 1), 0));
  EXPECT_TRUE(near(Quat::from_to(v3(1, 0, 0), v3(0, 1, 0)), q4(0, 0, std::sin(kPi / 4), std::cos(kPi / 4))));
  // For opposite directions the axis is not determined by the vectors, so one normal to a is
  // taken, here -y, with w 0 for the half turn.
  EXPECT_TRUE(near(Quat::from_to(v3(1, 0, 0), v3(-2, 0, 0)), q4(0, -1, 0, 0), 0));
  // A zero target gives the same half turn as an opposite one, while a zero start, below, gives
  // the zero quaternion, which is no rotation.
  EXPECT_TRUE(near(Quat::from_to(v3(1, 0, 0), v3(0, 0, 0)), q4(0, -1, 0, 0), 0));
  EXPECT_TRUE(near(Quat::from_to(v3(0, 0, 0), v3(1, 2, 3)), q4(0, 0, 0, 0), 0));
  // from_to really turns a onto b's direction.
  auto a = v3(1, 2, -0.5), b = v3(-3, 0.2, 4);
  // A rotation keeps the length of a, which differs from that of b, so only the directions can be
  // compared.
  EXPECT_TRUE(near(Quat::from_to(a, b)->rotate(a)->normal(), b->normal(), 1e-12));
}

TEST(QuatTest, NormalConjInverse) {
  EXPECT_TRUE(near(Quat::normal(q4(0, 0, 0, 2)), q4(0, 0, 0, 1), 0));
  auto zero = q4(0, 0, 0, 0);
  // This compares pointers, so the very same object must come back, not an equal one.
  EXPECT_EQ(Quat::normal(zero), zero) << "a zero quaternion comes back itself";
  // The inverse is the conjugate divided by the squared length: 2 / 4 = 0.5.
  EXPECT_TRUE(near(q4(0, 0, 0, 2)->inverse(), q4(0, 0, 0, 0.5), 0));
  EXPECT_TRUE(near(q4(1, 2, 3, 4)->conj(), q4(-1, -2, -3, 4), 0));
  // conj negates even a zero, giving -0.0, which near cannot tell from 0.
  EXPECT_TRUE(std::signbit(q4(0, 0, 0, 1)->conj()->x()));
  auto bad = zero->inverse();
  // The squared length is 0, and 0 / 0 is NaN; no exception is thrown.
  EXPECT_TRUE(std::isnan(bad->x()) && std::isnan(bad->w()));
}

TEST(QuatTest, ProductsRotationAndOperators) {
  auto qz = elementary('z', kPi / 2), qx = elementary('x', kPi / 2);
  // Turns about different axes do not commute, so this guards the order of the factors.
  EXPECT_FALSE(near(qz * qx, qx * qz));
  EXPECT_TRUE(near(qz->rotate(v3(1, 0, 0)), v3(0, 1, 0)));
  // rotate does not normalise: a quaternion of length 2 scales the vector by its square, 4.
  EXPECT_TRUE(near(q4(0, 0, 0, 2)->rotate(v3(1, 2, 3)), v3(4, 8, 12), 0));
  auto q = q4(0.2, -0.4, 0.1, 0.9);
  // Division multiplies by the inverse, so it works for a q that is not of unit length; this one
  // has the squared length 1.02.
  EXPECT_TRUE(near(q / q, q4(0, 0, 0, 1)));
  EXPECT_TRUE(near(-q, q4(-0.2, 0.4, -0.1, -0.9), 0));
  EXPECT_TRUE(near(2.0 * q, q * 2.0, 0));
  EXPECT_TRUE(near(q + q - q, q, 1e-15));
  EXPECT_TRUE(near(q / 2.0, q4(0.1, -0.2, 0.05, 0.45), 0));
}

// Rotation by a unit quaternion equals the product with the rotation matrix.
TEST(QuatTest, RotateAgreesWithTheRotationMatrix) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    auto q = Quat::normal(q4(u(random), u(random), u(random), u(random)));
    auto v = v3(u(random), u(random), u(random));
    auto m = Matrix4x4::from_vec3_quat(v3(0, 0, 0), q);
    // The rows of the upper left 3×3 block times v. The position is zero and left out, so the
    // comparison concerns the rotation alone.
    auto expected = v3(m->e00() * v->x() + m->e01() * v->y() + m->e02() * v->z(),
                       m->e10() * v->x() + m->e11() * v->y() + m->e12() * v->z(),
                       m->e20() * v->x() + m->e21() * v->y() + m->e22() * v->z());
    EXPECT_TRUE(near(q->rotate(v), expected, 1e-12));
  }
}

}  // namespace
}  // namespace tavrin::Math::test
