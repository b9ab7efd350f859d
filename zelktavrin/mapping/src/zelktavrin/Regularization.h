#pragma once

#include <cfloat>
#include <memory>
#include <optional>

#include <zelk/Constraint.h>

namespace tavrin::Physics::Interactions {
namespace Flexibility {
class DefaultFlexibility;
}
namespace Dissipation {
class DefaultDissipation;
}
}  // namespace tavrin::Physics::Interactions

namespace tavrin::Physics3D::Interactions {
class Ball;
class Cylindrical;
class Hinge;
class Lock;
class Prismatic;
}  // namespace tavrin::Physics3D::Interactions

// Per-row compliance and damping of engine joints from the flexibility and
// dissipation models of model joints. A value that cannot be found leaves
// the row as the engine made it.
namespace zelktavrin::regularization {

using FlexibilityPtr = std::shared_ptr<tavrin::Physics::Interactions::Flexibility::DefaultFlexibility>;
using DissipationPtr = std::shared_ptr<tavrin::Physics::Interactions::Dissipation::DefaultDissipation>;

/// Compliance of a rigid direction.
inline constexpr double kRigidCompliance = DBL_EPSILON;
/// Compliance of a direction without stiffness: the row carries no force.
inline constexpr double kFreeCompliance = DBL_MAX;

/// Rigid: DBL_EPSILON; linear elastic: 1 / stiffness (DBL_MAX for 0); else none.
std::optional<double> findCompliance(const FlexibilityPtr& flexibility);
/// An explicit relaxation time; damping constant / stiffness of a linear
/// elastic direction; else one numeric "zelk_relaxation_time" annotation.
std::optional<double> findRelaxationTime(const DissipationPtr& dissipation, const FlexibilityPtr& flexibility);

void setCompliance(zelk::ElementaryConstraint& constraint, unsigned row, const FlexibilityPtr& flexibility);
/// `row` counts across the joint's elementary constraints.
void setCompliance(zelk::Constraint& constraint, unsigned row, const FlexibilityPtr& flexibility);
void setRelaxationTime(zelk::ElementaryConstraint& constraint, unsigned row, const DissipationPtr& dissipation,
                       const FlexibilityPtr& flexibility);
void setRelaxationTime(zelk::Constraint& constraint, unsigned row, const DissipationPtr& dissipation,
                       const FlexibilityPtr& flexibility);

void setHingeRegularization(zelk::Constraint& constraint,
                            const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge);
void setCylindricalRegularization(zelk::Constraint& constraint,
                                  const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical);
void setPrismaticRegularization(zelk::Constraint& constraint, const tavrin::Physics3D::Interactions::Prismatic& prismatic);
void setBallRegularization(zelk::Constraint& constraint, const tavrin::Physics3D::Interactions::Ball& ball);
void setLockRegularization(zelk::Constraint& constraint, const tavrin::Physics3D::Interactions::Lock& lock);

}  // namespace zelktavrin::regularization
