// Range and alignment checks. Each is pure: it answers whether a proposed
// move keeps the ranges of the mates involved, or whether two axes line up.
// A test is written as a rejection, so a NaN operand passes the test it meets.
#include <cmath>
#include <limits>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>

#include "Snap/RangeStart.h"
#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

constexpr double kPi = 3.141592653589793;
constexpr double kTwoPi = 6.283185307179586;
constexpr double kSameDirection = 0.9999;
constexpr double kCoincident = 1e-4;
constexpr double kParallel = 0.9999999;
// Beyond this magnitude an angle is first reduced in one step: adding 2π one
// turn at a time would crawl, and from about 1e17 no longer change it.
constexpr double kFoldInOneStep = 1e6;

}  // namespace

double transform_to_unit_circle(double angle) {
  if (!std::isfinite(angle)) return std::numeric_limits<double>::quiet_NaN();
  if (std::abs(angle) > kFoldInOneStep) angle = std::remainder(angle, kTwoPi);
  while (angle < -kPi) angle += kTwoPi;
  while (angle > kPi) angle -= kTwoPi;
  return angle;
}

bool Snap::insideLinearRange(const Interactions::LinearRange* range, double distance) {
  if (!range) return false;
  if (distance < range->start() - kRangeSlack) return false;
  return !(distance > range->end() + kRangeSlack);
}

bool Snap::insideRotationalRange(const Interactions::RotationalRange* range, double angle) {
  if (!range) return false;
  double middle = (range->start() + range->end()) * 0.5;
  double half = range->end() - middle;
  double centre = transform_to_unit_circle(middle);
  double gap = std::abs(angle - centre);
  if (!std::isfinite(gap)) gap = std::numeric_limits<double>::quiet_NaN();
  else if (gap > kFoldInOneStep) gap = std::abs(std::remainder(gap, kTwoPi));
  while (gap > kPi) gap = std::abs(gap - kTwoPi);
  return !(gap > half + kRangeSlack);
}

bool Snap::validateRotationalRange(const Interactions::RotationalRange* range, const Vec& from, const Vec& to,
                                   const Vec& axis, double offset) {
  double a = Math::Vec3::angle_between_vectors(from, to, axis);
  return insideRotationalRange(range, transform_to_unit_circle(a + offset));
}

bool Snap::sameLine(const Vec& first, const Vec& second) {
  return !(first->normal() * second->normal() < kSameDirection);
}

bool Snap::sameLineAndOrigin(const Vec& firstAxis, const Vec& firstOrigin, const Vec& secondAxis,
                             const Vec& secondOrigin) {
  if (!sameLine(firstAxis, secondAxis)) return false;
  auto offset = secondOrigin - firstOrigin;
  if (offset->length() < kCoincident) return true;
  return !(firstAxis->normal() * offset->normal() < kSameDirection);
}

bool Snap::validateRotateToTranslational(double angle1, double angle2, const Vec& lever1, const Vec& lever2,
                                         const Vec& pivot1, const Vec& pivot2, const Vec& axis1, const Vec& axis2,
                                         const SnapMatePtr& mate) const {
  auto r1 = Math::Quat::angle_axis(angle1, axis1)->rotate(lever1);
  auto r2 = Math::Quat::angle_axis(angle2, axis2)->rotate(lever2);
  auto p1 = pivot1 + r1;
  auto p2 = pivot2 + r2;
  auto d = p2 - p1;
  auto e = (pivot2 - pivot1)->normal();
  if (std::abs(e * d->normal()) < kParallel) return false;
  double t = d * e;
  for (const auto* range : mate->m_linearRanges) {
    if (!insideLinearRange(range, t)) return false;
  }
  return true;
}

bool Snap::poseInCommonAncestor(const SnapMate& mate, MatePose& pose) const {
  if (!mate.m_first || !mate.m_second) return false;
  auto f1 = connectorFrame(mate.m_first, false);
  auto f2 = connectorFrame(mate.m_second, false);
  auto ancestor = findCommonAncestor(f1, f2);
  pose.first = f1->reduceTo(ancestor);
  pose.second = f2->reduceTo(ancestor);
  return true;
}

