// How the input signal listener applies one signal: the signal's class
// decides, then the class of its target input (one applier per class), then
// the class of the input's source; the engine object is the one named after
// the source, looked up anew in every step. Every failure is logged and ends
// the handling of that one signal. Real and Boolean values are applied per
// target, the same for a signal and for a joint of a robot input signal.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>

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

#include <zelktavrin/JointTurns.h>
#include <zelktavrin/TavrinToZelkMapper.h>

#include "InputSignalStep.h"
#include <zelktavrin/detail/ClassTests.h>
#include <zelktavrin/detail/ModelSwitches.h>

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace P3I = tavrin::Physics3D::Interactions;
namespace DT = tavrin::DriveTrain;
using detail::FirstClass;
using detail::TargetMemo;

/// The model object's name, "null" for none.
template <typename T>
std::string nameOf(const std::shared_ptr<T>& object) {
  if (!object) return "null";
  // An object that does not derive from tavrin::Core::Object has no name to ask for, so it reads
  // "null" as well. The result only goes into log lines, never into a look-up.
  if (const auto* named = tavrin::Core::as<tavrin::Core::Object>(object.get())) return named->getName();
  return "null";
}

// Returns void, so a void applier can write "return corrupt(target)" to log and leave in one
// statement. The line names the target input, not the source or the engine object that could not
// be found.
void corrupt(const PS::Input& target) {
  SPDLOG_ERROR("Corrupt simulation unable to process input for {}", target.getName());
}

/// The value that a torque or force motor applies: at most the maximum
/// effort, then at least the minimum; crossed limits leave the minimum.
double clampEffort(double value, const tavrin::Physics::Interactions::Interaction1DOF& motor) {
  // With limits -10 to 10, a value of 25 becomes 10, and -40 passes the first test and becomes -10
  // in the second. With crossed limits, maximum 5 and minimum 8, a value of 6 becomes 5 and then
  // 8. The order of the two tests decides that result, and std::clamp could not replace them, as
  // it is undefined for crossed limits.
  double clamped = value > motor.max_effort() ? motor.max_effort() : value;
  if (motor.min_effort() > clamped) clamped = motor.min_effort();
  return clamped;
}

/// The memo's record of the target last seen; a memo last used for the
/// other kind of value starts afresh.
detail::ClassMemo& targetClasses(TargetMemo& memo, TargetMemo::Kind kind) {
  // The real and the boolean appliers test a target against different class lists, so a record
  // made for one list must not be read against the other. Assigning a fresh memo also drops the
  // remembered controller, the last cast and the mark that a switch was already refused.
  if (memo.kind != kind) {
    memo = TargetMemo{};
    memo.kind = kind;
  }
  return memo.target;
}

using tavrin::Core::as;

/// The target as its class T, whose source() the applier reads.
template <typename T>
const T& targetAs(const PS::Input& target) {
  // The cast is unchecked. It holds because an applier is reached only through the table entry at
  // the index that FirstClass found for this same target, so each applier must name here the class
  // that stands at its own place in the list.
  return static_cast<const T&>(target);
}

/// A snapshot entry as the class Controller; null without a message when
/// there is no entry, null with the corrupt-simulation message for another
/// class. The memo keeps the last cast, with the class it was cast to.
template <typename Controller>
Controller* controllerOf(zelk::ElementaryConstraint* entry, const PS::Input& target, TargetMemo& memo) {
  // A repeated call with the same entry and the same Controller skips the dynamic_cast. A failed
  // cast is remembered too, so a wrong entry is reported at each signal but cast only once in a
  // row. A null entry takes this branch every time and yields null.
  if (!entry || entry != memo.castFrom || memo.castTo != &typeid(Controller)) {
    memo.castFrom = entry;
    memo.castTo = &typeid(Controller);
    memo.cast = dynamic_cast<Controller*>(entry);
  }
  // The stored pointer is turned back without a check, which is valid only because castTo now says
  // that it was made as a Controller.
  auto* typed = static_cast<Controller*>(memo.cast);
  if (entry && !typed) corrupt(target);
  return typed;
}

