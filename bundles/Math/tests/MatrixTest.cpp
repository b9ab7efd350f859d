/*
 * Checks Matrix3x3 and Matrix4x4: construction, arithmetic, and the way from a position and
 * rotation to an affine matrix and back. Most tests flatten a matrix row by row into a vector
 * through elements and compare whole matrices exactly. The rotation tests go through quaternions
 * and allow for rounding where sines or roots are involved.
 */
#include <cmath>
#include <random>

#include "MathTestSupport.h"

namespace tavrin::Math::test {
namespace {

// A vector, unlike a plain array, can be compared and printed by EXPECT_EQ.
std::vector<double> elements(const Matrix3x3& m) {
  double e[9];
  m.elements(e);
  return {e, e + 9};
}

std::vector<double> elements(const Matrix4x4& m) {
  double e[16];
  m.elements(e);
  return {e, e + 16};
}

TEST(MatrixTest, ConstructionFromListsAndDiagonal) {
  auto rows = Matrix3x3::from_rows({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  EXPECT_EQ(elements(*rows), elements(*Matrix3x3::from_row_major(1, 2, 3, 4, 5, 6, 7, 8, 9)));
  auto columns = Matrix3x3::from_columns({1, 2, 3}, {4, 5, 6}, {7, 8, 9});
  // The first index is the row: e01 is row 0 of the second column, 4, and e10 is row 1 of the
  // first column, 2.
  EXPECT_EQ(columns->e01(), 4);
  EXPECT_EQ(columns->e10(), 2);
  // Elements beyond the third are ignored, whereas a list that is too short throws.
  EXPECT_EQ(elements(*Matrix3x3::from_rows({1, 2, 3, 99}, {4, 5, 6}, {7, 8, 9})), elements(*rows));
  EXPECT_TRUE(near(Matrix3x3::diag(1, 2, 3) * v3(1, 1, 1), v3(1, 2, 3), 0));
  auto m4 = Matrix4x4::from_columns({1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16});
  EXPECT_EQ(elements(*m4->transpose()), elements(*Matrix4x4::from_rows({1, 2, 3, 4}, {5, 6, 7, 8},
                                                                         {9, 10, 11, 12}, {13, 14, 15, 16})));
  EXPECT_EQ(elements(*m4->copy()), elements(*m4));
  // Compares the pointers: a copy has equal elements but is another object.
  EXPECT_NE(m4->copy(), m4);
}

TEST(MatrixTest, ShortListsAreRefused) {
  EXPECT_THROW(Matrix3x3::from_rows({1, 2}, {4, 5, 6}, {7, 8, 9}), std::runtime_error);
  EXPECT_THROW(Matrix4x4::from_columns({1, 2, 3, 4}, {}, {1, 2, 3, 4}, {1, 2, 3, 4}), std::runtime_error);
}

TEST(MatrixTest, ProductsSumsAndDifferences) {
  // A single 1 in each factor makes the order visible: a3 has it at e01 and b3 at e10, so a3 * b3
  // has its 1 at e00 and b3 * a3 at e11.
  auto a3 = Matrix3x3::from_row_major(0, 1, 0, 0, 0, 0, 0, 0, 0);
  auto b3 = Matrix3x3::from_row_major(0, 0, 0, 1, 0, 0, 0, 0, 0);
  EXPECT_EQ(elements(*(a3 * b3)), (std::vector<double>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(elements(*(b3 * a3)), (std::vector<double>{0, 0, 0, 0, 1, 0, 0, 0, 0}));
  EXPECT_EQ(elements(*(a3 + b3)), (std::vector<double>{0, 1, 0, 1, 0, 0, 0, 0, 0}));
  EXPECT_EQ(elements(*(a3 - b3)), (std::vector<double>{0, 1, 0, -1, 0, 0, 0, 0, 0}));
  std::vector<double> zero(16, 0.0), a(16, 0.0), b(16, 0.0);
  a[1] = 1;  // e01
  b[4] = 1;  // e10
  // fromElements takes a reference to an array of exactly sixteen doubles, so the vector's storage
  // is viewed as one; both vectors are made with that size.
  auto a4 = Matrix4x4::fromElements(*reinterpret_cast<const double(*)[16]>(a.data()));
  auto b4 = Matrix4x4::fromElements(*reinterpret_cast<const double(*)[16]>(b.data()));
  auto ab = elements(*(a4 * b4)), ba = elements(*(b4 * a4));
  EXPECT_EQ(ab[0], 1);
  // Index 5 is row 1, column 1 (1·4 + 1), the 4×4 counterpart of e11 above.
  EXPECT_EQ(ba[5], 1);
  EXPECT_EQ(std::count(ab.begin(), ab.end(), 0.0), 15);
  EXPECT_EQ(elements(*(a4 - a4)), zero);
  EXPECT_EQ(elements(*(a4 + b4))[4], 1);
}

TEST(MatrixTest, AffineFormOfATransform) {
  auto p = v3(1, 2, 3);
  // A zero quaternion cannot be normalised and counts as no rotation. The position fills the last
  // column, indices 3, 7 and 11.
  auto identity = Matrix4x4::from_vec3_quat(p, q4(0, 0, 0, 0));
  EXPECT_EQ(elements(*identity), (std::vector<double>{1, 0, 0, 1, 0, 1, 0, 2, 0, 0, 1, 3, 0, 0, 0, 1}));
  // The quaternion is normalised first, so its length leaves no scale in the matrix.
  EXPECT_EQ(elements(*Matrix4x4::from_vec3_quat(p, q4(0, 0, 0, 2))),
            elements(*Matrix4x4::from_vec3_quat(p, q4(0, 0, 0, 1))));
  auto m = Matrix4x4::from_vec3_quat(p, Quat::from_euler_angles(0.3, 0.2, -1));
  EXPECT_EQ(m->e30(), 0);
  EXPECT_EQ(m->e33(), 1);
  EXPECT_TRUE(near(m->get_affine_translation(), p, 0));
  // Transposing moves the position from the last column to the bottom row, so e31 is its y.
  EXPECT_EQ(m->transpose()->e31(), 2);
}

TEST(MatrixTest, AffineRotationExtraction) {
  auto block = [](double a, double b, double c) { return Matrix4x4::from_rows({a, 0, 0, 0}, {0, b, 0, 0},
                                                                              {0, 0, c, 0}, {0, 0, 0, 1}); };
  EXPECT_TRUE(near(block(1, 1, 1)->get_affine_rotation(), q4(0, 0, 0, 1), 0));
  // Keeping x and reversing y and z is a half turn about x, for which w is 0; these are the cases
  // where w cannot serve as a divisor.
  EXPECT_TRUE(near(block(1, -1, -1)->get_affine_rotation(), q4(1, 0, 0, 0), 0));
  EXPECT_TRUE(near(block(-1, -1, 1)->get_affine_rotation(), q4(0, 0, 1, 0), 0));
  // A zero block is no rotation, and the result is not of unit length either: w is 0.5.
  EXPECT_TRUE(near(block(0, 0, 0)->get_affine_rotation(), q4(0, 0, 0, 0.5), 0));
  // The sign is lost in the matrix, since q and -q give the same one; the rotation comes back with
  // the w that is not negative.
  EXPECT_TRUE(near(Matrix4x4::from_vec3_quat(v3(1, 2, 3), q4(0, 0, 0, -1))->get_affine_rotation(), q4(0, 0, 0, 1)));
  // The seed is fixed, so each run tries the same 200 quaternions.
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> u(-1, 1);
  for (int trial = 0; trial < 200; ++trial) {
    auto q = Quat::normal(q4(u(random), u(random), u(random), u(random)));
    auto back = Matrix4x4::from_vec3_quat(v3(0, 0, 0), q)->get_affine_rotation();
    // The expected sign follows from that choice: a q with negative w must return as -q.
    EXPECT_TRUE(near(back, q->w() >= 0 ? q : -q, 1e-12));
  }
}

}  // namespace
}  // namespace tavrin::Math::test
