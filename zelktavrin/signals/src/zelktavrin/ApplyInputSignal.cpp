// How the input signal listener applies one signal: the signal's class
// decides, then the class of its target input, then the class of the input's
// source; the engine object is the one named after the source. Every failure
// is logged and ends the handling of that one signal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/DriveTrain/AutomaticClutch.h>
#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/DriveTrain/EmpiricalTorqueConverter.h>
#include <tavrin/DriveTrain/Gear.h>
#include <tavrin/DriveTrain/GearBox.h>
#include <tavrin/DriveTrain/ManualClutch.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterLockUpInput.h>
#include <tavrin/DriveTrain/TorqueMotor.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Object.h>
#include <tavrin/Physics/Charges/Charge.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Interactions/Interaction1DOF.h>
#include <tavrin/Physics/Signals/ActivateInput.h>
#include <tavrin/Physics/Signals/AngleInput.h>
#include <tavrin/Physics/Signals/AngularVelocity1DInput.h>
#include <tavrin/Physics/Signals/BoolInput.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/EnableInteractionInput.h>
#include <tavrin/Physics/Signals/EngageInput.h>
#include <tavrin/Physics/Signals/Force1DInput.h>
#include <tavrin/Physics/Signals/FractionInput.h>
#include <tavrin/Physics/Signals/IntInput.h>
#include <tavrin/Physics/Signals/IntInputSignal.h>
#include <tavrin/Physics/Signals/LinearVelocity1DInput.h>
#include <tavrin/Physics/Signals/Position1DInput.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/Torque1DInput.h>
#include <tavrin/Physics/Signals/Vec3InputSignal.h>
#include <tavrin/Physics1D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Interactions/ForceMotor.h>
#include <tavrin/Physics3D/Interactions/LinearSpring.h>
#include <tavrin/Physics3D/Interactions/LinearVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/TorqueMotor.h>
#include <tavrin/Physics3D/Interactions/TorsionSpring.h>
#include <tavrin/Physics3D/Signals/AngularVelocity3DInput.h>
#include <tavrin/Physics3D/Signals/LinearVelocity3DInput.h>
#include <tavrin/Robotics/EndEffectors/VacuumGripper.h>
#include <zelk/Constraint.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>

#include <zelktavrin/TavrinToZelkMapper.h>

#include "InputSignalStep.h"

#include <zelktavrin/detail/ClassTests.h>

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace P3I = tavrin::Physics3D::Interactions;
namespace DT = tavrin::DriveTrain;

/// The model object's name, "null" for none.
template <typename T>
std::string nameOf(const std::shared_ptr<T>& object) {
  if (!object) return "null";
  if (const auto* named = dynamic_cast<const tavrin::Core::Object*>(object.get())) return named->getName();
  return "null";
}

void corrupt(const PS::Input& target) {
  SPDLOG_ERROR("Corrupt simulation unable to process input for {}", target.getName());
}

/// The value that a torque or force motor applies: at most the maximum
/// effort, then at least the minimum; crossed limits leave the minimum.
double clampEffort(double value, const tavrin::Physics::Interactions::Interaction1DOF& motor) {
  double clamped = value > motor.max_effort() ? motor.max_effort() : value;
  if (motor.min_effort() > clamped) clamped = motor.min_effort();
  return clamped;
}

/// The object as a T, null for another class. Most tests fail, and whether
/// one does follows from the object's class alone, so that is looked up first.
template <typename T, typename Trait>
std::shared_ptr<T> as(const std::shared_ptr<Trait>& object) {
  if (!object || !detail::ClassFlags<T>::of(*object)) return nullptr;
  return std::dynamic_pointer_cast<T>(object);
}

/// A map entry as the class Controller; null without a message when there
/// is no entry, null with the corrupt-simulation message for another class.
template <typename Controller>
Controller* controllerOf(zelk::ElementaryConstraint* entry, const PS::Input& target) {
  auto* typed = dynamic_cast<Controller*>(entry);
  if (entry && !typed) corrupt(target);
  return typed;
}

/// The first connector named like the object, without a message when none is.
zelk::ref_ptr<zelkPowerLine::Connector> findConnector(const DriveTrainConnectors& connectors,
                                                      const tavrin::Core::Object& object) {
  for (const auto& connector : connectors)
    if (connector && connector->getName().str() == object.getName()) return connector;
  return nullptr;
}

}  // namespace

