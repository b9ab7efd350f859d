// How the input signal listener applies one signal: the signal's class
// decides, then the class of its target input, then the class of the input's
// source; the engine object is the one named after the source. Every failure
// is logged and ends the handling of that one signal. Real and Boolean values
// are applied per target, the same for a signal and for a joint of a robot
// input signal, and what is found for a target is kept in its memo (the
// lookups of engine objects by name as the output side keeps them).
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
#include "OutputReading.h"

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
  if (const auto* named = tavrin::Core::as<tavrin::Core::Object>(object.get())) return named->getName();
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

using detail::FirstClass;
using detail::TargetMemo;

/// The memo's class answer for a target among the classes of one kind of
/// value; a memo last used for the other kind starts afresh.
detail::ClassMemo& targetClasses(TargetMemo& memo, TargetMemo::Kind kind) {
  if (memo.kind != kind) {
    memo = TargetMemo{};
    memo.kind = kind;
  }
  return memo.target;
}

/// The memo's class answer for a source among the classes that the target
/// class of that index reads.
detail::ClassMemo& sourceClasses(TargetMemo& memo, int targetClass) {
  if (memo.sourceClasses != targetClass) {
    memo.source = detail::ClassMemo{};
    memo.sourceClasses = targetClass;
    memo.castFrom = nullptr;
    memo.cast = nullptr;
  }
  return memo.source;
}

/// The memo of what was found for the source in the engine, by the source's
/// name: what was found under another name is forgotten. The name held keeps
/// its text alive, so a name sharing its text is the same name.
detail::ClassMemo& foundFor(TargetMemo& memo, const tavrin::Core::Object& source) {
  const tavrin::Core::ObjectName& name = source.getObjectName();
  if (memo.sourceName.sharesTextWith(name)) return memo.source;
  if (memo.sourceName.str() != name.str()) memo.source.forgetFound();
  memo.sourceName = name;
  return memo.source;
}

/// The entry of the secondary-constraint map named like the source.
zelk::ElementaryConstraint* secondaryOf(TargetMemo& memo, const tavrin::Core::Object& source,
                                        const SecondaryConstraintsMap& map) {
  return reading::inSnapshot<zelk::ElementaryConstraint>(
      foundFor(memo, source), [&] { return findSecondaryConstraint(map, source.getName()); });
}

/// The joint of the assembly named like the source.
zelk::Constraint* constraintOf(TargetMemo& memo, const tavrin::Core::Object& source, zelkSDK::Assembly& assembly) {
  return reading::inEngine<zelk::Constraint>(
      foundFor(memo, source), [&] { return assembly.getConstraint(zelk::Name(source.getName()), true); });
}

/// The sub-assembly named like the source.
zelkSDK::Assembly* assemblyOf(TargetMemo& memo, const tavrin::Core::Object& source, zelkSDK::Assembly& assembly) {
  return reading::inEngine<zelkSDK::Assembly>(
      foundFor(memo, source), [&] { return assembly.getAssembly(zelk::Name(source.getName()), true); });
}

/// The power-line unit named like the source. Gaining a unit changes no
/// revision of the engine's, so the count of units keys the memo too.
zelkPowerLine::Unit* unitOf(TargetMemo& memo, const tavrin::Core::Object& source, zelkPowerLine::PowerLine& line) {
  detail::ClassMemo& found = foundFor(memo, source);
  if (memo.units != line.getUnits().size()) {
    memo.units = line.getUnits().size();
    found.engineNames = found.engineContent = ~0ul;
  }
  return reading::inEngine<zelkPowerLine::Unit>(found, [&] { return line.getUnit(zelk::Name(source.getName())); });
}

using tavrin::Core::as;

