// Per-row compliance and damping of engine joints, and the friction
// controllers of hinges, prismatics and cylindricals.
#include <zelktavrin/Regularization.h>
#include <zelktavrin/TavrinToZelkMapper.h>

#include <algorithm>
#include <cmath>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/BundleSupport.h>
#include <tavrin/Physics/Interactions/Dissipation/AsymmetricLimitFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/ConstantLimitFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/ConstraintRelaxationTimeDamping.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultDryFriction.h>
#include <tavrin/Physics/Interactions/Dissipation/MechanicalDamping.h>
#include <tavrin/Physics/Interactions/Flexibility/LinearElastic.h>
#include <tavrin/Physics/Interactions/Flexibility/Rigid.h>
#include <tavrin/Physics3D/Interactions/Ball.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Dissipation/DefaultBallDissipation.h>
#include <tavrin/Physics3D/Interactions/Dissipation/DefaultCylindricalDissipation.h>
#include <tavrin/Physics3D/Interactions/Dissipation/DefaultHingeDissipation.h>
#include <tavrin/Physics3D/Interactions/Dissipation/DefaultLockDissipation.h>
#include <tavrin/Physics3D/Interactions/Dissipation/DefaultPrismaticDissipation.h>
#include <tavrin/Physics3D/Interactions/Flexibility/DefaultBallFlexibility.h>
#include <tavrin/Physics3D/Interactions/Flexibility/DefaultCylindricalFlexibility.h>
#include <tavrin/Physics3D/Interactions/Flexibility/DefaultHingeFlexibility.h>
#include <tavrin/Physics3D/Interactions/Flexibility/DefaultLockFlexibility.h>
#include <tavrin/Physics3D/Interactions/Flexibility/DefaultPrismaticFlexibility.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Lock.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>