bool Snap::validateLinearRange(const Interactions::LinearRange* range, const SnapMatePtr& mate, double offset) const {
  MatePose pose;
  if (!poseInCommonAncestor(*mate, pose)) return false;
  const auto& c1 = mate->m_first;
  auto d = pose.second->transform_vec3_point(mate->m_second->position()) -
           pose.first->transform_vec3_point(c1->position());
  // Where the slide stands now, in lengths along its axis (a main axis need
  // not be of unit length), as the joint reads it: the placement may have
  // left it anywhere along its rail, at an initial position or at the start
  // of a range that excludes 0. The offset is the slide still to be made.
  auto a = pose.first->transform_vec3_vector(c1->main_axis())->normal();
  return insideLinearRange(range, d * a + offset);
}

bool Snap::validateRotationalRangesForDof(const SnapDOFPtr& dof, double angle) const {
  if (dof->m_rotationalRanges.empty()) return true;
  MatePose pose;
  if (!poseInCommonAncestor(*dof->m_mate, pose)) return false;
  const auto& c1 = dof->m_mate->m_first;
  auto n1 = pose.first->transform_vec3_vector(c1->normal());
  auto n2 = pose.second->transform_vec3_vector(dof->m_mate->m_second->normal());
  auto a = pose.first->transform_vec3_vector(c1->main_axis());
  // Turning the first connector's side changes the mate's angle by the negative.
  double offset = dof->m_connector == c1 ? -angle : angle;
  for (const auto* range : dof->m_rotationalRanges) {
    if (!validateRotationalRange(range, n1, n2, a, offset)) return false;
  }
  return true;
}

bool Snap::validateAngles(double angle1, double angle2, const Transform& transform1, const Transform& transform2,
                          const SnapMatePtr& mate, const SnapDOFPtr& dof1, const SnapDOFPtr& dof2,
                          const Connector& connector1, const Connector& connector2) const {
  if (!mate->m_rotationalRanges.empty()) {
    auto a = transform1->transform_vec3_vector(dof1->m_connector->main_axis());
    auto n1 = transform1->transform_vec3_vector(connector1->normal());
    auto n2 = transform2->transform_vec3_vector(connector2->normal());
    for (const auto* range : mate->m_rotationalRanges) {
      if (!validateRotationalRange(range, n1, n2, a, angle2 - angle1)) return false;
    }
  }
  if (!validateRotationalRangesForDof(dof1, angle1)) return false;
  return validateRotationalRangesForDof(dof2, angle2);
}

bool Snap::validateAngleAndDistance(double angle, double distance, const Transform& transform1,
                                    const Transform& transform2, const SnapMatePtr& mate,
                                    const SnapDOFPtr& rotationalDof, const SnapDOFPtr& translationalDof,
                                    const Connector& connector1, const Connector& connector2) const {
  if (!translationalDof->m_linearRanges.empty()) {
    bool second = translationalDof->m_connector == translationalDof->m_mate->m_second;
    double signedDistance = second ? distance : -distance;
    auto owner = translationalDof->m_mate->shared_from_this();
    for (const auto* range : translationalDof->m_linearRanges) {
      if (!validateLinearRange(range, owner, signedDistance)) return false;
    }
  }
  if (!mate->m_rotationalRanges.empty()) {
    auto n1 = transform1->transform_vec3_vector(connector1->normal());
    auto n2 = transform2->transform_vec3_vector(connector2->normal());
    auto a = transform2->transform_vec3_vector(connector2->main_axis());
    for (const auto* range : mate->m_rotationalRanges) {
      if (!validateRotationalRange(range, n1, n2, a, angle)) return false;
    }
  }
  if (!rotationalDof->m_rotationalRanges.empty()) return validateRotationalRangesForDof(rotationalDof, angle);
  return true;
}

}  // namespace tavrin::Physics3D::Snap
