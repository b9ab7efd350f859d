// Vec3, Quat and AffineTransform arithmetic on plain numbers; the natives of
// those classes call these, so both give the same bits. Every expression keeps
// the grouping of the model's definitions: changing one changes results.
#include <cmath>

#include <tavrin/Math/Checks.h>
#include <tavrin/Math/Poses.h>

namespace tavrin::Math::pose {

namespace {
// 2^-26, the square root of the double epsilon: shorter vectors have no direction.
constexpr double kShortVector = 1.4901161193847656e-8;
// 2^-52, the spacing of doubles at 1: shorter axes give no rotation, and b
// counts as pointing along a when their unit dot product is this close to 1.
constexpr double kTiny = 2.220446049250313e-16;
}  // namespace

// Squares overflow long before the length does: for (1e200, 0, 0) the sum is infinite, and hypot
// then gives 1e200. Ordinary vectors keep the plain formula, whose rounding may differ from that
// of hypot.
double length(const Point& v) {
  const double l = std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z);
  // Components so large that their squares overflow still have a length.
  return std::isinf(l) ? std::hypot(v.x, v.y, v.z) : l;
}

// A vector whose length computes to zero comes back unchanged instead of being divided by zero, so
// callers cannot count on a unit result for every input.
Point normal(const Point& v) {
  double l = length(v);
  if (l == 0.0) return v;
  double r = 1.0 / l;
  return {v.x * r, v.y * r, v.z * r};
}