namespace zelktavrin::regularization {

namespace Flex = tavrin::Physics::Interactions::Flexibility;
namespace Diss = tavrin::Physics::Interactions::Dissipation;

// Turns a flexibility into an engine compliance, the inverse of stiffness. An empty result means
// that nothing can be derived, and setCompliance then leaves the row as the engine has it.
std::optional<double> findCompliance(const FlexibilityPtr& flexibility) {
  if (!flexibility) return std::nullopt;
  if (as<Flex::Rigid>(flexibility.get())) return kRigidCompliance;
  if (auto* elastic = as<Flex::LinearElastic>(flexibility.get())) {
    const double stiffness = elastic->stiffness();
    // Zero stiffness is caught before the division and becomes kFreeCompliance, the value at which
    // setCompliance stops the row from carrying force. Otherwise a stiffness of 2000 gives 1 /
    // 2000 = 0.0005.
    if (stiffness == 0) return kFreeCompliance;
    return 1.0 / stiffness;
  }
  return std::nullopt;
}

// Tries the sources in a fixed order: an explicit relaxation time, then a mechanical damping
// constant divided by the stiffness, then the annotation on the dissipation. Just the first works
// without a linear elastic flexibility. An empty result keeps the engine's own damping.
std::optional<double> findRelaxationTime(const DissipationPtr& dissipation, const FlexibilityPtr& flexibility) {
  if (auto* explicitTime = as<Diss::ConstraintRelaxationTimeDamping>(dissipation.get()))
    return explicitTime->relaxation_time();
  auto* elastic = as<Flex::LinearElastic>(flexibility.get());
  // The stiffness is the divisor below, so zero has to leave here. The check also stands before
  // the annotation lookup, so an annotated time has no effect on a rigid row or on one of zero
  // stiffness.
  if (!elastic || elastic->stiffness() == 0) return std::nullopt;
  // A damping constant of 50 with a stiffness of 1000 gives 50 / 1000 = 0.05. A stiffness that is
  // not a number passes the zero test above and yields NaN here, which setRelaxationTime catches.
  if (auto* damping = as<Diss::MechanicalDamping>(dissipation.get()))
    return damping->damping_constant() / elastic->stiffness();
  if (!dissipation) return std::nullopt;
  auto annotations = dissipation->findAnnotations("zelk_relaxation_time");
  // The annotation counts when there is exactly one and it holds a number; two annotations of this
  // name are ignored rather than the first being picked.
  if (annotations.size() == 1 && annotations.front() && annotations.front()->isNumber())
    return annotations.front()->asReal();
  return std::nullopt;
}

void setCompliance(zelk::ElementaryConstraint& constraint, unsigned row, const FlexibilityPtr& flexibility) {
  auto compliance = findCompliance(flexibility);
  // Rows beyond the constraint's count are dropped without a message, as are flexibilities that
  // give no compliance. In both cases nothing on the constraint changes.
  if (!compliance || row >= constraint.getNumRows()) return;
  // A stiffness that is not a number gives no usable compliance either: the
  // row then carries no force, as for zero stiffness.
  if (*compliance < kFreeCompliance) constraint.setCompliance(*compliance, row);
  else constraint.setForceRange(zelk::Range<double>(0, 0), row);
}

// The row here is counted over the whole joint. findRow translates it into the elementary
// constraint that holds it and the row within that one, which is what the overload above expects;
// an index it cannot resolve is ignored.
void setCompliance(zelk::Constraint& constraint, unsigned row, const FlexibilityPtr& flexibility) {
  if (auto found = constraint.findRow(row)) setCompliance(*found->first, found->second, flexibility);
}

// Takes the flexibility as well as the dissipation because a mechanical damping constant becomes a
// time only through the stiffness of the same row.
void setRelaxationTime(zelk::ElementaryConstraint& constraint, unsigned row, const DissipationPtr& dissipation,
                       const FlexibilityPtr& flexibility) {
  auto time = findRelaxationTime(dissipation, flexibility);
  if (!time || row >= constraint.getNumRows()) return;
  // NaN would otherwise go straight into the engine's damping. It can come from the model's own
  // time or from the division by the stiffness, and the dissipation may be null, hence the
  // substitute text in the log line.
  if (std::isnan(*time)) {
    SPDLOG_WARN("The relaxation time of {} is not a number; the engine keeps its own",
                dissipation ? dissipation->getName() : std::string("a joint row"));
    return;
  }
  constraint.setDamping(*time, row);
}

// Resolves the joint-wide row just as the compliance overload does, so both settings of one index
// land on the same engine row.
void setRelaxationTime(zelk::Constraint& constraint, unsigned row, const DissipationPtr& dissipation,
                       const FlexibilityPtr& flexibility) {
  if (auto found = constraint.findRow(row)) setRelaxationTime(*found->first, found->second, dissipation, flexibility);
}

namespace {

// One row of a joint kind: its joint-wide index and the direction member of
// the kind's flexibility and dissipation classes.
template <typename FlexClass, typename DissClass>
struct Row {
  // Has to match the engine's row order for the joint kind. The compiler cannot check this: a
  // wrong index would put one direction's stiffness on another direction.
  unsigned index;
  // Plain function pointers suffice because the lambdas from ZT_ROW capture nothing, so the tables
  // can be static and shared by all joints of a kind.
  FlexibilityPtr (*flexibility)(const FlexClass&);
  DissipationPtr (*dissipation)(const DissClass&);
};

// Builds one Row whose two lambdas call the same member name on the flexibility and on the
// dissipation. It relies on the names FlexClass and DissClass being declared in the function that
// uses it.
#define ZT_ROW(Index, Member)                                        \
  Row<FlexClass, DissClass> {                                        \
    Index, [](const FlexClass& f) -> FlexibilityPtr { return f.Member(); }, \
        [](const DissClass& d) -> DissipationPtr { return d.Member(); }    \
  }

// Compliance of every row first, then the relaxation times in the same
// order; the members are read afresh from the joint for each row.
template <typename Joint, typename FlexClass, typename DissClass, std::size_t N>
void regularize(zelk::Constraint& constraint, const Joint& joint, const Row<FlexClass, DissClass> (&rows)[N]) {
  // A joint without a flexibility yields null for the row, for which findCompliance returns
  // nothing, so the engine's compliance stays.
  auto flexibilityOf = [&](const Row<FlexClass, DissClass>& row) -> FlexibilityPtr {
    auto flexibility = joint.flexibility();
    return flexibility ? row.flexibility(*flexibility) : nullptr;
  };
  for (const auto& row : rows) setCompliance(constraint, row.index, flexibilityOf(row));
  for (const auto& row : rows) {
    auto dissipation = joint.dissipation();
    // The flexibility is handed over even when the dissipation is null, since findRelaxationTime
    // and its callers accept either one missing.
    setRelaxationTime(constraint, row.index, dissipation ? row.dissipation(*dissipation) : nullptr, flexibilityOf(row));
  }
}

namespace P3 = tavrin::Physics3D::Interactions;

}  // namespace

// Five rows are tied: three translations at 0 to 2 and two rotations at 3 and 4. The rotation
// around the main axis has no entry because it is the hinge's free motion.
void setHingeRegularization(zelk::Constraint& constraint, const std::shared_ptr<P3::Hinge>& hinge) {
  if (!hinge) return;
  using FlexClass = P3::Flexibility::DefaultHingeFlexibility;
  using DissClass = P3::Dissipation::DefaultHingeDissipation;
  static const Row<FlexClass, DissClass> rows[] = {ZT_ROW(0, along_normal), ZT_ROW(1, along_cross),
                                                   ZT_ROW(2, along_main), ZT_ROW(3, around_normal),
                                                   ZT_ROW(4, around_cross)};
  regularize(constraint, *hinge, rows);
}

// Here the engine's rotations come first, at rows 0 and 1, and the translations follow at 2 and 3.
// The table lists the translations first, so the rows are visited as 2, 3, 0, 1. Both motions of
// the main axis are free and have no entry.
void setCylindricalRegularization(zelk::Constraint& constraint, const std::shared_ptr<P3::Cylindrical>& cylindrical) {
  if (!cylindrical) return;
  using FlexClass = P3::Flexibility::DefaultCylindricalFlexibility;
  using DissClass = P3::Dissipation::DefaultCylindricalDissipation;
  static const Row<FlexClass, DissClass> rows[] = {ZT_ROW(2, along_normal), ZT_ROW(3, along_cross),
                                                   ZT_ROW(0, around_normal), ZT_ROW(1, around_cross)};
  regularize(constraint, *cylindrical, rows);
}

// Rotations take rows 0 to 2 and translations 3 and 4, the reverse of the hinge's grouping. The
// translation along the main axis is the free motion and is left out.
void setPrismaticRegularization(zelk::Constraint& constraint, const P3::Prismatic& prismatic) {
  using FlexClass = P3::Flexibility::DefaultPrismaticFlexibility;
  using DissClass = P3::Dissipation::DefaultPrismaticDissipation;
  static const Row<FlexClass, DissClass> rows[] = {ZT_ROW(3, along_normal), ZT_ROW(4, along_cross),
                                                   ZT_ROW(0, around_normal), ZT_ROW(1, around_cross),
                                                   ZT_ROW(2, around_main)};
  regularize(constraint, prismatic, rows);
}

// A ball ties the three translations and leaves all rotations free, so no around member appears.
void setBallRegularization(zelk::Constraint& constraint, const P3::Ball& ball) {
  using FlexClass = P3::Flexibility::DefaultBallFlexibility;
  using DissClass = P3::Dissipation::DefaultBallDissipation;
  static const Row<FlexClass, DissClass> rows[] = {ZT_ROW(0, along_normal), ZT_ROW(1, along_cross),
                                                   ZT_ROW(2, along_main)};
  regularize(constraint, ball, rows);
}

// A lock ties all six directions, translations first and rotations after them.
void setLockRegularization(zelk::Constraint& constraint, const P3::Lock& lock) {
  using FlexClass = P3::Flexibility::DefaultLockFlexibility;
  using DissClass = P3::Dissipation::DefaultLockDissipation;
  static const Row<FlexClass, DissClass> rows[] = {ZT_ROW(0, along_normal), ZT_ROW(1, along_cross),
                                                   ZT_ROW(2, along_main),   ZT_ROW(3, around_normal),
                                                   ZT_ROW(4, around_cross), ZT_ROW(5, around_main)};
  regularize(constraint, lock, rows);
}

#undef ZT_ROW

}  // namespace zelktavrin::regularization

