#pragma once

// The arithmetic of Vec3, Quat and AffineTransform on plain numbers. The
// natives of those classes compute through these functions, so native code
// that chains many operations (the snapping solver) can work here without
// making an object per intermediate result and still get the very same bits.

namespace tavrin::Math::pose {

struct Point {
  double x = 0, y = 0, z = 0;
};

struct Rotation {
  double x = 0, y = 0, z = 0, w = 1;
};

// A transform: p ↦ R·p + position, R the rotation matrix of the normalised rotation.
struct Pose {
  Point position;
  Rotation rotation;
};

double length(const Point& v);
// v / |v|; v itself when its length is 0.
Point normal(const Point& v);
double dot(const Point& a, const Point& b);
Point cross(const Point& a, const Point& b);
// A unit vector normal to v.
Point orthogonalUnit(const Point& v);
// The angle from a to b about n, in [-π, π]; 0 when either is shorter than 2^-26.
double angleBetween(const Point& a, const Point& b, const Point& n);

// The rotation by angle about axis; none for an axis shorter than 2^-52.
Rotation angleAxis(double angle, const Point& axis);
// The shortest rotation taking direction a to direction b.
Rotation fromTo(const Point& a, const Point& b);
Rotation conj(const Rotation& q);
Rotation multiply(const Rotation& p, const Rotation& q);
Point rotate(const Rotation& q, const Point& v);

// The 4×4 affine matrix, row by row, of position p and rotation q (normalised first).
void affineElements(const Point& p, const Rotation& q, double (&e)[16]);
// The rotation of an affine matrix given row by row.
Rotation affineRotation(const double (&e)[16]);

// a·b: b first, then a.
Pose compose(const Pose& a, const Pose& b);
Pose inverse(const Pose& t);
// The frame whose z axis is a and whose x axis lies along b's part normal to a.
Pose fromAxes(const Point& a, const Point& b, const Point& position);
Point transformPoint(const Pose& t, const Point& p);
Point transformVector(const Pose& t, const Point& v);

}  // namespace tavrin::Math::pose
