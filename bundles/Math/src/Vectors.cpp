// Natives of Vec2 and Vec3: creation, lengths, products and operators.
#include <cmath>

#include <tavrin/Math/Checks.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Vec2.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Math {

using detail::deref;

// Every Vec3 result in this file is made here: the operators call it directly, and normal, cross
// and get_orthogonal_unit_vector reach it through pose::vec3. It writes all three components, so
// the result does not depend on the defaults of the class.
std::shared_ptr<Vec3> Vec3::from_xyz(double x, double y, double z) {
  auto v = tavrin::Core::makeRecycled<Vec3>();
  v->x_ = x;
  v->y_ = y;
  v->z_ = z;
  return v;
}

std::shared_ptr<Vec3> Vec3::X_AXIS() { return from_xyz(1, 0, 0); }
std::shared_ptr<Vec3> Vec3::Y_AXIS() { return from_xyz(0, 1, 0); }
std::shared_ptr<Vec3> Vec3::Z_AXIS() { return from_xyz(0, 0, 1); }

double Vec3::length() const { return pose::length(pose::point(*this)); }

// A vector of length 0 has no direction, so its own components come back, in a new object and
// without an exception.
std::shared_ptr<Vec3> Vec3::normal() const { return pose::vec3(pose::normal(pose::point(*this))); }

double Vec3::dot(std::shared_ptr<Vec3> other) const {
  return pose::dot(pose::point(*this), pose::point(deref(other, "Math::Vec3::dot")));
}

std::shared_ptr<Vec3> Vec3::cross(std::shared_ptr<Vec3> other) const {
  return pose::vec3(pose::cross(pose::point(*this), pose::point(deref(other, "Math::Vec3::cross"))));
}

std::shared_ptr<Vec3> Vec3::get_orthogonal_unit_vector() const {
  return pose::vec3(pose::orthogonalUnit(pose::point(*this)));
}

// All three operands are checked before any arithmetic, so an empty n throws even where a or b is
// so short that the angle would be 0.
double Vec3::angle_between_vectors(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b, std::shared_ptr<Vec3> n) {
  const Vec3& va = deref(a, "Math::Vec3::angle_between_vectors");
  const Vec3& vb = deref(b, "Math::Vec3::angle_between_vectors");
  const Vec3& vn = deref(n, "Math::Vec3::angle_between_vectors");
  return pose::angleBetween(pose::point(va), pose::point(vb), pose::point(vn));
}

// The operators check the left operand first and name the operation as a model spells it; the
// methods use the C++ spelling. The operands are only read, so a and b may be the same object.
std::shared_ptr<Vec3> operator+(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
  const Vec3& l = deref(a, "Math.Vec3 + Math.Vec3");
  const Vec3& r = deref(b, "Math.Vec3 + Math.Vec3");
  return Vec3::from_xyz(l.x() + r.x(), l.y() + r.y(), l.z() + r.z());
}

std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
  const Vec3& l = deref(a, "Math.Vec3 - Math.Vec3");
  const Vec3& r = deref(b, "Math.Vec3 - Math.Vec3");
  return Vec3::from_xyz(l.x() - r.x(), l.y() - r.y(), l.z() - r.z());
}

std::shared_ptr<Vec3> operator*(double s, const std::shared_ptr<Vec3>& v) {
  const Vec3& r = deref(v, "Real * Math.Vec3");
  return Vec3::from_xyz(s * r.x(), s * r.y(), s * r.z());
}

std::shared_ptr<Vec3> operator*(const std::shared_ptr<Vec3>& v, double s) {
  const Vec3& l = deref(v, "Math.Vec3 * Real");
  return Vec3::from_xyz(l.x() * s, l.y() * s, l.z() * s);
}

double operator*(const std::shared_ptr<Vec3>& a, const std::shared_ptr<Vec3>& b) {
  // The result is dropped: the call is here for its check, since a->dot on an empty a would be a
  // null dereference. An empty b is caught inside dot and is therefore reported as
  // Math::Vec3::dot.
  deref(a, "Math.Vec3 * Math.Vec3");
  return a->dot(b);
}