double dot(const Point& a, const Point& b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

// Its length is |a||b| times the sine of the angle between them, hence near zero for parallel and
// opposite vectors alike; fromTo tells these two apart by the dot product.
Point cross(const Point& a, const Point& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Crosses v with the coordinate axis on which v has its smallest component, which keeps the
// product well away from zero. For (0, 0, 1) the x and y components tie, the y axis is taken, and
// the result is (-1, 0, 0). A zero v gives zero.
Point orthogonalUnit(const Point& v) {
  double ax = std::abs(v.x), ay = std::abs(v.y), az = std::abs(v.z);
  Point axis;
  if (ay > ax) {
    axis = az > ax ? Point{1, 0, 0} : Point{0, 0, 1};
  } else {
    axis = az > ay ? Point{0, 1, 0} : Point{0, 0, 1};
  }
  return normal(cross(v, axis));
}

double angleBetween(const Point& a, const Point& b, const Point& n) {
  if (length(a) < kShortVector || length(b) < kShortVector) return 0.0;
  Point an = normal(a);
  Point bn = normal(b);
  double d = dot(an, bn);
  // Rounding can push the dot product of two unit vectors just past 1, where acos would return
  // NaN.
  d = d < -1.0 ? -1.0 : d > 1.0 ? 1.0 : d;
  double angle = std::acos(d);
  // acos gives only 0 to π; the side of n on which the cross product lies supplies the sign. From
  // x to y the angle is +π/2 for n = z and -π/2 for n = -z.
  if (dot(cross(an, bn), n) < 0) angle = -angle;
  return angle;
}

Rotation angleAxis(double angle, const Point& axis) {
  double l = length(axis);
  if (l < kTiny) return {0, 0, 0, 1};
  // Dividing by the length here lets callers pass an axis that is not normalised, as fromTo does
  // with its cross product.
  double k = 1.0 / l;
  double s = std::sin(angle * 0.5), c = std::cos(angle * 0.5);
  return {axis.x * s * k, axis.y * s * k, axis.z * s * k, c};
}

Rotation fromTo(const Point& a, const Point& b) {
  double la = length(a);
  double lb = length(b);
  Point n = cross(a, b);
  double d = dot(a, b);
  // No usable axis comes out of the cross product. Same direction needs no turn; otherwise a half
  // turn about a perpendicular of a is made, whose w is cos(π/2) = 0.
  if (length(n) < kTiny) {
    if (d > 0) return {0, 0, 0, 1};
    Point o = orthogonalUnit(a);
    return {o.x, o.y, o.z, 0};
  }
  double cosine = d / (la * lb);
  if (cosine < -1.0) cosine = -1.0;
  if (cosine > 1.0) cosine = 1.0;
  return angleAxis(std::acos(cosine), n);
}

Rotation conj(const Rotation& q) { return {-q.x, -q.y, -q.z, q.w}; }

// The Hamilton product. In terms of rotate, the result turns by q first and by p second.
Rotation multiply(const Rotation& p, const Rotation& q) {
  return {p.w * q.x + p.x * q.w + p.y * q.z - p.z * q.y, p.w * q.y - p.x * q.z + p.y * q.w + p.z * q.x,
          p.w * q.z + p.x * q.y - p.y * q.x + p.z * q.w, p.w * q.w - p.x * q.x - p.y * q.y - p.z * q.z};
}

// Computes q·p·conj(q) with p as a quaternion of w = 0; t is the first product, and the w of the
// second is not needed. q is not normalised here, so a length other than 1 scales the result by
// its square.
Point rotate(const Rotation& q, const Point& p) {
  double tw = -(q.x * p.x + q.y * p.y + q.z * p.z);
  double tx = q.w * p.x + q.y * p.z - q.z * p.y;
  double ty = q.w * p.y + q.z * p.x - q.x * p.z;
  double tz = q.w * p.z + q.x * p.y - q.y * p.x;
  return {-tw * q.x + tx * q.w - ty * q.z + tz * q.y, -tw * q.y + tx * q.z + ty * q.w - tz * q.x,
          -tw * q.z - tx * q.y + ty * q.x + tz * q.w};
}

void affineElements(const Point& p, const Rotation& q, double (&e)[16]) {
  double x = q.x, y = q.y, z = q.z, w = q.w;
  double len = std::sqrt(((x * x + y * y) + z * z) + w * w);
  // A zero quaternion is left as it is, and the block below then becomes the identity.
  if (len > 0) {
    double k = 1.0 / len;
    x *= k, y *= k, z *= k, w *= k;
  }
  double X = 2 * x, Y = 2 * y, Z = 2 * z;
  const double values[16] = {1 - (Y * y + Z * z), X * y - Z * w, X * z + Y * w, p.x,  //
                             Z * w + X * y, 1 - (Z * z + X * x), Y * z - X * w, p.y,  //
                             X * z - Y * w, Y * z + X * w, 1 - (X * x + Y * y), p.z,  //
                             0, 0, 0, 1};
  for (int i = 0; i < 16; ++i) e[i] = values[i];
}

Rotation affineRotation(const double (&m)[16]) {
  const double e00 = m[0], e01 = m[1], e02 = m[2], e10 = m[4], e11 = m[5], e12 = m[6], e20 = m[8], e21 = m[9],
               e22 = m[10];
  // For a rotation matrix these four are 4w², 4x², 4y² and 4z². They add up to 4, so the largest
  // is at least 1 and the division by l below stays well conditioned.
  double tw = ((e00 + 1) + e11) + e22;
  double tx = ((e00 + 1) - e11) - e22;
  double ty = (e11 + (1 - e00)) - e22;
  double tz = ((1 - e00) - e11) + e22;
  // Strict comparisons: a tie keeps the earlier candidate, a NaN is never taken.
  char choice = 'w';
  double l = tw;
  if (tx > l) choice = 'x', l = tx;
  if (ty > l) choice = 'y', l = ty;
  if (tz > l) choice = 'z', l = tz;
  double x, y, z, w;
  switch (choice) {
    case 'w': x = e21 - e12, y = e02 - e20, z = e10 - e01, w = tw; break;
    case 'x': x = tx, y = e10 + e01, z = e02 + e20, w = e21 - e12; break;
    case 'y': x = e10 + e01, y = ty, z = e21 + e12, w = e02 - e20; break;
    default: x = e20 + e02, y = e21 + e12, z = tz, w = e10 - e01; break;
  }
  double s = std::sqrt(0.25 / l);
  // q and -q are the same rotation; this picks the one whose w is not negative. The identity
  // matrix has tw = 4, s = 0.25 and so w = 1.
  if (w < 0) s = -s;
  return {x * s, y * s, z * s, w * s};
}

// Applies b first, then a. The rotation is read back from the matrix product, so it comes out with
// unit length even if the inputs did not have it.
Pose compose(const Pose& a, const Pose& b) {
  double x[16], y[16], e[16];
  affineElements(a.position, a.rotation, x);
  affineElements(b.position, b.rotation, y);
  detail::multiply<4>(x, y, e);
  return {{e[3], e[7], e[11]}, affineRotation(e)};
}

Pose inverse(const Pose& t) {
  double e[16];
  affineElements(t.position, t.rotation, e);
  // The inverse position is minus the transposed rotation times the position, hence the indices 0,
  // 4, 8 that run down a column. For position (1, 0, 0) and a quarter turn about z it is (0, 1,
  // 0).
  double t0 = e[3], t1 = e[7], t2 = e[11];
  return {{-((e[0] * t0 + e[4] * t1) + e[8] * t2), -((e[1] * t0 + e[5] * t1) + e[9] * t2),
           -((e[2] * t0 + e[6] * t1) + e[10] * t2)},
          conj(t.rotation)};
}

// Turns the z axis onto a, then about a until the x axis points along the part of b perpendicular
// to a. For a = z and b = y, q1 is the identity, theta is π/2, and x ends on y.
Pose fromAxes(const Point& a, const Point& b, const Point& position) {
  Point n = normal(a);
  Rotation q1 = fromTo({0, 0, 1}, n);
  double d = dot(normal(b), n);
  // With b along a there is no perpendicular part to aim at, so the turn about a is left out.
  if (std::abs(d - 1) < kTiny) return {position, q1};
  double s = dot(b, n);
  Point bp = normal({b.x - n.x * s, b.y - n.y * s, b.z - n.z * s});
  Point xr = normal(rotate(q1, {1, 0, 0}));
  double theta = angleBetween(xr, bp, n);
  return {position, multiply(angleAxis(theta, n), q1)};
}

Point transformPoint(const Pose& t, const Point& p) {
  double e[16];
  affineElements(t.position, t.rotation, e);
  return {((e[0] * p.x + e[1] * p.y) + e[2] * p.z) + e[3], ((e[4] * p.x + e[5] * p.y) + e[6] * p.z) + e[7],
          ((e[8] * p.x + e[9] * p.y) + e[10] * p.z) + e[11]};
}

// Leaves out the position, unlike transformPoint: directions and differences of points turn but do
// not move.
Point transformVector(const Pose& t, const Point& v) {
  double e[16];
  affineElements(t.position, t.rotation, e);
  return {(e[0] * v.x + e[1] * v.y) + e[2] * v.z, (e[4] * v.x + e[5] * v.y) + e[6] * v.z,
          (e[8] * v.x + e[9] * v.y) + e[10] * v.z};
}

}  // namespace tavrin::Math::pose
