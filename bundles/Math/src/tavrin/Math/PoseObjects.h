#pragma once

// Between the Math objects and their plain numbers (tavrin/Math/Poses.h).

#include <memory>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Checks.h>
#include <tavrin/Math/Poses.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>

namespace tavrin::Math::pose {

inline Point point(const Vec3& v) { return {v.x(), v.y(), v.z()}; }
inline Rotation rotation(const Quat& q) { return {q.x(), q.y(), q.z(), q.w()}; }
inline std::shared_ptr<Vec3> vec3(const Point& p) { return Vec3::from_xyz(p.x, p.y, p.z); }
inline std::shared_ptr<Quat> quat(const Rotation& q) { return Quat::from_xyzw(q.x, q.y, q.z, q.w); }

// The transform's pose. An empty transform or member is refused with the
// operation's name, as the natives refuse them.
inline Pose poseOf(const std::shared_ptr<AffineTransform>& t, const char* operation) {
  const AffineTransform& transform = detail::deref(t, operation);
  return {point(detail::deref(transform.position(), operation)),
          rotation(detail::deref(transform.rotation(), operation))};
}

// A new transform object holding the pose.
inline std::shared_ptr<AffineTransform> transformOf(const Pose& p) {
  return AffineTransform::from(vec3(p.position), quat(p.rotation));
}

}  // namespace tavrin::Math::pose