// A zero divisor does not throw: by IEEE rules 1 / 0 gives an infinity and 0 / 0 a NaN, component
// by component.
std::shared_ptr<Vec3> operator/(const std::shared_ptr<Vec3>& v, double s) {
  const Vec3& l = deref(v, "Math.Vec3 / Real");
  return Vec3::from_xyz(l.x() / s, l.y() / s, l.z() / s);
}

// Negation flips the sign bit, so a component 0 becomes -0.0, which 0 - x would not give.
std::shared_ptr<Vec3> operator-(const std::shared_ptr<Vec3>& v) {
  const Vec3& l = deref(v, "-Math.Vec3");
  return Vec3::from_xyz(-l.x(), -l.y(), -l.z());
}

std::shared_ptr<Vec2> Vec2::from_xy(double x, double y) {
  auto v = std::make_shared<Vec2>();
  v->x_ = x;
  v->y_ = y;
  return v;
}

std::shared_ptr<Vec2> Vec2::X_AXIS() { return from_xy(1, 0); }
std::shared_ptr<Vec2> Vec2::Y_AXIS() { return from_xy(0, 1); }

double Vec2::length() const { return std::sqrt(x_ * x_ + y_ * y_); }

std::shared_ptr<Vec2> Vec2::normal() const {
  double l = length();
  // Without this exit, r would be infinite and 0 times r a NaN. The caller still gets a new
  // object, never this one. A NaN length is not equal to 0, so it runs on into the result.
  if (l == 0.0) return from_xy(x_, y_);
  // One division, then two products: (3, 4) has length 5, so r is 0.2 and the result is (0.6, 0.8)
  // up to rounding.
  double r = 1.0 / l;
  return from_xy(x_ * r, y_ * r);
}

double Vec2::dot(std::shared_ptr<Vec2> other) const {
  const Vec2& o = deref(other, "Math::Vec2::dot");
  return x_ * o.x_ + y_ * o.y_;
}

std::shared_ptr<Vec2> operator+(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
  const Vec2& l = deref(a, "Math.Vec2 + Math.Vec2");
  const Vec2& r = deref(b, "Math.Vec2 + Math.Vec2");
  return Vec2::from_xy(l.x() + r.x(), l.y() + r.y());
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
  const Vec2& l = deref(a, "Math.Vec2 - Math.Vec2");
  const Vec2& r = deref(b, "Math.Vec2 - Math.Vec2");
  return Vec2::from_xy(l.x() - r.x(), l.y() - r.y());
}

std::shared_ptr<Vec2> operator*(double s, const std::shared_ptr<Vec2>& v) {
  const Vec2& r = deref(v, "Real * Math.Vec2");
  return Vec2::from_xy(s * r.x(), s * r.y());
}

std::shared_ptr<Vec2> operator*(const std::shared_ptr<Vec2>& v, double s) {
  const Vec2& l = deref(v, "Math.Vec2 * Real");
  return Vec2::from_xy(l.x() * s, l.y() * s);
}

double operator*(const std::shared_ptr<Vec2>& a, const std::shared_ptr<Vec2>& b) {
  // As for Vec3, this checks only a; dot checks b and reports it under its own name.
  deref(a, "Math.Vec2 * Math.Vec2");
  return a->dot(b);
}

std::shared_ptr<Vec2> operator/(const std::shared_ptr<Vec2>& v, double s) {
  const Vec2& l = deref(v, "Math.Vec2 / Real");
  return Vec2::from_xy(l.x() / s, l.y() / s);
}

std::shared_ptr<Vec2> operator-(const std::shared_ptr<Vec2>& v) {
  const Vec2& l = deref(v, "-Math.Vec2");
  return Vec2::from_xy(-l.x(), -l.y());
}

}  // namespace tavrin::Math
