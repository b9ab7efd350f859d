// Natives of Line and AffineTransform. A transform maps p to R·p + position,
// R the rotation matrix of its normalised quaternion; every operation goes
// through that 4×4 affine matrix (tavrin/Math/Poses.h).
#include <cmath>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Checks.h>
#include <tavrin/Math/Line.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/RecyclingAllocator.h>

namespace tavrin::Math {

using detail::deref;

namespace {

// The pose of a transform, refusing one with an unset member.
pose::Pose poseOf(const AffineTransform& t, const char* operation) {
  // The quaternion is passed on with the length it has; affineElements normalises it when the
  // matrix is built.
  return {pose::point(deref(t.position(), operation)), pose::rotation(deref(t.rotation(), operation))};
}

}  // namespace

// The line holds the very objects it is given, so it shares them with the caller; a null end point
// is stored without complaint.
std::shared_ptr<Line> Line::from_points(std::shared_ptr<Vec3> start, std::shared_ptr<Vec3> end) {
  auto line = std::make_shared<Line>();
  line->start_ = std::move(start);
  line->end_ = std::move(end);
  return line;
}

std::shared_ptr<AffineTransform> AffineTransform::create() {
  return from(Vec3::from_xyz(0, 0, 0), Quat::from_xyzw(0, 0, 0, 1));
}

// Null members are replaced by the origin and the identity rotation, so a transform made here has
// both set. Objects that are given are shared, not copied.
std::shared_ptr<AffineTransform> AffineTransform::from(std::shared_ptr<Vec3> position, std::shared_ptr<Quat> rotation) {
  auto t = tavrin::Core::makeRecycled<AffineTransform>();
  t->position_ = position ? std::move(position) : Vec3::from_xyz(0, 0, 0);
  t->rotation_ = rotation ? std::move(rotation) : Quat::from_xyzw(0, 0, 0, 1);
  return t;
}

std::shared_ptr<AffineTransform> AffineTransform::inverse_of(std::shared_ptr<Vec3> position,
                                                             std::shared_ptr<Quat> rotation) {
  // Going through from applies its defaults first: a null position or rotation is inverted as zero
  // or as the identity.
  return from(std::move(position), std::move(rotation))->inverse();
}

// Returns a new transform and leaves this one unchanged.
std::shared_ptr<AffineTransform> AffineTransform::inverse() const {
  return pose::transformOf(pose::inverse(poseOf(*this, "Math::AffineTransform::inverse")));
}

std::shared_ptr<Vec3> AffineTransform::transform_vec3_point(std::shared_ptr<Vec3> point) const {
  // The argument is resolved before the members of this transform, so it is the first to be
  // reported.
  const Vec3& p = deref(point, "Math::AffineTransform::transform_vec3_point");
  return pose::vec3(pose::transformPoint(poseOf(*this, "Math::AffineTransform::transform_vec3_point"), pose::point(p)));
}

// Takes the rotation only: moving a transform changes where its points go but not its vectors.
std::shared_ptr<Vec3> AffineTransform::transform_vec3_vector(std::shared_ptr<Vec3> vector) const {
  const Vec3& v = deref(vector, "Math::AffineTransform::transform_vec3_vector");
  return pose::vec3(
      pose::transformVector(poseOf(*this, "Math::AffineTransform::transform_vec3_vector"), pose::point(v)));
}

// The helper gets an empty position because only its rotation is used. A null position reaches
// from and becomes the origin, while both axes are required.
std::shared_ptr<AffineTransform> AffineTransform::from_axes(std::shared_ptr<Vec3> a, std::shared_ptr<Vec3> b,
                                                            std::shared_ptr<Vec3> position) {
  const Vec3& va = deref(a, "Math::AffineTransform::from_axes");
  const Vec3& vb = deref(b, "Math::AffineTransform::from_axes");
  // The position object itself becomes the transform's.
  return from(std::move(position), pose::quat(pose::fromAxes(pose::point(va), pose::point(vb), {}).rotation));
}

std::shared_ptr<AffineTransform> operator*(const std::shared_ptr<AffineTransform>& a,
                                           const std::shared_ptr<AffineTransform>& b) {
  const char* operation = "Math.AffineTransform * Math.AffineTransform";
  // b acts first. If a moves by (1, 0, 0) and b is a quarter turn about z, a * b takes (1, 0, 0)
  // to (1, 1, 0), but b * a takes it to (0, 2, 0).
  pose::Pose x = poseOf(deref(a, operation), operation);
  pose::Pose y = poseOf(deref(b, operation), operation);
  return pose::transformOf(pose::compose(x, y));
}

}  // namespace tavrin::Math
