// Natives of Line and AffineTransform. A transform maps p to R·p + position,
// R the rotation matrix of its normalised quaternion; every operation goes
// through that 4×4 affine matrix.
#include <cmath>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Checks.h>
#include <tavrin/Math/Line.h>
#include <tavrin/Math/Matrix4x4.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>

namespace tavrin::Math {

using detail::deref;

namespace {

// 2^-52: b counts as pointing along a when their unit dot product is this close to 1.
constexpr double kParallel = 2.220446049250313e-16;

// The affine matrix of a transform, refusing one with an unset member.
void affineElements(const AffineTransform& t, const char* operation, double (&e)[16]) {
  Matrix4x4::affineElements(deref(t.position(), operation), deref(t.rotation(), operation), e);
}

}  // namespace

std::shared_ptr<Line> Line::from_points(std::shared_ptr<Vec3> start, std::shared_ptr<Vec3> end) {
  auto line = std::make_shared<Line>();
  line->start_ = std::move(start);
  line->end_ = std::move(end);
  return line;
}

std::shared_ptr<AffineTransform> AffineTransform::create() {
  return from(Vec3::from_xyz(0, 0, 0), Quat::from_xyzw(0, 0, 0, 1));
}

std::shared_ptr<AffineTransform> AffineTransform::from(std::shared_ptr<Vec3> position, std::shared_ptr<Quat> rotation) {
  auto t = std::make_shared<AffineTransform>();
  t->position_ = position ? std::move(position) : Vec3::from_xyz(0, 0, 0);
  t->rotation_ = rotation ? std::move(rotation) : Quat::from_xyzw(0, 0, 0, 1);
  return t;
}

std::shared_ptr<AffineTransform> AffineTransform::inverse_of(std::shared_ptr<Vec3> position,
                                                             std::shared_ptr<Quat> rotation) {
  return from(std::move(position), std::move(rotation))->inverse();
}

std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
  double e[16];
  affineElements(*this, "Math::AffineTransform::inverse", e);
  auto rotation = rotation_->conj();
  double t0 = e[3], t1 = e[7], t2 = e[11];
  auto position = Vec3::from_xyz(-((e[0] * t0 + e[4] * t1) + e[8] * t2), -((e[1] * t0 + e[5] * t1) + e[9] * t2),
                                 -((e[2] * t0 + e[6] * t1) + e[10] * t2));
  return from(std::move(position), std::move(rotation));
}

std::shared_ptr<Vec3> AffineTransform::transform_vec3_point(std::shared_ptr<Vec3> point) const {
  const Vec3& p = deref(point, "Math::AffineTransform::transform_vec3_point");
  double e[16];
  affineElements(*this, "Math::AffineTransform::transform_vec3_point", e);
  return Vec3::from_xyz(((e[0] * p.x() + e[1] * p.y()) + e[2] * p.z()) + e[3],
                        ((e[4] * p.x() + e[5] * p.y()) + e[6] * p.z()) + e[7],
                        ((e[8] * p.x() + e[9] * p.y()) + e[10] * p.z()) + e[11]);
}

std::shared_ptr<Vec3> AffineTransform::transform_vec3_vector(std::shared_ptr<Vec3> vector) const {
  const Vec3& v = deref(vector, "Math::AffineTransform::transform_vec3_vector");
  double e[16];
  affineElements(*this, "Math::AffineTransform::transform_vec3_vector", e);
  return Vec3::from_xyz((e[0] * v.x() + e[1] * v.y()) + e[2] * v.z(), (e[4] * v.x() + e[5] * v.y()) + e[6] * v.z(),
                        (e[8] * v.x() + e[9] * v.y()) + e[10] * v.z());
}

std::shared_ptr<AffineTransform> AffineTransform::from_axes(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b,
                                                            std::shared_ptr<Vec3> position) {
  const Vec3& va = deref(a, "Math::AffineTransform::from_axes");
  const Vec3& vb = deref(b, "Math::AffineTransform::from_axes");
  auto n = va.normal();
  auto q1 = Quat::from_to(Vec3::Z_AXIS(), n);
  double d = vb.normal()->dot(n);
  if (std::abs(d - 1) < kParallel) return from(std::move(position), std::move(q1));
  double s = vb.dot(n);
  auto bp = (b - n * s)->normal();
  auto xr = q1->rotate(Vec3::X_AXIS())->normal();
  double theta = Vec3::angle_between_vectors(xr, bp, n);
  auto q2 = Quat::angle_axis(theta, n);
  return from(std::move(position), q2 * q1);
}

std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b) {
  const char* operation = "Math.AffineTransform * Math.AffineTransform";
  double x[16], y[16], e[16];
  affineElements(deref(a, operation), operation, x);
  affineElements(deref(b, operation), operation, y);
  detail::multiply<4>(x, y, e);
  return AffineTransform::from(Vec3::from_xyz(e[3], e[7], e[11]), Matrix4x4::affineRotation(e));
}

}  // namespace tavrin::Math
