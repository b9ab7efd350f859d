// Where the one-dimensional drive train meets the rest of the mapping: hinge
// and prismatic actuators drive the engine joints of their 3-D mates from
// the power line, joined to the unit of their 1-D connector; and
// one-dimensional rotational velocity motors hold a unit at a target speed.
// Pass 4 only collects the actuators; they are mapped once the whole tree
// is, so that every joint and every unit exists.
#include <zelktavrin/TavrinToZelkMapper.h>

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Annotation.h>
#include <tavrin/DriveTrain/HingeActuator.h>
#include <tavrin/DriveTrain/PrismaticActuator.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics1D/Charges/MateConnector.h>
#include <tavrin/Physics1D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

/// Internal inertia (kg m²) of a rotational actuator and internal mass (kg)
/// of a translational one, unless the model says otherwise.
constexpr double kDefaultInternalInertia = 1e-4;

/// One numeric "zelk_actuator_internal_inertia", else the default.
double internalInertia(const tavrin::Core::Object& actuator) {
  auto annotations = actuator.findAnnotations("zelk_actuator_internal_inertia");
  if (annotations.size() == 1 && annotations.front() && annotations.front()->isNumber())
    if (auto value = engineReal(annotations.front()->asReal(), actuator, "zelk_actuator_internal_inertia"))
      return *value;
  return kDefaultInternalInertia;
}

}  // namespace

void TavrinToZelkMapper::mapActuators() {
  // The joints named below, each once however many actuators drive it.
  std::unordered_set<const zelk::Constraint*> driven;
  for (const auto& object : actuatorSet) {
    auto* hingeActuator = tavrin::Core::as<tavrin::DriveTrain::HingeActuator>(object.get());
    auto* prismaticActuator = tavrin::Core::as<tavrin::DriveTrain::PrismaticActuator>(object.get());
    const tavrin::DriveTrain::Actuator* actuator = hingeActuator;
    if (!actuator) actuator = prismaticActuator;
    if (!actuator) continue;

    // The joint must be of the actuator's class: a hinge actuator on a
    // prismatic (or an empty entry) has nothing to drive.
    std::shared_ptr<tavrin::Core::Object> mate;
    if (hingeActuator) mate = hingeActuator->mate_3d();
    else mate = prismaticActuator->mate_3d();
    zelk::Constraint* joint = lookupZelkConstraint(mate).get();
    auto* hinge = hingeActuator ? dynamic_cast<zelk::Hinge*>(joint) : nullptr;
    auto* prismatic = prismaticActuator ? dynamic_cast<zelk::Prismatic*>(joint) : nullptr;
    if (!hinge && !prismatic) {
      // A joint left out because it joins a body refused with a diagnostic,
      // which says why.
      const auto* interaction = tavrin::Core::as<tavrin::Physics::Interactions::Interaction>(mate.get());
      if (!interaction || !joinsRefusedBody(*interaction))
        SPDLOG_ERROR("Missing interaction for actuator: {}", actuator->getName());
      continue;
    }

    const double inertia = internalInertia(*actuator);
    zelk::ref_ptr<zelkPowerLine::Actuator> engine;
    zelk::ref_ptr<zelkPowerLine::RotationalActuator> rotational;
    zelk::ref_ptr<zelkPowerLine::TranslationalActuator> translational;
    if (hinge) {
      rotational = new zelkPowerLine::RotationalActuator(hinge);
      rotational->getInputShaft()->setInertia(inertia);
      engine = rotational;
    } else {
      translational = new zelkPowerLine::TranslationalActuator(prismatic);
      translational->getInputRod()->setMass(inertia);
      engine = translational;
    }
    engine->setName(mapName(actuator->getName()));
    powerLine->add(engine.get());

    auto connector = actuator->connector_1d();
    if (!connector) continue;
    auto owner = connector->getOwner();
    auto found = owner ? unitMap.find(owner) : unitMap.end();
    zelkPowerLine::Unit* unit = found == unitMap.end() ? nullptr : found->second.get();
    if (!unit) {
      SPDLOG_ERROR("Missing interaction for actuator: {}", owner ? owner->getName() : connector->getName());
      continue;
    }
    if (translational) {
      // The converter is held by its joins only.
      zelk::ref_ptr<zelkPowerLine::RotationalTranslationalConnector> converter =
          new zelkPowerLine::RotationalTranslationalConnector();
      converter->connect(translational->getInputRod());
      unit->connect(converter.get());
    } else {
      unit->connect(rotational.get());
    }
    const zelk::Constraint1DOF* oneDof = hinge ? static_cast<zelk::Constraint1DOF*>(hinge) : prismatic;
    // Its own motor and lock, or one a load put beside them, move it.
    bool movedOtherwise = false;
    for (std::size_t i = 0; i < oneDof->getNumSecondaryConstraints() && !movedOtherwise; ++i) {
      const zelk::ElementaryConstraint* each = oneDof->getSecondaryConstraint(i);
      movedOtherwise = each->getEnable() && (dynamic_cast<const zelk::TargetSpeedController*>(each) ||
                                             dynamic_cast<const zelk::LockController*>(each));
    }
    if (!movedOtherwise && driven.insert(oneDof).second) jointsDrivenOnlyThroughPowerLine.push_back(mate->getName());
  }
  // Each call maps the actuators its own walk collected, once.
  actuatorSet.clear();
}

