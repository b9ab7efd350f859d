// Placing a free frame so that a mate's two connectors coincide, applying the
// mate's initial values or the offsets its ranges demand, and holding the
// topmost free frame of a connector's chain.
#include <algorithm>
#include <cmath>
#include <optional>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/RangeStart.h"
#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

// The mate's initial angle and position, and whether the model gave them.
struct InitialValues {
  double angle = 0;
  double position = 0;
  bool angleGiven = false;
  bool positionGiven = false;
};

// The mate seen as each kind that has initial values (null where it is not one).
InitialValues initialValues(const Interactions::Hinge* hinge, const Interactions::Prismatic* prismatic,
                            const Interactions::Cylindrical* cylindrical) {
  InitialValues values;
  if (hinge) {
    values.angle = hinge->initial_angle();
    values.angleGiven = !hinge->isDefault("initial_angle");
  }
  if (prismatic) {
    values.position = prismatic->initial_position();
    values.positionGiven = !prismatic->isDefault("initial_position");
  }
  if (cylindrical) {
    values.angle = cylindrical->initial_angle();
    values.angleGiven = !cylindrical->isDefault("initial_angle");
    values.position = cylindrical->initial_position();
    values.positionGiven = !cylindrical->isDefault("initial_position");
  }
  return values;
}

bool firstChargeIs(const Physics::Interactions::Interaction& interaction, const Connector& connector) {
  auto charges = interaction.charges();
  return !charges.empty() && static_cast<const Core::Object*>(charges.front().get()) ==
                                 static_cast<const Core::Object*>(connector.get());
}

// The amount the mate's ranges on one DOF demand together: the value nearest
// 0 inside all of them, negated when they count from `from` (each range on the
// mate has its charges, in its order).
template <typename Ranges>
double rangesStart(const Ranges& ranges, const Connector& from) {
  if (ranges.empty()) return 0;
  RangesStart start;
  for (const auto* range : ranges) start.add(range->start(), range->end());
  const std::optional<double> value = start.value();
  if (!value) return 0;
  return firstChargeIs(**ranges.begin(), from) ? -*value : *value;
}

}  // namespace

std::optional<double> rangeStart(double start, double end) {
  // The limits as the model gives them: a rotational limit beyond ±π is a
  // joint turned that far, not the same place on the circle as its fold.
  if (std::isnan(start) || std::isnan(end)) return std::nullopt;
  const double low = std::min(start, end), high = std::max(start, end);
  if (low <= 0 && high >= 0) return std::nullopt;
  return low > 0 ? low : high;
}

void RangesStart::add(double start, double end) {
  if (std::isnan(start) || std::isnan(end)) return;
  low_ = std::max(low_, std::min(start, end));
  high_ = std::min(high_, std::max(start, end));
  if (!first_) first_ = rangeStart(start, end);
}

std::optional<double> RangesStart::value() const {
  if (leavesNoValue()) return first_;
  if (low_ <= 0 && high_ >= 0) return std::nullopt;
  return low_ > 0 ? low_ : high_;
}

Pose Snap::connectorLocalPose(const Connector& connector) {
  // As AffineTransform.from_axes(main_axis, normal, position) computes it.
  const char* operation = "Math::AffineTransform::from_axes";
  auto axis = Math::pose::point(Math::detail::deref(connector->main_axis(), operation));
  auto normal = Math::pose::point(Math::detail::deref(connector->normal(), operation));
  auto position = connector->position();
  return Math::pose::fromAxes(axis, normal, position ? Math::pose::point(*position) : Math::pose::Point{});
}

Snap::SnapFramePtr Snap::findCommonAncestorChildFrame(const Connector& first, const Connector& second) const {
  auto f1 = connectorFrame(first, false);
  auto ancestor = findCommonAncestor(f1, connectorFrame(second, false));
  auto result = f1;
  while (result->m_parent && result->m_parent != ancestor) result = result->m_parent;
  return result;
}

void Snap::hold(SnapFrame* frame, SnapConstraintType type) {
  m_constraints.emplace(frame, std::make_shared<SnapConstraint>(type));
  touch(frame);
}