/// A map entry as the class Controller; null without a message when there
/// is no entry, null with the corrupt-simulation message for another class.
/// The memo keeps the last cast: a target class drives one controller class.
template <typename Controller>
Controller* controllerOf(zelk::ElementaryConstraint* entry, const PS::Input& target, TargetMemo& memo) {
  if (!entry || entry != memo.castFrom) {
    memo.castFrom = entry;
    memo.cast = dynamic_cast<Controller*>(entry);
  }
  auto* typed = static_cast<Controller*>(memo.cast);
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
  if (const auto* real = tavrin::Core::as<PS::RealInputSignal>(&signal)) {
    const auto target = real->target();
    if (!target) return;
    return applyReal(step, target, real->value(), memoOf(target));
  }
  if (const auto* integer = tavrin::Core::as<PS::IntInputSignal>(&signal)) return applyInt(step, *integer);
  if (const auto* vector = tavrin::Core::as<PS::Vec3InputSignal>(&signal)) return applyVec3(step, *vector);
  if (const auto* boolean = tavrin::Core::as<PS::BoolInputSignal>(&signal)) {
    const auto target = boolean->target();
    if (target) return applyBool(step, target, boolean->value(), memoOf(target));
    TargetMemo none;
    return applyBool(step, target, boolean->value(), none);
  }
  // Robot input signals, and every other class, were expanded or mean nothing here.
}