/// The effort motor's controller driven to the clamped value.
template <typename Motor>
void applyEffort(zelk::ElementaryConstraint* entry, const PS::Input& target, double v, const Motor& motor,
                 TargetMemo& memo) {
  // A missing entry comes back as null from controllerOf without a message, so nothing is applied
  // and nothing is logged; an entry of another class has already been reported there.
  if (auto* effort = controllerOf<zelk::TargetSpeedController>(entry, target, memo)) {
    const double c = clampEffort(v, motor);
    // Both ends of the range get the same number, which leaves the controller one effort to apply
    // instead of a span to choose from. With motor limits of -50 to 50, a signal of 80 gives the
    // range 50 to 50.
    effort->setForceRange(c, c, 0);
  }
}

}  // namespace

// Answers from the memo while the engine look-up has the same scope selected and the source still
// carries the same name text; otherwise it asks the look-up again. The scope is part of the test
// because two scopes can hold different controllers under one name. secondaryFound lets a null
// answer be remembered as well, so a missing controller is not searched for at every signal.
zelk::ElementaryConstraint* InputSignalListener::secondaryOf(TargetMemo& memo, const tavrin::Core::Object& source) const {
  const tavrin::Core::ObjectName& name = source.getObjectName();
  if (!memo.secondaryFound || memo.secondaryScope != engine.selected() || !memo.secondaryName.sharesTextWith(name)) {
    memo.secondary = engine.secondary(name.str());
    memo.secondaryName = name;
    memo.secondaryScope = engine.selected();
    memo.secondaryFound = true;
  }
  return memo.secondary;
}

// Tests the signal classes in turn and stops at the first that fits. Real and Boolean signals go
// on with the memo kept for their target, while integer and vector signals are resolved from the
// model at each call.
void InputSignalListener::apply(const Step& step, const PS::InputSignal& signal) {
  if (const auto* real = tavrin::Core::as<PS::RealInputSignal>(&signal)) {
    const auto target = real->target();
    // A real signal without a target is dropped here without a message, since memoOf and the log
    // lines of applyReal need one.
    if (!target) return;
    return applyReal(step, target, real->value(), memoOf(target));
  }
  if (const auto* integer = tavrin::Core::as<PS::IntInputSignal>(&signal)) return applyInt(step, *integer);
  if (const auto* vector = tavrin::Core::as<PS::Vec3InputSignal>(&signal)) return applyVec3(step, *vector);
  if (const auto* boolean = tavrin::Core::as<PS::BoolInputSignal>(&signal)) {
    const auto target = boolean->target();
    if (target) return applyBool(step, target, boolean->value(), memoOf(target));
    // A missing target is still passed on, because applyBool is where it gets reported. There is
    // no target to find a memo by, so a temporary one is used for this call.
    TargetMemo none;
    return applyBool(step, target, boolean->value(), none);
  }
  // Robot input signals, and every other class, were expanded or mean nothing here.
}

void InputSignalListener::applyReal(const Step& step, const InputPtr& target, double v, TargetMemo& memo) {
  if (!target) return;
  // Tested before anything else is looked up. A NaN would otherwise get through clampEffort
  // unchanged, since every comparison with it is false, and end up in the engine.
  if (!std::isfinite(v)) {
    SPDLOG_WARN("Input signal for {} holds {}, which is not applied", target->getName(), v);
    return;
  }
  // The target classes in the order they are tested, and their appliers.
  const FirstClass<PS::AngleInput, PS::AngularVelocity1DInput, PS::LinearVelocity1DInput, PS::Force1DInput,
                   PS::Torque1DInput, PS::FractionInput, PS::Position1DInput>
      input(targetClasses(memo, TargetMemo::Kind::Real), target);
  // The order must match the class list above entry by entry, as the index found there picks the
  // applier here. Force1DInput, for instance, is at index 3 and so is applyForce. A class added to
  // one list needs its applier at the same place in the other.
  static constexpr RealApplier appliers[] = {
      &InputSignalListener::applyAngle,  &InputSignalListener::applyAngularVelocity,
      &InputSignalListener::applyLinearVelocity, &InputSignalListener::applyForce,
      &InputSignalListener::applyTorque, &InputSignalListener::applyFraction,
      &InputSignalListener::applyPosition,
  };
  // A negative index means that no listed class fits; it must not reach the table below.
  if (input.index() < 0) {
    SPDLOG_ERROR("Invalid target {} in RealInputSignal", target->getName());
    return;
  }
  (this->*appliers[input.index()])(step, *target, v, memo);
}

