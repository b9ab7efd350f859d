// The two primitive moves along a degree of freedom: a slide along the main
// axis of the DOF's connector and a turn about its line. Both work in the
// coordinates of the moved frame's parent and write the new pose through
// updateTransform; the frames below follow, being placed relative to it.
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

// The transform from the frame carrying the DOF's connector into the
// coordinates of the moved frame's parent.
Transform lineTransform(const Snap& snap, const SnapDOF& dof) {
  auto carrier = snap.connectorFrame(dof.m_connector, false);
  return carrier->reduceTo(dof.m_frame->m_parent);
}

}  // namespace

void Snap::translateFrame(double distance, const SnapDOFPtr& dof) const {
  auto axis = lineTransform(*this, *dof)->transform_vec3_vector(dof->m_connector->main_axis());
  auto move = Math::AffineTransform::from(axis * distance, Math::Quat::from_xyzw(0, 0, 0, 1));
  dof->m_frame->updateTransform(move * dof->m_frame->m_transform);
}

void Snap::rotateFrame(double angle, const SnapDOFPtr& dof) const {
  auto line = lineTransform(*this, *dof);
  auto axis = line->transform_vec3_vector(dof->m_connector->main_axis());
  auto origin = line->transform_vec3_point(dof->m_connector->position());
  TAVRIN_SNAP_TRACE("rotateFrame", "Rotating {} degrees {}", dof->m_frame->m_transform->getName(), angle);
  auto turn = Math::AffineTransform::from(Math::Vec3::from_xyz(0, 0, 0), Math::Quat::angle_axis(angle, axis));
  auto shift = Math::AffineTransform::from(origin - turn->transform_vec3_vector(origin),
                                           Math::Quat::angle_axis(0, Math::Vec3::from_xyz(1, 0, 0)));
  dof->m_frame->updateTransform((shift * turn) * dof->m_frame->m_transform);
}

}  // namespace tavrin::Physics3D::Snap