void InputSignalListener::apply(const Step& step, const PS::InputSignal& signal) {
  if (const auto* real = dynamic_cast<const PS::RealInputSignal*>(&signal)) return applyReal(step, *real);
  if (const auto* integer = dynamic_cast<const PS::IntInputSignal*>(&signal)) return applyInt(step, *integer);
  if (const auto* vector = dynamic_cast<const PS::Vec3InputSignal*>(&signal)) return applyVec3(step, *vector);
  if (const auto* boolean = dynamic_cast<const PS::BoolInputSignal*>(&signal)) return applyBool(step, *boolean);
  // Robot input signals, and every other class, were expanded or mean nothing here.
}

void InputSignalListener::applyReal(const Step& step, const PS::RealInputSignal& signal) {
  const auto target = signal.target();
  if (!target) return;
  const double v = signal.value();
  if (!std::isfinite(v)) {
    SPDLOG_WARN("Input signal for {} holds {}, which is not applied", target->getName(), v);
    return;
  }

  if (auto input = as<PS::AngleInput>(target)) {
    auto spring = as<P3I::TorsionSpring>(input->source());
    if (!spring) return corrupt(*target);
    if (!step.assembly) return;
    zelk::ElementaryConstraint* entry = findSecondaryConstraint(secondaryConstraints, spring->getName());
    if (!entry) return corrupt(*target);
    if (auto* lock = controllerOf<zelk::LockController>(entry, *target)) lock->setPosition(v);
    return;
  }
  if (auto input = as<PS::AngularVelocity1DInput>(target)) {
    auto source = input->source();
    if (auto motor = as<tavrin::Physics1D::Interactions::RotationalVelocityMotor>(source)) {
      if (!step.assembly || !step.powerLine) return;
      auto* constraint = dynamic_cast<zelkDriveTrain::VelocityConstraint*>(
          step.assembly->getConstraint(zelk::Name(motor->getName()), true));
      if (!constraint) return corrupt(*target);
      constraint->setTargetVelocity(v);
      return;
    }
    if (auto motor = as<P3I::RotationalVelocityMotor>(source)) {
      if (!step.assembly) return;
      zelk::ElementaryConstraint* entry = findSecondaryConstraint(secondaryConstraints, motor->getName());
      if (!entry) return corrupt(*target);
      if (auto* speed = controllerOf<zelk::TargetSpeedController>(entry, *target)) speed->setSpeed(v);
      return;
    }
    return corrupt(*target);
  }
  if (auto input = as<PS::LinearVelocity1DInput>(target)) {
    auto motor = as<P3I::LinearVelocityMotor>(input->source());
    if (!motor) return corrupt(*target);
    if (!step.assembly) return;
    zelk::ElementaryConstraint* entry = findSecondaryConstraint(secondaryConstraints, motor->getName());
    if (!entry) return corrupt(*target);
    if (auto* speed = controllerOf<zelk::TargetSpeedController>(entry, *target)) speed->setSpeed(v);
    return;
  }
  if (auto input = as<PS::Force1DInput>(target)) {
    auto motor = as<P3I::ForceMotor>(input->source());
    if (!motor || !step.assembly) return;
    if (auto* effort = controllerOf<zelk::TargetSpeedController>(findSecondaryConstraint(secondaryConstraints, motor->getName()), *target)) {
      const double c = clampEffort(v, *motor);
      effort->setForceRange(c, c, 0);
    }
    return;
  }
  if (auto input = as<PS::Torque1DInput>(target)) {
    auto source = input->source();
    if (auto motor = as<P3I::TorqueMotor>(source)) {
      if (!step.assembly) return;
      if (auto* effort = controllerOf<zelk::TargetSpeedController>(findSecondaryConstraint(secondaryConstraints, motor->getName()), *target)) {
        const double c = clampEffort(v, *motor);
        effort->setForceRange(c, c, 0);
      }
      return;
    }
    if (auto motor = as<DT::TorqueMotor>(source)) {
      if (!step.powerLine) return;
      for (const auto& charge : motor->charges()) {
        auto owner = charge ? charge->getOwner() : nullptr;
        auto* unit = owner ? dynamic_cast<zelkPowerLine::RotationalUnit*>(
                                 step.powerLine->getUnit(zelk::Name(owner->getName())))
                           : nullptr;
        if (!unit) {
          corrupt(*target);
          continue;
        }
        const double c = clampEffort(v, *motor);
        motor->setDynamic(kLastMotorTorqueField, tavrin::Core::Any(c));
        unit->getRotationalDimension()->addLoad(c);
        return;
      }
      return;
    }
    SPDLOG_ERROR("Invalid source {} in Torque1DInput", nameOf(source));
    return;
  }
  if (auto input = as<PS::FractionInput>(target)) {
    auto source = input->source();
    if (auto engine = as<DT::CombustionEngine>(source)) {
      if (!step.powerLine) return;
      auto* unit = dynamic_cast<zelkDriveTrain::CombustionEngine*>(step.powerLine->getUnit(zelk::Name(engine->getName())));
      if (!unit) return corrupt(*target);
      unit->setThrottle(v);
      return;
    }
    if (auto clutch = as<DT::ManualClutch>(source)) {
      if (!step.powerLine) return;
      auto connector = findConnector(step.connectors, *clutch);
      if (!connector) return;
      auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(connector.get());
      if (!dry) return corrupt(*target);
      dry->setFraction(v);
      return;
    }
    if (auto gear = as<DT::Gear>(source)) {
      if (!step.powerLine) return;
      auto connector = getZelkDriveTrainConnector(step.connectors, gear);
      auto* engineGear = dynamic_cast<zelkDriveTrain::Gear*>(connector.get());
      if (!engineGear) return corrupt(*target);
      engineGear->setGearRatio(v);
      return;
    }
    SPDLOG_ERROR("Invalid source {} in FractionInput", nameOf(source));
    return;
  }
  if (auto input = as<PS::Position1DInput>(target)) {
    auto spring = as<P3I::LinearSpring>(input->source());
    if (!spring) return corrupt(*target);
    if (!step.assembly) return;
    if (auto* lock = controllerOf<zelk::LockController>(findSecondaryConstraint(secondaryConstraints, spring->getName()), *target)) lock->setPosition(v);
    return;
  }
  SPDLOG_ERROR("Invalid target {} in RealInputSignal", target->getName());
}

