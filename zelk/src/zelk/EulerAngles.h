#pragma once

#include <zelk/Math.h>

namespace zelk {

struct EulerConvention {
  /// Only the convention the outputs use is supported.
  enum Convention {
    /// Roll, pitch and yaw about the fixed X, Y and Z axes, in that order
    /// (q = yaw(Z) · pitch(Y) · roll(X) with column vectors).
    FIXED_XYZ = 20,
  };
};

/// Three angles (radians) of a rotation in one Euler convention, stored in the
/// convention's order: for FIXED_XYZ, roll, pitch, yaw.
class EulerAngles {
public:
  /// Throws std::invalid_argument for a convention other than FIXED_XYZ.
  EulerAngles(const Quat& q, int convention);
  EulerAngles(double a, double b, double c, int convention);

  double x() const { return mAngles[0]; }
  double y() const { return mAngles[1]; }
  double z() const { return mAngles[2]; }
  double operator[](std::size_t i) const { return mAngles[i]; }
  int getConvention() const { return mConvention; }
  /// The rotation these angles describe.
  Quat getQuat() const;

private:
  double mAngles[3]{};
  int mConvention;
};

}  // namespace zelk
