/*
 * Gives the Math tests short makers for vectors and quaternions and a closeness check for both.
 * The check returns an AssertionResult, so it works under EXPECT_TRUE and EXPECT_FALSE alike and
 * prints both values when a test fails.
 */
#pragma once

#include <cmath>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

#include <tavrin/Math/Bundle.h>

namespace tavrin::Math::test {

inline std::shared_ptr<Vec3> v3(double x, double y, double z) { return Vec3::from_xyz(x, y, z); }
inline std::shared_ptr<Quat> q4(double x, double y, double z, double w) { return Quat::from_xyzw(x, y, z, w); }

// Component-wise closeness, with a message that shows both values.
inline ::testing::AssertionResult near(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b,
                                       double tolerance = 1e-12) {
  // The bound is inclusive, so tolerance 0 asks for equal components, with 0 and -0.0 counted as
  // equal. A NaN component fails the comparison, and so do equal infinities, whose difference is
  // NaN.
  if (std::abs(a->x() - b->x()) <= tolerance && std::abs(a->y() - b->y()) <= tolerance &&
      std::abs(a->z() - b->z()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a->x() << ", " << a->y() << ", " << a->z() << ") vs (" << b->x()
                                       << ", " << b->y() << ", " << b->z() << ")";
}

// Compares the numbers, not the rotations: q and -q turn alike but are not near, so a test that
// accepts either sign must choose it first.
inline ::testing::AssertionResult near(const std::shared_ptr<Quat>& a, const std::shared_ptr<Quat>& b,
                                       double tolerance = 1e-12) {
  if (std::abs(a->x() - b->x()) <= tolerance && std::abs(a->y() - b->y()) <= tolerance &&
      std::abs(a->z() - b->z()) <= tolerance && std::abs(a->w() - b->w()) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "(" << a->x() << ", " << a->y() << ", " << a->z() << ", " << a->w()
                                       << ") vs (" << b->x() << ", " << b->y() << ", " << b->z() << ", " << b->w()
                                       << ")";
}

}  // namespace tavrin::Math::test
