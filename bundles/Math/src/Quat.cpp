// Natives of Quat: construction (components, Euler angles, angle and axis,
// pairs of directions), normalisation, conjugation, rotation and operators.
#include <cmath>

#include <tavrin/Math/Checks.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Math {

using detail::deref;

namespace {

// The values are indices into the component array q of fromEuler, so they have to stay 0, 1 and 2.
enum Axis { X = 0, Y = 1, Z = 2 };

// One Euler convention: the axes i, j, k that the angles a, b, c belong to
// (for a repeated first axis, k is the third axis, the one not named), the
// frame (static or rotating axes), and eps, +1 when the axes run in the cyclic
// order x→y→z.
struct Convention {
  // The three must differ, also when an axis is repeated: each selects the one component that its
  // formula writes, and a duplicate would leave another component unset.
  Axis i, j, k;
  bool repeated;
  bool rotating;
  double eps;
};

// The closed forms of the twelve axis orders in both frames. The rotating
// forms use -eps where the static ones use eps, which is the same as
// applying the static order in reverse with the angles swapped.
std::shared_ptr<Quat> fromEuler(double a, double b, double c, const Convention& conv) {
  // A quaternion holds the sine and cosine of half the turn, so all three angles, in radians, are
  // halved first.
  double sa = std::sin(a * 0.5), ca = std::cos(a * 0.5);
  double sb = std::sin(b * 0.5), cb = std::cos(b * 0.5);
  double sc = std::sin(c * 0.5), cc = std::cos(c * 0.5);
  double e = conv.rotating ? -conv.eps : conv.eps;
  double q[3];
  double w;
  // Here a and c turn about the same axis. With b = 0 the formulas reduce to sin((a + c) / 2) on
  // axis i and cos((a + c) / 2) in w, the two turns simply added.
  if (conv.repeated) {
    q[conv.i] = cb * (ca * sc + sa * cc);
    q[conv.j] = sb * (ca * cc + sa * sc);
    q[conv.k] = e * sb * (ca * sc - sa * cc);
    w = cb * (ca * cc - sa * sc);
  } else {
    // With b = c = 0 only sa on axis i and ca in w remain, a plain turn by a. The terms with e
    // come from the order of the turns, which is why their sign flips with the frame and with the
    // direction of the axis cycle.
    q[conv.i] = sa * cb * cc - e * ca * sb * sc;
    q[conv.j] = ca * sb * cc + e * sa * cb * sc;
    q[conv.k] = ca * cb * sc - e * sa * sb * cc;
    w = ca * cb * cc + e * sa * sb * sc;
  }
  // The components are reordered from convention order to x, y, z. No normalisation follows, since
  // the formulas give unit length up to rounding.
  return Quat::from_xyzw(q[X], q[Y], q[Z], w);
}

// A new quaternion of f applied to each component of q, or of both operands'.
template <typename F>
std::shared_ptr<Quat> eachComponent(const std::shared_ptr<Quat>& q, const char* operation, F f) {
  const Quat& p = deref(q, operation);
  return Quat::from_xyzw(f(p.x()), f(p.y()), f(p.z()), f(p.w()));
}

// The operands are combined component by component, with the left one as the first argument of f;
// subtraction depends on that order.
template <typename F>
std::shared_ptr<Quat> pairwise(const std::shared_ptr<Quat>& left, const std::shared_ptr<Quat>& right,
                               const char* operation, F f) {
  const Quat& p = deref(left, operation);
  const Quat& q = deref(right, operation);
  return Quat::from_xyzw(f(p.x(), q.x()), f(p.y(), q.y()), f(p.z(), q.z()), f(p.w(), q.w()));
}

// Names for the two flags of Convention, repeated first and rotating second. Both are plain bools,
// so swapping them in the table below would compile and select other formulas.
constexpr bool kStatic = false, kRotating = true;
constexpr bool kDistinct = false, kRepeated = true;

}  // namespace

// Stores the components as given, without normalising: sums, scaled quaternions and inverses pass
// through here and need their length kept.
std::shared_ptr<Quat> Quat::from_xyzw(double x, double y, double z, double w) {
  auto q = tavrin::Core::makeRecycled<Quat>();
  q->x_ = x;
  q->y_ = y;
  q->z_ = z;
  q->w_ = w;
  return q;
}