void InputSignalListener::applyInt(const Step& step, const PS::IntInputSignal& signal) {
  const auto target = signal.target();
  auto input = as<PS::IntInput>(target);
  if (!input) {
    SPDLOG_ERROR("Invalid target {} in IntInputSignal", nameOf(target));
    return;
  }
  auto source = input->source();
  auto gearBox = as<DT::GearBox>(source);
  if (!gearBox) {
    SPDLOG_ERROR("Invalid source {} in IntInput", nameOf(source));
    return;
  }
  if (!step.powerLine) return;
  auto connector = getZelkDriveTrainConnector(step.connectors, gearBox);
  // A number beyond every gear saturates, so that it picks the last gear.
  const int gear = static_cast<int>(std::clamp<std::int64_t>(signal.value(), std::numeric_limits<int>::min(),
                                                             std::numeric_limits<int>::max()));
  zelk::ref_ptr<zelkDriveTrain::GearBox> engineGearBox = dynamic_cast<zelkDriveTrain::GearBox*>(connector.get());
  if (!engineGearBox) return corrupt(*target);
  engineGearBox->setGear(TavrinToZelkMapper::mapGearBoxGear(gearBox, engineGearBox, gear));
}

void InputSignalListener::applyVec3(const Step& step, const PS::Vec3InputSignal& signal) {
  const auto target = signal.target();
  const bool linear = as<tavrin::Physics3D::Signals::LinearVelocity3DInput>(target) != nullptr;
  const bool angular = as<tavrin::Physics3D::Signals::AngularVelocity3DInput>(target) != nullptr;
  if (!linear && !angular) {
    SPDLOG_ERROR("Invalid target {} in Vec3InputSignal", nameOf(target));
    return;
  }
  std::shared_ptr<tavrin::Physics3D::Bodies::RigidBody> body;
  if (linear) body = as<tavrin::Physics3D::Bodies::RigidBody>(
                  std::static_pointer_cast<tavrin::Physics3D::Signals::LinearVelocity3DInput>(target)->source());
  else body = as<tavrin::Physics3D::Bodies::RigidBody>(
           std::static_pointer_cast<tavrin::Physics3D::Signals::AngularVelocity3DInput>(target)->source());
  if (!body) {
    auto source = linear ? nameOf(std::static_pointer_cast<tavrin::Physics3D::Signals::LinearVelocity3DInput>(target)->source())
                         : nameOf(std::static_pointer_cast<tavrin::Physics3D::Signals::AngularVelocity3DInput>(target)->source());
    SPDLOG_ERROR("Invalid source {} in {}", source, linear ? "LinearVelocity3DInput" : "AngularVelocity3DInput");
    return;
  }
  const auto value = signal.value();
  if (!value) {
    SPDLOG_WARN("Input signal for {} holds no vector, which is not applied", target->getName());
    return;
  }
  const zelk::Vec3 vector(value->x(), value->y(), value->z());
  if (!std::isfinite(vector.x()) || !std::isfinite(vector.y()) || !std::isfinite(vector.z())) {
    SPDLOG_WARN("Input signal for {} holds ({}, {}, {}), which is not applied", target->getName(), vector.x(),
                vector.y(), vector.z());
    return;
  }
  if (!step.assembly) return;
  zelk::RigidBody* engineBody = step.assembly->getRigidBody(zelk::Name(body->getName()), true);
  if (!engineBody) return corrupt(*target);
  if (linear) engineBody->setVelocity(vector);
  else engineBody->setAngularVelocity(vector);
}

