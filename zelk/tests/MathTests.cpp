/*
 * Pins down the conventions of the vector, quaternion, matrix and frame classes with small cases
 * worked out by hand. Points are row vectors on the left of a matrix, and in a product the left
 * operand acts first, for matrices and quaternions alike. The Frame cases build on the same order:
 * a child's local pose is applied before its parent's. Results mostly go through two helpers, one
 * comparing vectors by element and one comparing rotations regardless of quaternion sign.
 */
#include <zelk/EulerAngles.h>
#include <zelk/Frame.h>
#include <zelk/Math.h>

#include <gtest/gtest.h>

#include <numbers>
#include <stdexcept>

namespace {

using zelk::AffineMatrix4x4;
using zelk::Quat;
using zelk::Vec3;

constexpr double pi = std::numbers::pi;

void expectNear(const Vec3& a, const Vec3& b, double tol = 1e-12) {
  EXPECT_NEAR(a[0], b[0], tol);
  EXPECT_NEAR(a[1], b[1], tol);
  EXPECT_NEAR(a[2], b[2], tol);
}

/// Equal as rotations (q and -q are the same rotation).
void expectSameRotation(const Quat& a, const Quat& b, double tol = 1e-12) {
  // A negative dot product means b is nearer to -a, so b is flipped before comparing by element.
  double sign = a.x() * b.x() + a.y() * b.y() + a.z() * b.z() + a.w() * b.w() < 0 ? -1.0 : 1.0;
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(a[i], sign * b[i], tol);
}

TEST(Math, RowVectorConventionAndTranslationElements) {
  AffineMatrix4x4 m(Quat(pi / 2, Vec3::Z_AXIS()), Vec3(4, 5, 6));
  expectNear(Vec3(1, 0, 0) * m, Vec3(4, 6, 6));  // rotate X onto Y, then translate
  EXPECT_EQ(m.ptr()[12], 4);
  EXPECT_EQ(m.ptr()[13], 5);
  EXPECT_EQ(m.ptr()[14], 6);
  EXPECT_NEAR(m(0, 1), 1.0, 1e-15);  // row 0 is the image of X
  expectNear(m.transform3x3(Vec3(1, 0, 0)), Vec3(0, 1, 0));
}

TEST(Math, MultAppliesLeftOperandFirst) {
  AffineMatrix4x4 shift = AffineMatrix4x4::translate(1, 0, 0);
  AffineMatrix4x4 turn = AffineMatrix4x4::rotate(Quat(pi / 2, Vec3::Z_AXIS()));
  // The origin is shifted to (1, 0, 0) and then turned to (0, 1, 0). In the other order the turn
  // leaves the origin alone, so the result is the plain shift.
  expectNear(Vec3() * AffineMatrix4x4::mult(shift, turn), Vec3(0, 1, 0));
  expectNear(Vec3() * AffineMatrix4x4::mult(turn, shift), Vec3(1, 0, 0));
  AffineMatrix4x4 both = AffineMatrix4x4::mult(shift, turn);
  AffineMatrix4x4 identity = AffineMatrix4x4::mult(both, both.inverse());
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(identity(r, c), r == c ? 1.0 : 0.0, 1e-12);
}

TEST(Math, QuaternionProductMatchesMatrixProduct) {
  Quat a(0.3, Vec3(1, 2, 3)), b(-1.1, Vec3(0, 1, -1));
  AffineMatrix4x4 ma = AffineMatrix4x4::rotate(a), mb = AffineMatrix4x4::rotate(b);
  Vec3 p(0.2, -0.7, 1.5);
  expectNear(p * AffineMatrix4x4::mult(ma, mb), (a * b).rotate(p));
  expectNear(p * ma, a.rotate(p));
}

TEST(Math, MatrixToQuaternionRoundTrip) {
  // Half turns have w near 0, where recovering the axis by dividing by w would break down.
  for (const Quat& q : {Quat(), Quat(pi, Vec3::X_AXIS()), Quat(pi, Vec3::Y_AXIS()), Quat(pi, Vec3::Z_AXIS()),
                        Quat(2.5, Vec3(1, 1, 0)), Quat(-0.4, Vec3(0.2, -3, 1))}) {
    zelk::Matrix4x4 m;
    m.setRotate(q);
    Quat back;
    m.get(back);
    expectSameRotation(back, q);
  }
}

TEST(Math, RotateFromToCarriesVectorIncludingOpposite) {
  struct Case {
    // The third pair is opposite: its cross product is zero, so the turning axis can't come from
    // that. The last pair has non-unit vectors, hence the normalizing below.
    Vec3 from, to;
  } cases[] = {{{0, 1, 0}, {0, 0, 1}}, {{0, 1, 0}, {0, 1, 0}}, {{0, 1, 0}, {0, -1, 0}}, {{1, 2, 3}, {-3, 0.5, 2}}};
  for (const auto& c : cases) {
    Quat q;
    q.setRotate(c.from, c.to);
    Vec3 expected = c.to;
    expected.normalize();
    Vec3 from = c.from;
    from.normalize();
    expectNear(q.rotate(from), expected, 1e-12);
  }
}

TEST(Math, EulerAnglesFixedXyzRoundTrip) {
  // The left factor acts first, so this turns about X, then Y, then Z.
  zelk::EulerAngles angles(Quat(0.1, Vec3::X_AXIS()) * Quat(0.2, Vec3::Y_AXIS()) * Quat(0.3, Vec3::Z_AXIS()),
                           zelk::EulerConvention::FIXED_XYZ);
  EXPECT_NEAR(angles.x(), 0.1, 1e-12);
  EXPECT_NEAR(angles.y(), 0.2, 1e-12);
  EXPECT_NEAR(angles.z(), 0.3, 1e-12);
  EXPECT_THROW(zelk::EulerAngles(Quat(), 7), std::invalid_argument);
}

TEST(Math, SymmetricMatrixMirrorsUpperTriangle) {
  // The 9s fill the lower triangle and must be ignored: (1, 0) reads 2 from (0, 1).
  zelk::SPDMatrix3x3 m(zelk::Matrix3x3(1, 2, 3, 9, 4, 5, 9, 9, 6));
  EXPECT_EQ(m(1, 0), 2);
  EXPECT_EQ(m(2, 0), 3);
  EXPECT_EQ(m(2, 1), 5);
}

TEST(Frame, WorldPoseFollowsParentChainAtCallTime) {
  zelk::ref_ptr<zelk::Frame> root = new zelk::Frame();
  zelk::ref_ptr<zelk::Frame> parent = new zelk::Frame();
  zelk::ref_ptr<zelk::Frame> child = new zelk::Frame();
  ASSERT_TRUE(parent->setParent(root));
  ASSERT_TRUE(child->setParent(parent));
  parent->setLocalRotate(Quat(pi / 2, Vec3::Z_AXIS()));
  parent->setLocalTranslate(0, 0, 1);
  child->setLocalTranslate(1, 0, 0);
  // Local (1, 0, 0) is turned by the parent to (0, 1, 0), then lifted by the parent's z of 1.
  expectNear(child->getTranslate(), Vec3(0, 1, 1));
  expectSameRotation(child->getRotate(), Quat(pi / 2, Vec3::Z_AXIS()));
  // Moving an ancestor after the fact moves the child.
  root->setLocalTranslate(10, 0, 0);
  expectNear(child->getTranslate(), Vec3(10, 1, 1));
  expectNear(child->getLocalTranslate(), Vec3(1, 0, 0));
  // setMatrix places the frame in the world through its parents.
  child->setMatrix(AffineMatrix4x4::translate(0, 0, 0));
  expectNear(child->getTranslate(), Vec3(0, 0, 0), 1e-12);
}

TEST(Frame, RefusesParentCycle) {
  zelk::ref_ptr<zelk::Frame> a = new zelk::Frame(), b = new zelk::Frame();
  ASSERT_TRUE(b->setParent(a));
  EXPECT_FALSE(a->setParent(b));
  EXPECT_FALSE(a->setParent(a));
  // The refused calls must leave the parent unset.
  EXPECT_EQ(a->getParent(), nullptr);
  b->setParent(nullptr);  // break the link so both die
}

}  // namespace
