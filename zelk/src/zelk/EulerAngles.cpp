/*
 * Converts between a quaternion and roll, pitch and yaw about the fixed axes. Both constructors
 * pass the convention through checkedConvention, so an unsupported one throws before an object
 * exists.
 */
#include <zelk/EulerAngles.h>

#include <stdexcept>
#include <string>

namespace zelk {
namespace {

int checkedConvention(int convention) {
  if (convention != EulerConvention::FIXED_XYZ)
    throw std::invalid_argument("zelk::EulerAngles: unsupported convention " + std::to_string(convention));
  return convention;
}

}  // namespace

EulerAngles::EulerAngles(const Quat& q, int convention) : mConvention(checkedConvention(convention)) {
  double x = q.x(), y = q.y(), z = q.z(), w = q.w();
  mAngles[0] = std::atan2(2 * (w * x + y * z), 1 - 2 * (x * x + y * y));
  // Rounding can push this sine just past ±1, where asin gives NaN.
  mAngles[1] = std::asin(std::clamp(2 * (w * y - z * x), -1.0, 1.0));
  mAngles[2] = std::atan2(2 * (w * z + x * y), 1 - 2 * (y * y + z * z));
}

EulerAngles::EulerAngles(double a, double b, double c, int convention)
    : mAngles{a, b, c}, mConvention(checkedConvention(convention)) {}

Quat EulerAngles::getQuat() const {
  // Quat's product applies its left factor first: roll, then pitch, then yaw.
  return Quat(mAngles[0], Vec3::X_AXIS()) * Quat(mAngles[1], Vec3::Y_AXIS()) * Quat(mAngles[2], Vec3::Z_AXIS());
}

}  // namespace zelk