// The source's class is tested before the assembly, so a wrongly connected input is reported even
// when there is no assembly to act on, while a missing assembly ends the call quietly. Several of
// the appliers below keep this order.
void InputSignalListener::applyAngle(const Step& step, const Input& target, double v, TargetMemo& memo) {
  auto* spring = FirstClass<P3I::TorsionSpring>(targetAs<PS::AngleInput>(target).source()).ptr<0>();
  if (!spring) return corrupt(target);
  if (!step.assembly) return;
  zelk::ElementaryConstraint* entry = secondaryOf(memo, *spring);
  // Tested here because controllerOf stays silent for a null entry.
  if (!entry) return corrupt(target);
  auto* lock = controllerOf<zelk::LockController>(entry, target, memo);
  if (!lock) return;
  // The model's angle, in the engine's coordinate of the joint.
  const zelk::Constraint* joint = anyJointTurns() ? engine.holderOf(lock) : nullptr;
  // holderOf walks the constraints of the scope's assembly, so the joint is searched for only when
  // anyJointTurns() holds. Without a joint the offset is 0 and v is set as it is. With v = 7.0 and
  // an offset of 6.25 the lock is set to 0.75.
  lock->setPosition(v - (joint ? turnsOf(*joint) : 0.0));
}

// The two motor classes live in different places. The one-dimensional motor is a whole constraint
// found by its name, and it needs the power line as well as the assembly; the three-dimensional
// motor is a secondary constraint of a joint and takes the path through secondaryOf and
// controllerOf.
void InputSignalListener::applyAngularVelocity(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const FirstClass<tavrin::Physics1D::Interactions::RotationalVelocityMotor, P3I::RotationalVelocityMotor> source(
      targetAs<PS::AngularVelocity1DInput>(target).source());
  if (const auto* motor = source.ptr<0>()) {
    if (!step.assembly || !step.powerLine) return;
    auto* constraint = engine.constraint<zelkDriveTrain::VelocityConstraint>(memo.name.of(*motor));
    if (!constraint) return corrupt(target);
    return constraint->setTargetVelocity(v);
  }
  if (const auto* motor = source.ptr<1>()) {
    if (!step.assembly) return;
    zelk::ElementaryConstraint* entry = secondaryOf(memo, *motor);
    if (!entry) return corrupt(target);
    if (auto* controller = controllerOf<zelk::TargetSpeedController>(entry, target, memo)) controller->setSpeed(v);
    return;
  }
  corrupt(target);
}

// Takes the same path as the three-dimensional motor in applyAngularVelocity: source class,
// assembly, entry by name, then a TargetSpeedController that receives the speed.
void InputSignalListener::applyLinearVelocity(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const auto* motor =
      FirstClass<P3I::LinearVelocityMotor>(targetAs<PS::LinearVelocity1DInput>(target).source()).ptr<0>();
  if (!motor) return corrupt(target);
  if (!step.assembly) return;
  zelk::ElementaryConstraint* entry = secondaryOf(memo, *motor);
  if (!entry) return corrupt(target);
  if (auto* controller = controllerOf<zelk::TargetSpeedController>(entry, target, memo)) controller->setSpeed(v);
}

void InputSignalListener::applyForce(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const auto* motor = FirstClass<P3I::ForceMotor>(targetAs<PS::Force1DInput>(target).source()).ptr<0>();
  if (!motor || !step.assembly) return;
  applyEffort(secondaryOf(memo, *motor), target, v, *motor, memo);
}