void TavrinToZelkMapper::sayJointsDrivenOnlyThroughPowerLine(const tavrin::Core::Object& model) {
  std::vector<std::string> joints;
  joints.swap(jointsDrivenOnlyThroughPowerLine);
#if ZELK_STANDIN_EXTRAS
  // This engine's power line moves each unit by its own speed and carries
  // nothing through its connectors and actuators; an engine whose power line
  // carries motion moves these joints, and is not told so.
  if (joints.empty()) return;
  constexpr std::size_t kNamed = 3;
  std::string named;
  for (std::size_t i = 0; i < joints.size() && i < kNamed; ++i)
    named += (i == 0 ? "" : i + 1 == joints.size() ? " and " : ", ") + joints[i];
  if (joints.size() > kNamed) named += fmt::format(" and {} more", joints.size() - kNamed);
  const bool one = joints.size() == 1;
  SPDLOG_WARN("The joint{} {} of {} {} driven only through the power line, which the engine stand-in does not carry "
              "motion through (it turns each unit by its own speed, and carries nothing through gears, clutches, "
              "gear boxes, differentials or actuators): {} will not move",
              one ? "" : "s", named, model.getName(), one ? "is" : "are", one ? "it" : "they");
#else
  (void)model;
#endif
}

zelk::ref_ptr<zelkDriveTrain::VelocityConstraint> TavrinToZelkMapper::map1DRotationalVelocityMotor(
    const tavrin::Physics1D::Interactions::RotationalVelocityMotor& motor) {
  const auto charges = motor.charges();
  if (charges.empty() || !charges.front()) return nullptr;
  auto owner = charges.front()->getOwner();
  auto found = owner ? unitMap.find(owner) : unitMap.end();
  auto* unit = found == unitMap.end() ? nullptr : dynamic_cast<zelkPowerLine::RotationalUnit*>(found->second.get());
  if (!unit) return nullptr;

  zelk::ref_ptr<zelkDriveTrain::VelocityConstraint> constraint = new zelkDriveTrain::VelocityConstraint(unit);
  auto low = engineReal(motor.min_effort(), motor, "min_effort", RealUse::NotNaN);
  auto high = engineReal(motor.max_effort(), motor, "max_effort", RealUse::NotNaN);
  if (low && high) constraint->setForceRange(zelk::RangeReal(std::min(*low, *high), std::max(*low, *high)));
  constraint->setName(mapName(motor.getName()));
  constraint->setEnable(motor.enabled());
  if (auto speed = engineReal(motor.target_speed(), motor, "target_speed")) constraint->setTargetVelocity(*speed);
  return constraint;
}

// --- The walk's steps ---------------------------------------------------------------

void TavrinToZelkMapper::collectHingeActuators(const tavrin::Physics3D::System& system) {
  for (const auto& [key, actuator] : members.entries<tavrin::DriveTrain::HingeActuator>(system))
    if (actuator) actuatorSet.insert(actuator);
}

void TavrinToZelkMapper::collectPrismaticActuators(const tavrin::Physics3D::System& system) {
  for (const auto& [key, actuator] : members.entries<tavrin::DriveTrain::PrismaticActuator>(system))
    if (actuator) actuatorSet.insert(actuator);
}

void TavrinToZelkMapper::map1DVelocityMotorsPass5(const tavrin::Physics3D::System& system,
                                                  const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  for (const auto& [key, motor] : members.entries<tavrin::Physics1D::Interactions::RotationalVelocityMotor>(system)) {
    if (!motor || !mappedControllerInteractions.insert(motor.get()).second) continue;
    if (auto constraint = map1DRotationalVelocityMotor(*motor)) assembly->add(constraint.get());
  }
}

}  // namespace zelktavrin