void Snap::constrain(SnapFramePtr frame, SnapMatePtr mate, const Connector& from, const Connector& to) {
  TAVRIN_SNAP_TRACE("constrain", "Constraining from {} to {} by {}", from->getName(), to->getName(),
                    frame->m_transform->getName());
  auto fromFrame = connectorFrame(from, false);
  auto toFrame = connectorFrame(to, false);
  const auto& ancestor = mate->m_commonAncestor;
  // frame's coordinates into from's connector, then to's connector into the
  // common ancestor, then the ancestor back into frame's parent. Worked out
  // in numbers; only the result becomes objects of the model.
  using Math::pose::compose;
  auto intoFrom =
      compose(Math::pose::inverse(connectorLocalPose(from)), fromFrame->reduceInversePoseTo(frame.get()));
  auto toInAncestor = compose(toFrame->reducePoseTo(ancestor.get()), connectorLocalPose(to));
  auto back = frame->m_parent ? frame->reduceInversePoseTo(ancestor.get()) : Pose{};
  frame->updateTransform(compose(compose(back, toInAncestor), intoFrom));

  auto dofs = updateDOFs(mate, from, frame);
  auto top = findCommonAncestorChildFrame(to, from);
  hold(frame.get(), SnapConstraintType::Snapped);
  if (dofs.empty()) return;

  const Interactions::Mate* model = mate->m_mate.get();
  auto values = initialValues(classAs<Interactions::Hinge>(model), classAs<Interactions::Prismatic>(model),
                              classAs<Interactions::Cylindrical>(model));
  // The other side's DOFs stay free unless a given value spends them; only
  // the placed frame moves by a value, given or a range's start, so that the
  // joint moves by it once and nothing beyond the joint moves with it.
  if (!isFullySnapped(top, ancestor)) {
    for (const auto& dof : updateDOFs(mate, to, top)) {
      bool given = dof->m_type == SnapDOFType::Rotational ? values.angleGiven : values.positionGiven;
      if (given) useDOF(dof.get());
    }
  }
  double rangeTurn = values.angleGiven ? 0 : rangesStart(mate->m_rotationalRanges, from);
  double rangeSlide = values.positionGiven ? 0 : rangesStart(mate->m_linearRanges, from);

  // The initial values count from the mate's first connector to its second:
  // the side of the first connector moves by the negated value.
  if (values.angleGiven || rangeTurn != 0) {
    bool turned = false;
    for (const auto& dof : dofs) {
      if (dof->m_used || dof->m_type != SnapDOFType::Rotational) continue;
      double amount = rangeTurn;
      if (values.angleGiven) amount = firstChargeIs(*dof->m_mate->m_mate, from) ? -values.angle : values.angle;
      // A value that is not finite is not applied: the frame keeps its placement.
      if (std::isfinite(amount)) rotateFrame(amount, dof);
      if (values.angleGiven) useDOF(dof.get());
      turned = true;
    }
    if (!turned) {
      TAVRIN_SNAP_TRACE("constrain", "Initial angle of {} could not be satisfied. Could not find a DOF to rotate",
                        mate->m_mate->getName());
    }
  }
  if (values.positionGiven || rangeSlide != 0) {
    for (const auto& dof : dofs) {
      if (dof->m_used || dof->m_type != SnapDOFType::Translational) continue;
      double amount = rangeSlide;
      if (values.positionGiven) {
        amount = firstChargeIs(*dof->m_mate->m_mate, from) ? -values.position : values.position;
      }
      // A position counts in lengths along the axis, as the joint reads it
      // and its ranges bound it; a slide counts in main axes as stored.
      const double axisLength = dof->m_connector->main_axis()->length();
      if (axisLength > 0) amount /= axisLength;
      if (std::isfinite(amount)) translateFrame(amount, dof);
      if (values.positionGiven) useDOF(dof.get());
    }
  }
}

Snap::SnapFramePtr Snap::force(const Connector& connector) {
  SnapFramePtr result;
  for (auto f = connectorFrame(connector, false); f && f->m_parent; f = f->m_parent) {
    if (!isConstrained(f.get())) result = f;
  }
  if (result) hold(result.get(), SnapConstraintType::Fixed);
  return result;
}

}  // namespace tavrin::Physics3D::Snap