namespace zelktavrin {

// Enables the controller first, then sets limits or a coefficient by the kind of friction, and
// disables it again when the kind is none of the three handled or a limit is not a number.
void TavrinToZelkMapper::mapConstraintFriction(
    zelk::FrictionController& controller,
    const std::shared_ptr<tavrin::Physics::Interactions::Dissipation::DefaultFriction>& friction) {
  namespace Diss = tavrin::Physics::Interactions::Dissipation;
  controller.setEnable(true);
  auto range = [&controller, &friction](double a, double b) {
    // Must come before the ordering below, because std::min and std::max compare and give no
    // meaningful order with NaN. The enabling done at the start is undone here.
    if (std::isnan(a) || std::isnan(b)) {
      SPDLOG_WARN("The friction limits of {} are not numbers; the friction controller is disabled", friction->getName());
      controller.setEnable(false);
      return;
    }
    // Ordering the two values keeps the lower bound first whatever signs the model uses: a
    // constant limit of 10 gives -10 to 10, and so does a limit of -10.
    controller.setMinimumStaticFrictionForceRange(std::min(a, b), std::max(a, b));
  };
  if (auto* dry = as<Diss::DefaultDryFriction>(friction.get())) {
    // When engineReal returns nothing, the coefficient is not written and the controller stays
    // enabled with the engine's own value.
    if (auto coefficient = engineReal(dry->coefficient(), *dry, "coefficient", RealUse::NotNaN))
      controller.setFrictionCoefficient(*coefficient);
  } else if (auto* asymmetric = as<Diss::AsymmetricLimitFriction>(friction.get())) {
    range(asymmetric->negative_limit(), asymmetric->positive_limit());
  } else if (auto* constant = as<Diss::ConstantLimitFriction>(friction.get())) {
    range(-constant->limit(), constant->limit());
  } else {
    controller.setEnable(false);
  }
}

void TavrinToZelkMapper::mapHingeFriction(zelk::Hinge& engine,
                                          const std::shared_ptr<tavrin::Physics3D::Interactions::Hinge>& hinge) {
  // Either a missing controller or a missing hinge leaves the engine joint's friction as it is.
  if (auto* controller = engine.getFrictionController(); controller && hinge)
    mapConstraintFriction(*controller, hinge->friction());
}

void TavrinToZelkMapper::mapPrismaticFriction(zelk::Prismatic& engine,
                                              const tavrin::Physics3D::Interactions::Prismatic& prismatic) {
  if (auto* controller = engine.getFrictionController()) mapConstraintFriction(*controller, prismatic.friction());
}

void TavrinToZelkMapper::mapCylindricalFriction(
    zelk::CylindricalJoint& engine, const std::shared_ptr<tavrin::Physics3D::Interactions::Cylindrical>& cylindrical) {
  auto* translational = engine.getFrictionController(0);
  auto* rotational = engine.getFrictionController(1);
  // All three are needed before either controller is touched, so the joint does not end up with
  // just one of its two frictions mapped.
  if (!translational || !rotational || !cylindrical) return;
  // Controller 0 belongs to sliding along the axis and controller 1 to turning around it; swapping
  // them would apply force limits as torque limits.
  mapConstraintFriction(*translational, cylindrical->friction_translational());
  mapConstraintFriction(*rotational, cylindrical->friction_rotational());
}

}  // namespace zelktavrin