// A three-dimensional torque motor has a controller in the assembly and is driven through
// applyEffort. A drive train motor has none here: its clamped torque is put as a load on a
// rotational unit, so it asks for the power line instead of the assembly.
void InputSignalListener::applyTorque(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const auto source = targetAs<PS::Torque1DInput>(target).source();
  const FirstClass<P3I::TorqueMotor, DT::TorqueMotor> kind(source);
  if (const auto* motor = kind.ptr<0>()) {
    if (step.assembly) applyEffort(secondaryOf(memo, *motor), target, v, *motor, memo);
    return;
  }
  auto* motor = kind.ptr<1>();
  if (!motor) {
    SPDLOG_ERROR("Invalid source {} in Torque1DInput", nameOf(source));
    return;
  }
  if (!step.powerLine) return;
  // The load goes on the unit of the first charge that has an owner with a
  // rotational unit; each charge before it without one is reported.
  for (const auto& charge : motor->charges()) {
    // A null charge and a charge without an owner both end as a null unit, so they are reported in
    // the same way as an owner that has no rotational unit.
    auto owner = charge ? charge->getOwner() : nullptr;
    auto* unit = owner ? engine.unit<zelkPowerLine::RotationalUnit>(zelk::Name(owner->getName())) : nullptr;
    if (!unit) {
      corrupt(target);
      continue;
    }
    const double c = clampEffort(v, *motor);
    // The clamped torque is recorded on the model's motor, so the field holds what was applied and
    // not what the signal asked for. It is written only once a unit has been found.
    motor->setDynamic(kLastMotorTorqueField, tavrin::Core::Any(c));
    unit->getRotationalDimension()->addLoad(c);
    // Leaving after the first usable unit keeps the torque from being added once per charge. A
    // motor whose charges yield no unit gets no load and no new record.
    return;
  }
}

// One number serves three purposes, depending on the source: the throttle of an engine, the
// fraction of a manual clutch or the ratio of a gear. It is passed on without limits in each case.
void InputSignalListener::applyFraction(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const auto source = targetAs<PS::FractionInput>(target).source();
  const FirstClass<DT::CombustionEngine, DT::ManualClutch, DT::Gear> kind(source);
  if (kind.index() < 0) {
    SPDLOG_ERROR("Invalid source {} in FractionInput", nameOf(source));
    return;
  }
  if (!step.powerLine) return;
  if (const auto* engineModel = kind.ptr<0>()) {
    auto* unit = engine.unit<zelkDriveTrain::CombustionEngine>(memo.name.of(*engineModel));
    if (!unit) return corrupt(target);
    return unit->setThrottle(v);
  }
  if (const auto* clutch = kind.ptr<1>()) {
    // A clutch whose connector is missing is skipped without a word.
    auto* named = EngineLookup::connector(step.connectors, clutch->getName());
    if (!named) return;
    // A connector that exists but is no DryClutch is reported, unlike the missing one just above.
    auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(named);
    if (!dry) return corrupt(target);
    return dry->setFraction(v);
  }
  // Only the gear is left at this point, since the index is not negative and the two classes
  // before it have returned. The dynamic_cast gives null for a missing connector as well as for
  // one of another class, so both are reported.
  auto* gear = dynamic_cast<zelkDriveTrain::Gear*>(getZelkDriveTrainConnector(step.connectors, kind.get<2>()).get());
  if (!gear) return corrupt(target);
  gear->setGearRatio(v);
}

void InputSignalListener::applyPosition(const Step& step, const Input& target, double v, TargetMemo& memo) {
  const auto* spring = FirstClass<P3I::LinearSpring>(targetAs<PS::Position1DInput>(target).source()).ptr<0>();
  if (!spring) return corrupt(target);
  if (!step.assembly) return;
  // Unlike applyAngle, this sets v without an offset, and a missing entry ends here without a
  // message because controllerOf is silent for null.
  if (auto* lock = controllerOf<zelk::LockController>(secondaryOf(memo, *spring), target, memo)) lock->setPosition(v);
}

// Only a GearBox can be the source of an integer input. Target and source are both checked before
// the power line, so a wrong connection is logged even without one.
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
  // The model's gear number is translated for the engine's gear box, which takes both boxes. The
  // number arrives saturated: with a 32-bit int, 5000000000 becomes 2147483647, where a plain cast
  // would wrap to 705032704 and could no longer be told from a real request.
  engineGearBox->setGear(TavrinToZelkMapper::mapGearBoxGear(gearBox, engineGearBox, gear));
}

