// The symmetric inertia tensor of Physics3D.Bodies.Inertia.
#include <stdexcept>

#include <tavrin/Math/Matrix3x3.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/Inertia.h>

namespace tavrin::Physics3D::Bodies {

// The moments of inertia on the diagonal, the products xy, xz and yz mirrored
// about it. The values are taken as given, unchecked for consistency.
std::shared_ptr<Math::Matrix3x3> Inertia::symmetric_tensor(std::shared_ptr<Math::Vec3> diagonal, double xy, double xz,
                                                           double yz) {
  if (!diagonal) throw std::runtime_error("Physics3D::Bodies::Inertia::symmetric_tensor: no diagonal");
  const Math::Vec3& d = *diagonal;
  return Math::Matrix3x3::from_row_major(d.x(), xy, xz, xy, d.y(), yz, xz, yz, d.z());
}

}  // namespace tavrin::Physics3D::Bodies