// clang-format off
std::shared_ptr<Quat> Quat::from_euler_angles_xyzs(double a, double b, double c) { return fromEuler(a, b, c, {X, Y, Z, kDistinct, kStatic, +1}); }
// In each row a, b and c belong to the axes in the order of the name. For xyx the third
// initialiser is Z, the axis that the name leaves out, while c turns about X again.
std::shared_ptr<Quat> Quat::from_euler_angles_xyxs(double a, double b, double c) { return fromEuler(a, b, c, {X, Y, Z, kRepeated, kStatic, +1}); }
// The sequence x, z, y runs against the cycle x→y→z→x, hence -1; y, z, x and z, x, y run with it
// and have +1.
std::shared_ptr<Quat> Quat::from_euler_angles_xzys(double a, double b, double c) { return fromEuler(a, b, c, {X, Z, Y, kDistinct, kStatic, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_xzxs(double a, double b, double c) { return fromEuler(a, b, c, {X, Z, Y, kRepeated, kStatic, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yzxs(double a, double b, double c) { return fromEuler(a, b, c, {Y, Z, X, kDistinct, kStatic, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yzys(double a, double b, double c) { return fromEuler(a, b, c, {Y, Z, X, kRepeated, kStatic, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yxzs(double a, double b, double c) { return fromEuler(a, b, c, {Y, X, Z, kDistinct, kStatic, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yxys(double a, double b, double c) { return fromEuler(a, b, c, {Y, X, Z, kRepeated, kStatic, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zxys(double a, double b, double c) { return fromEuler(a, b, c, {Z, X, Y, kDistinct, kStatic, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zxzs(double a, double b, double c) { return fromEuler(a, b, c, {Z, X, Y, kRepeated, kStatic, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zyxs(double a, double b, double c) { return fromEuler(a, b, c, {Z, Y, X, kDistinct, kStatic, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zyzs(double a, double b, double c) { return fromEuler(a, b, c, {Z, Y, X, kRepeated, kStatic, -1}); }
// From here on the frame is rotating. A useful check: zyxr(a, b, c) is the same rotation as
// xyzs(c, b, a), the reversed axes about fixed directions with the outer angles exchanged.
std::shared_ptr<Quat> Quat::from_euler_angles_zyxr(double a, double b, double c) { return fromEuler(a, b, c, {Z, Y, X, kDistinct, kRotating, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_xyxr(double a, double b, double c) { return fromEuler(a, b, c, {X, Y, Z, kRepeated, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yzxr(double a, double b, double c) { return fromEuler(a, b, c, {Y, Z, X, kDistinct, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_xzxr(double a, double b, double c) { return fromEuler(a, b, c, {X, Z, Y, kRepeated, kRotating, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_xzyr(double a, double b, double c) { return fromEuler(a, b, c, {X, Z, Y, kDistinct, kRotating, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yzyr(double a, double b, double c) { return fromEuler(a, b, c, {Y, Z, X, kRepeated, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zxyr(double a, double b, double c) { return fromEuler(a, b, c, {Z, X, Y, kDistinct, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yxyr(double a, double b, double c) { return fromEuler(a, b, c, {Y, X, Z, kRepeated, kRotating, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_yxzr(double a, double b, double c) { return fromEuler(a, b, c, {Y, X, Z, kDistinct, kRotating, -1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zxzr(double a, double b, double c) { return fromEuler(a, b, c, {Z, X, Y, kRepeated, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_xyzr(double a, double b, double c) { return fromEuler(a, b, c, {X, Y, Z, kDistinct, kRotating, +1}); }
std::shared_ptr<Quat> Quat::from_euler_angles_zyzr(double a, double b, double c) { return fromEuler(a, b, c, {Z, Y, X, kRepeated, kRotating, -1}); }
// clang-format on

std::shared_ptr<Quat> Quat::from_euler_angles(double a, double b, double c) {
  // The default convention: turns about the fixed x, y and z axes, in that order.
  return from_euler_angles_xyzs(a, b, c);
}

// The angle is in radians and the axis may have any length, as it is normalised on the way. An
// axis too short to have a direction gives the identity.
std::shared_ptr<Quat> Quat::angle_axis(double angle, std::shared_ptr<Vec3> axis) {
  return pose::quat(pose::angleAxis(angle, pose::point(deref(axis, "Math::Quat::angle_axis"))));
}

// Only the directions of a and b matter for the angle, as their lengths are divided out. From (1,
// 0, 0) to (0, 2, 0) is a quarter turn about z.
std::shared_ptr<Quat> Quat::from_to(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b) {
  const Vec3& va = deref(a, "Math::Quat::from_to");
  const Vec3& vb = deref(b, "Math::Quat::from_to");
  return pose::quat(pose::fromTo(pose::point(va), pose::point(vb)));
}

std::shared_ptr<Quat> Quat::normal(std::shared_ptr<Quat> q) {
  const Quat& p = deref(q, "Math::Quat::normal");
  double len = std::sqrt(((p.x_ * p.x_ + p.y_ * p.y_) + p.z_ * p.z_) + p.w_ * p.w_);
  // Written as a negation so that a NaN length is caught along with zero. The argument itself is
  // returned then, not a copy, so the result may share its object with the caller.
  if (!(len > 0)) return q;
  double k = 1.0 / len;
  return from_xyzw(k * p.x_, k * p.y_, k * p.z_, k * p.w_);
}

std::shared_ptr<Quat> Quat::conj() const { return pose::quat(pose::conj(pose::rotation(*this))); }

// Divides by the squared length, which makes it a true inverse for any nonzero length. For (0, 0,
// 0, 2) m is 4 and the result (0, 0, 0, 0.5), and 2 · 0.5 = 1. For unit quaternions it equals
// conj() up to rounding; a zero quaternion divides 0 by 0 and yields NaN.
std::shared_ptr<Quat> Quat::inverse() const {
  double m = ((x_ * x_ + y_ * y_) + z_ * z_) + w_ * w_;
  return conj() / m;
}

// Uses the quaternion as it stands, while a transform normalises its own. (0, 0, 0, 2) therefore
// turns (1, 0, 0) into (4, 0, 0); call normal first where the length may not be 1.
std::shared_ptr<Vec3> Quat::rotate(std::shared_ptr<Vec3> v) const {
  return pose::vec3(pose::rotate(pose::rotation(*this), pose::point(deref(v, "Math::Quat::rotate"))));
}

// The right operand is the rotation applied first. The result is not normalised: its length is the
// product of both lengths.
std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& left, const std::shared_ptr<Quat>& right) {
  const Quat& p = deref(left, "Math.Quat * Math.Quat");
  const Quat& q = deref(right, "Math.Quat * Math.Quat");
  return pose::quat(pose::multiply(pose::rotation(p), pose::rotation(q)));
}

std::shared_ptr<Quat> operator*(const std::shared_ptr<Quat>& q, double s) {
  return eachComponent(q, "Math.Quat * Real", [s](double c) { return c * s; });
}

std::shared_ptr<Quat> operator*(double s, const std::shared_ptr<Quat>& q) {
  return eachComponent(q, "Real * Math.Quat", [s](double c) { return s * c; });
}

// Divides each component instead of multiplying by 1 / s, which could round differently.
std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& q, double s) {
  return eachComponent(q, "Math.Quat / Real", [s](double c) { return c / s; });
}

std::shared_ptr<Quat> operator/(const std::shared_ptr<Quat>& p, const std::shared_ptr<Quat>& q) {
  // Checks p under the name of the division; without it, the product below would be the first to
  // look at p and would name itself in the error.
  deref(p, "Math.Quat / Math.Quat");
  // The inverse stands on the right, so (p / q) * q gives p back, up to rounding; q * (p / q) in
  // general does not.
  return p * deref(q, "Math.Quat / Math.Quat").inverse();
}

// The sum of two unit quaternions seldom has unit length, so normalise it before using it as a
// rotation.
std::shared_ptr<Quat> operator+(const std::shared_ptr<Quat>& left, const std::shared_ptr<Quat>& right) {
  return pairwise(left, right, "Math.Quat + Math.Quat", [](double a, double b) { return a + b; });
}

std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& left, const std::shared_ptr<Quat>& right) {
  return pairwise(left, right, "Math.Quat - Math.Quat", [](double a, double b) { return a - b; });
}

// Flips all four components, unlike conj, which keeps w. The result is the same rotation, not the
// reverse one.
std::shared_ptr<Quat> operator-(const std::shared_ptr<Quat>& q) {
  return eachComponent(q, "-Math.Quat", [](double c) { return -c; });
}

}  // namespace tavrin::Math