void InputSignalListener::applyVec3(const Step& step, const PS::Vec3InputSignal& signal) {
  namespace S3 = tavrin::Physics3D::Signals;
  const auto target = signal.target();
  const auto linear = as<S3::LinearVelocity3DInput>(target);
  // The second class is tried only when the first does not fit, so exactly one of the two pointers
  // is set after the check below, and testing "linear" alone is enough from there on.
  const auto angular = linear ? nullptr : as<S3::AngularVelocity3DInput>(target);
  if (!linear && !angular) {
    SPDLOG_ERROR("Invalid target {} in Vec3InputSignal", nameOf(target));
    return;
  }
  const auto body = linear ? as<tavrin::Physics3D::Bodies::RigidBody>(linear->source())
                            : as<tavrin::Physics3D::Bodies::RigidBody>(angular->source());
  if (!body) {
    SPDLOG_ERROR("Invalid source {} in {}", linear ? nameOf(linear->source()) : nameOf(angular->source()),
                 linear ? "LinearVelocity3DInput" : "AngularVelocity3DInput");
    return;
  }
  const auto value = signal.value();
  // The vector is held by pointer and can be absent, so this test has to come before its
  // components are read.
  if (!value) {
    SPDLOG_WARN("Input signal for {} holds no vector, which is not applied", target->getName());
    return;
  }
  const zelk::Vec3 vector(value->x(), value->y(), value->z());
  // One component that is not finite rejects the whole vector; the other two are not applied on
  // their own. This is tested before the assembly, so such a signal is logged even when there is
  // no assembly.
  if (!std::isfinite(vector.x()) || !std::isfinite(vector.y()) || !std::isfinite(vector.z())) {
    SPDLOG_WARN("Input signal for {} holds ({}, {}, {}), which is not applied", target->getName(), vector.x(),
                vector.y(), vector.z());
    return;
  }
  if (!step.assembly) return;
  // The engine body is found by the name of the model's body at every call, with no memo in
  // between.
  zelk::RigidBody* engineBody = engine.body(zelk::Name(body->getName()));
  if (!engineBody) return corrupt(*target);
  if (linear) engineBody->setVelocity(vector);
  else engineBody->setAngularVelocity(vector);
}

void InputSignalListener::applyBool(const Step& step, const InputPtr& target, bool b, TargetMemo& memo) {
  // The target classes in the order they are tested, and their appliers.
  const FirstClass<PS::EnableInteractionInput, PS::EngageInput, PS::ActivateInput,
                   DT::Signals::TorqueConverterLockUpInput>
      input(targetClasses(memo, TargetMemo::Kind::Bool), target);
  // Paired by position with the class list above, as in applyReal: ActivateInput is at index 2 and
  // so is applyActivate.
  static constexpr BoolApplier appliers[] = {
      &InputSignalListener::applyEnable,
      &InputSignalListener::applyEngage,
      &InputSignalListener::applyActivate,
      &InputSignalListener::applyLockUp,
  };
  // Also catches the null target that apply() lets through, which is why the name is read with
  // nameOf. The call below dereferences the target, so nothing may go past here without one.
  if (input.index() < 0) {
    SPDLOG_ERROR("Invalid target {} in BoolInputSignal", nameOf(target));
    return;
  }
  (this->*appliers[input.index()])(step, *target, b, memo);
}