void InputSignalListener::applyReal(const Step& step, const std::shared_ptr<PS::Input>& target, double v,
                                    TargetMemo& memo) {
  if (!target) return;
  if (!std::isfinite(v)) {
    SPDLOG_WARN("Input signal for {} holds {}, which is not applied", target->getName(), v);
    return;
  }
  const FirstClass<PS::AngleInput, PS::AngularVelocity1DInput, PS::LinearVelocity1DInput, PS::Force1DInput,
                   PS::Torque1DInput, PS::FractionInput, PS::Position1DInput>
      input(targetClasses(memo, TargetMemo::Kind::Real), target);
  auto sources = [&memo, &input]() -> detail::ClassMemo& { return sourceClasses(memo, input.index()); };
  auto secondary = [&](const tavrin::Core::Object& source) {
    return secondaryOf(memo, source, secondaryConstraints);
  };

  if (auto angle = input.ptr<0>()) {
    const auto source = angle->source();
    auto* spring = FirstClass<P3I::TorsionSpring>(sources(), source).ptr<0>();
    if (!spring) return corrupt(*target);
    if (!step.assembly) return;
    zelk::ElementaryConstraint* entry = secondary(*spring);
    if (!entry) return corrupt(*target);
    if (auto* lock = controllerOf<zelk::LockController>(entry, *target, memo)) lock->setPosition(v);
    return;
  }
  if (auto speed = input.ptr<1>()) {
    const FirstClass<tavrin::Physics1D::Interactions::RotationalVelocityMotor, P3I::RotationalVelocityMotor> source(
        sources(), speed->source());
    if (auto motor = source.ptr<0>()) {
      if (!step.assembly || !step.powerLine) return;
      auto* constraint = dynamic_cast<zelkDriveTrain::VelocityConstraint*>(constraintOf(memo, *motor, *step.assembly));
      if (!constraint) return corrupt(*target);
      constraint->setTargetVelocity(v);
      return;
    }
    if (auto motor = source.ptr<1>()) {
      if (!step.assembly) return;
      zelk::ElementaryConstraint* entry = secondary(*motor);
      if (!entry) return corrupt(*target);
      if (auto* controller = controllerOf<zelk::TargetSpeedController>(entry, *target, memo)) controller->setSpeed(v);
      return;
    }
    return corrupt(*target);
  }
  if (auto speed = input.ptr<2>()) {
    const auto source = speed->source();
    auto* motor = FirstClass<P3I::LinearVelocityMotor>(sources(), source).ptr<0>();
    if (!motor) return corrupt(*target);
    if (!step.assembly) return;
    zelk::ElementaryConstraint* entry = secondary(*motor);
    if (!entry) return corrupt(*target);
    if (auto* controller = controllerOf<zelk::TargetSpeedController>(entry, *target, memo)) controller->setSpeed(v);
    return;
  }
  if (auto force = input.ptr<3>()) {
    const auto source = force->source();
    auto* motor = FirstClass<P3I::ForceMotor>(sources(), source).ptr<0>();
    if (!motor || !step.assembly) return;
    if (auto* effort = controllerOf<zelk::TargetSpeedController>(secondary(*motor), *target, memo)) {
      const double c = clampEffort(v, *motor);
      effort->setForceRange(c, c, 0);
    }
    return;
  }
  if (auto torque = input.ptr<4>()) {
    auto source = torque->source();
    const FirstClass<P3I::TorqueMotor, DT::TorqueMotor> kind(sources(), source);
    if (auto motor = kind.ptr<0>()) {
      if (!step.assembly) return;
      if (auto* effort = controllerOf<zelk::TargetSpeedController>(secondary(*motor), *target, memo)) {
        const double c = clampEffort(v, *motor);
        effort->setForceRange(c, c, 0);
      }
      return;
    }
    if (auto motor = kind.ptr<1>()) {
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
  if (auto fraction = input.ptr<5>()) {
    auto source = fraction->source();
    const FirstClass<DT::CombustionEngine, DT::ManualClutch, DT::Gear> kind(sources(), source);
    if (auto engine = kind.ptr<0>()) {
      if (!step.powerLine) return;
      auto* unit = dynamic_cast<zelkDriveTrain::CombustionEngine*>(unitOf(memo, *engine, *step.powerLine));
      if (!unit) return corrupt(*target);
      unit->setThrottle(v);
      return;
    }
    if (auto clutch = kind.ptr<1>()) {
      if (!step.powerLine) return;
      auto connector = findConnector(step.connectors, *clutch);
      if (!connector) return;
      auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(connector.get());
      if (!dry) return corrupt(*target);
      dry->setFraction(v);
      return;
    }
    if (auto gear = kind.get<2>()) {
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
  if (auto position = input.ptr<6>()) {
    const auto source = position->source();
    auto* spring = FirstClass<P3I::LinearSpring>(sources(), source).ptr<0>();
    if (!spring) return corrupt(*target);
    if (!step.assembly) return;
    if (auto* lock = controllerOf<zelk::LockController>(secondary(*spring), *target, memo)) lock->setPosition(v);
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

void InputSignalListener::applyBool(const Step& step, const std::shared_ptr<PS::Input>& target, bool b,
                                    TargetMemo& memo) {
  const FirstClass<PS::EnableInteractionInput, PS::EngageInput, PS::ActivateInput,
                   DT::Signals::TorqueConverterLockUpInput>
      input(targetClasses(memo, TargetMemo::Kind::Bool), target);
  auto sources = [&memo, &input]() -> detail::ClassMemo& { return sourceClasses(memo, input.index()); };

  if (auto enable = input.ptr<0>()) {
    const auto source = enable->source();
    auto* interaction = FirstClass<tavrin::Physics::Interactions::Interaction>(sources(), source).ptr<0>();
    if (!interaction || !step.assembly) return;
    if (zelk::ElementaryConstraint* entry = secondaryOf(memo, *interaction, secondaryConstraints)) {
      // An entry that is a whole joint switches the joint.
      if (auto* joint = dynamic_cast<zelk::Constraint*>(entry)) joint->setEnable(b);
      else entry->setEnable(b);
      return;
    }
    zelk::Constraint* constraint = constraintOf(memo, *interaction, *step.assembly);
    if (!constraint) return corrupt(*target);
    constraint->setEnable(b);
    return;
  }
  if (auto engage = input.ptr<1>()) {
    auto clutch = FirstClass<DT::AutomaticClutch>(sources(), engage->source()).get<0>();
    if (!clutch) return corrupt(*target);
    if (!step.powerLine) return;
    auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(getZelkDriveTrainConnector(step.connectors, clutch).get());
    if (!dry) return corrupt(*target);
    dry->setEngage(b);
    return;
  }
  if (auto activate = input.ptr<2>()) {
    const auto source = activate->source();
    auto* gripper = FirstClass<tavrin::Robotics::EndEffectors::VacuumGripper>(sources(), source).ptr<0>();
    if (!gripper) return corrupt(*target);
    if (!step.assembly) return;
    auto* suction = dynamic_cast<zelkModel::SuctionGripper*>(assemblyOf(memo, *gripper, *step.assembly));
    zelkModel::VacuumSystem* vacuum = suction ? suction->getVacuumSystem() : nullptr;
    if (!vacuum) return corrupt(*target);
    vacuum->setEnablePump(b);
    return;
  }
  if (auto lockUp = input.ptr<3>()) {
    auto source = lockUp->source();
    auto converter = FirstClass<DT::EmpiricalTorqueConverter>(sources(), source).get<0>();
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
