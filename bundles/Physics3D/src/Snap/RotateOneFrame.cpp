// Closing a mate by turning the one free rotational DOF left to it: the
// connector riding on the DOF's frame is turned about the DOF's line onto the
// circle through the other connector. Everything is checked before the turn,
// so a false answer leaves every frame where it was.
#include <cmath>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/Mate.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

constexpr double kSameDirection = 0.9999999;
constexpr double kRadiusTolerance = 1e-7;
constexpr double kShortestRadius = 1e-7;

// The point projected on the plane through the origin normal to the unit axis.
Vec across(const Vec& point, const Vec& axis) { return point - axis * (axis * point); }

}  // namespace

bool Snap::rotateOneFrame(const SnapDOFPtr& dof, const SnapMatePtr& mate) {
  const auto& c1 = mate->m_first;
  const auto& c2 = mate->m_second;
  if (!c1 || !c2) return false;
  const auto& name = mate->m_mate->getName();
  auto f1 = connectorFrame(c1, false);
  auto f2 = connectorFrame(c2, false);
  auto turning = dof->m_frame->shared_from_this();
  auto a1 = findCommonAncestor(f1, turning);
  auto a2 = findCommonAncestor(f2, turning);
  auto ancestor = findCommonAncestor(a1, a2);
  if (!ancestor) {
    TAVRIN_SNAP_TRACE("rotateOneFrame", "SNAP failed to rotated frames for mate: {}", name);
    TAVRIN_SNAP_TRACE("rotateOneFrame", "{}, {} and {} does not have a common ancestor", c1->getName(), c2->getName(),
                      dof->m_connector->getName());
    return false;
  }
  // The connector whose frame meets the turning frame no deeper stays put.
  bool firstStays = ancestor == a1;
  const auto& still = firstStays ? c1 : c2;
  const auto& moving = firstStays ? c2 : c1;
  auto toStill = (firstStays ? f1 : f2)->reduceTo(ancestor);
  auto toMoving = (firstStays ? f2 : f1)->reduceTo(ancestor);

  const auto& line = dof->m_connector;
  auto toLine = connectorFrame(line, false)->reduceTo(ancestor);
  auto origin = toLine->transform_vec3_point(line->position());
  auto axis = toLine->transform_vec3_vector(line->main_axis())->normal();

  // A mate that holds its connectors' main axes together closes only where
  // they already point the same way, since the turn keeps their angle; a ball
  // joins the two points alone, whatever their axes.
  if (mate->m_holdsAxis) {
    auto stillAxis = toStill->transform_vec3_vector(still->main_axis())->normal();
    auto movingAxis = toMoving->transform_vec3_vector(moving->main_axis())->normal();
    if (stillAxis * movingAxis < kSameDirection) {
      TAVRIN_SNAP_TRACE("rotateOneFrame", "SNAP failed to rotated frames for mate: {}", name);
      TAVRIN_SNAP_TRACE("rotateOneFrame", "Rotation axes of the mate connectors does not point in the same direction");
      return false;
    }
  }

  auto centre = across(origin, axis);
  auto u = across(toStill->transform_vec3_point(still->position()), axis) - centre;
  auto v = across(toMoving->transform_vec3_point(moving->position()), axis) - centre;
  if (std::abs(v->length() - u->length()) > kRadiusTolerance) {
    TAVRIN_SNAP_TRACE("rotateOneFrame",
                      "Rotational dof can't satisfy mate: {} since the rotated position would not align.", name);
    return false;
  }
  if (u->length() < kShortestRadius) {
    TAVRIN_SNAP_TRACE("rotateOneFrame", "Rotational dof can't satisfy mate: {}. Can't rotate a zero length vector.",
                      name);
    return false;
  }

  double angle = Math::Vec3::angle_between_vectors(v, u, axis);
  // A non-finite angle (from non-finite model values) fails like a range.
  if (!std::isfinite(angle)) return false;
  if (!mate->m_rotationalRanges.empty()) {
    auto stillNormal = toStill->transform_vec3_vector(still->normal());
    auto movingNormal = toMoving->transform_vec3_vector(moving->normal());
    for (const auto* range : mate->m_rotationalRanges) {
      if (!validateRotationalRange(range, stillNormal, movingNormal, axis, angle)) return false;
    }
  }
  if (!validateRotationalRangesForDof(dof, angle)) return false;

  rotateFrame(angle, dof);
  return true;
}

}  // namespace tavrin::Physics3D::Snap