void InputSignalListener::applyBool(const Step& step, const PS::BoolInputSignal& signal) {
  const auto target = signal.target();
  const bool b = signal.value();
  if (auto input = as<PS::EnableInteractionInput>(target)) {
    auto interaction = as<tavrin::Physics::Interactions::Interaction>(input->source());
    if (!interaction || !step.assembly) return;
    if (zelk::ElementaryConstraint* entry = findSecondaryConstraint(secondaryConstraints, interaction->getName())) {
      // An entry that is a whole joint switches the joint.
      if (auto* joint = dynamic_cast<zelk::Constraint*>(entry)) joint->setEnable(b);
      else entry->setEnable(b);
      return;
    }
    zelk::Constraint* constraint = step.assembly->getConstraint(zelk::Name(interaction->getName()), true);
    if (!constraint) return corrupt(*target);
    constraint->setEnable(b);
    return;
  }
  if (auto input = as<PS::EngageInput>(target)) {
    auto clutch = as<DT::AutomaticClutch>(input->source());
    if (!clutch) return corrupt(*target);
    if (!step.powerLine) return;
    auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(getZelkDriveTrainConnector(step.connectors, clutch).get());
    if (!dry) return corrupt(*target);
    dry->setEngage(b);
    return;
  }
  if (auto input = as<PS::ActivateInput>(target)) {
    auto gripper = as<tavrin::Robotics::EndEffectors::VacuumGripper>(input->source());
    if (!gripper) return corrupt(*target);
    if (!step.assembly) return;
    auto* suction = dynamic_cast<zelkModel::SuctionGripper*>(step.assembly->getAssembly(zelk::Name(gripper->getName()), true));
    zelkModel::VacuumSystem* vacuum = suction ? suction->getVacuumSystem() : nullptr;
    if (!vacuum) return corrupt(*target);
    vacuum->setEnablePump(b);
    return;
  }
  if (auto input = as<DT::Signals::TorqueConverterLockUpInput>(target)) {
    auto source = input->source();
    auto converter = as<DT::EmpiricalTorqueConverter>(source);
    if (!converter) {
      SPDLOG_ERROR("Invalid source {} in BoolInput", nameOf(source));
      return;
    }
    if (!step.powerLine) return;
    auto* engineConverter =
        dynamic_cast<zelkDriveTrain::TorqueConverter*>(getZelkDriveTrainConnector(step.connectors, converter).get());
    if (!engineConverter) return corrupt(*target);
    engineConverter->enableLockUp(b);
    return;
  }
  SPDLOG_ERROR("Invalid target {} in BoolInputSignal", nameOf(target));
}

}  // namespace zelktavrin