// Looks for the interaction in two places, first among the secondary constraints and then among
// the whole constraints, both by name. When neither has it, whyNotSwitchable tells a kind of
// interaction that cannot be switched, which gets a warning with the reason, from one that ought
// to be there, which is reported as corrupt.
void InputSignalListener::applyEnable(const Step& step, const Input& target, bool b, TargetMemo& memo) {
  const auto* interaction = FirstClass<tavrin::Physics::Interactions::Interaction>(
                                targetAs<PS::EnableInteractionInput>(target).source())
                                .ptr<0>();
  if (!interaction || !step.assembly) return;
  if (zelk::ElementaryConstraint* entry = secondaryOf(memo, *interaction)) {
    // An entry that is a whole joint switches the joint.
    if (auto* joint = dynamic_cast<zelk::Constraint*>(entry)) joint->setEnable(b);
    else entry->setEnable(b);
    return;
  }
  zelk::Constraint* constraint = engine.constraint(memo.name.of(*interaction));
  if (constraint) return constraint->setEnable(b);
  const char* why = detail::whyNotSwitchable(*interaction);
  if (!why) return corrupt(target);
  // Said once for the input: the engine will not hold the switch later either.
  if (memo.notSwitchableSaid) return;
  // The mark lives in the memo, so the warning can appear again once the memo has been started
  // afresh.
  memo.notSwitchableSaid = true;
  // The class as a model names it: "tavrin::DriveTrain::Gear" is DriveTrain.Gear.
  std::string_view cls = interaction->classRecord().name;
  if (cls.starts_with("tavrin::")) cls.remove_prefix(8);
  std::string type;
  // In "DriveTrain::Gear" the pair is met at i = 10: one dot is written and the extra increment
  // steps over the second colon. At the last character compare() sees only that one character,
  // which never equals the pair, so nothing is read past the end.
  for (std::size_t i = 0; i < cls.size(); ++i) {
    if (cls.compare(i, 2, "::") == 0) {
      type += '.';
      ++i;
    } else {
      type += cls[i];
    }
  }
  SPDLOG_WARN("Input {} cannot switch {} ({}) while the simulation runs: {}", target.getName(), interaction->getName(),
              type, why);
}

// The automatic clutch is a DryClutch in the engine too, but it is switched as a whole, where the
// manual clutch in applyFraction is given a fraction. The connector is found through the model's
// clutch, so the memo has no use here.
void InputSignalListener::applyEngage(const Step& step, const Input& target, bool b, TargetMemo&) {
  auto clutch = FirstClass<DT::AutomaticClutch>(targetAs<PS::EngageInput>(target).source()).get<0>();
  if (!clutch) return corrupt(target);
  if (!step.powerLine) return;
  auto* dry = dynamic_cast<zelkDriveTrain::DryClutch*>(getZelkDriveTrainConnector(step.connectors, clutch).get());
  if (!dry) return corrupt(target);
  dry->setEngage(b);
}

void InputSignalListener::applyActivate(const Step& step, const Input& target, bool b, TargetMemo& memo) {
  const auto* gripper = FirstClass<tavrin::Robotics::EndEffectors::VacuumGripper>(
                            targetAs<PS::ActivateInput>(target).source())
                            .ptr<0>();
  if (!gripper) return corrupt(target);
  if (!step.assembly) return;
  // The gripper is a sub-assembly of its own in the engine, found by name and class; this one is
  // the starting point for reaching the others made for the same model gripper.
  auto* suction = engine.subAssembly<zelkModel::SuctionGripper>(memo.name.of(*gripper));
  if (!suction) return corrupt(target);
  // Every engine gripper made for it: one per body that holds its cups.
  bool whole = true;
  forEachEngineGripperOf(*suction, [&](zelkModel::SuctionGripper& each) {
    if (zelkModel::VacuumSystem* vacuum = each.getVacuumSystem()) vacuum->setEnablePump(b);
    else whole = false;
  });
  // A gripper without a vacuum system does not stop the loop, so the pumps of the others are
  // switched all the same. The message comes once, after the loop, however many lacked one.
  if (!whole) corrupt(target);
}

// The source's class is checked and logged before the power line is asked for. A connector that is
// missing or is no TorqueConverter ends as null in the cast and is reported.
void InputSignalListener::applyLockUp(const Step& step, const Input& target, bool b, TargetMemo&) {
  const auto source = targetAs<DT::Signals::TorqueConverterLockUpInput>(target).source();
  auto converter = FirstClass<DT::EmpiricalTorqueConverter>(source).get<0>();
  if (!converter) {
    SPDLOG_ERROR("Invalid source {} in BoolInput", nameOf(source));
    return;
  }
  if (!step.powerLine) return;
  auto* engineConverter =
      dynamic_cast<zelkDriveTrain::TorqueConverter*>(getZelkDriveTrainConnector(step.connectors, converter).get());
  if (!engineConverter) return corrupt(target);
  engineConverter->enableLockUp(b);
}

}  // namespace zelktavrin
