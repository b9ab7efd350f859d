// The output signal listener's readers of Boolean, integer, one-dimensional
// and drive-train values, one per output class. Each tests the class of the
// output's source in one place and reads the engine object named after it.
#include <zelktavrin/OutputSignalListener.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <typeinfo>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/DriveTrain/AutomaticClutch.h>
#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/DriveTrain/EmpiricalTorqueConverter.h>
#include <tavrin/DriveTrain/Gear.h>
#include <tavrin/DriveTrain/GearBox.h>
#include <tavrin/DriveTrain/ManualClutch.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterPumpTorqueOutput.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterTurbineTorqueOutput.h>
#include <tavrin/DriveTrain/TorqueMotor.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Interactions/Interaction1DOF.h>
#include <tavrin/Physics/Signals/AngleOutput.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DOutput.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/BoolOutput.h>
#include <tavrin/Physics/Signals/DistanceValue.h>
#include <tavrin/Physics/Signals/Force1DOutput.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/FractionOutput.h>
#include <tavrin/Physics/Signals/FractionValue.h>
#include <tavrin/Physics/Signals/IntOutput.h>
#include <tavrin/Physics/Signals/LinearVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Position1DOutput.h>
#include <tavrin/Physics/Signals/RelativeVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Torque1DOutput.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Velocity1DValue.h>
#include <tavrin/Physics1D/Bodies/RotationalBody.h>
#include <tavrin/Physics1D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics1D/Interactions/VelocityMotor.h>
#include <tavrin/Physics3D/Interactions/ForceMotor.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/LinearRange.h>
#include <tavrin/Physics3D/Interactions/LinearSpring.h>
#include <tavrin/Physics3D/Interactions/LinearVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RangeInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/SpringInteraction1DOF.h>
#include <tavrin/Physics3D/Interactions/TorqueMotor.h>
#include <tavrin/Physics3D/Interactions/TorsionSpring.h>
#include <tavrin/Physics3D/Interactions/VelocityMotor.h>
#include <tavrin/Robotics/EndEffectors/VacuumGripper.h>
#include <zelk/Constraint.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>

#include "OutputReading.h"
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/detail/ModelSwitches.h>

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace P3I = tavrin::Physics3D::Interactions;
namespace DT = tavrin::DriveTrain;
using tavrin::Physics1D::Bodies::RotationalBody;
using tavrin::Physics::Interactions::Interaction;
using detail::FirstClass;
using reading::objectOf;

/// The first unit of the connector's input or output side, as a rotational
/// unit; null when the side has none.
zelkPowerLine::RotationalUnit* firstRotationalUnit(const zelkPowerLine::Connector& connector, bool input) {
  // Null covers three cases: the call reports no units, the set is empty, or the first unit is not
  // rotational. Later units are not tried, so a rotational one behind a first unit of another
  // class is not found.
  zelk::SetVector<zelkPowerLine::Unit*> units;
  const bool found = input ? connector.getInputUnits(units, true) : connector.getOutputUnits(units, true);
  if (!found || units.empty()) return nullptr;
  return dynamic_cast<zelkPowerLine::RotationalUnit*>(units[0]);
}

/// Whether the object is an interaction that the model switched off: when
/// the mapping gave it no controller, nothing it exerts is to be read.
bool switchedOff(const tavrin::Core::Object& object) {
  // An object that is no Interaction gives a null cast and so false: its missing controller is
  // then reported as a failure instead of being passed over as intended by the model.
  const auto* interaction = tavrin::Core::as<Interaction>(&object);
  return interaction && !interaction->enabled();
}

/// The effort of a controller's one row: none while it is switched off.
double effortOf(const zelk::ElementaryConstraint& controller) {
  // The enabled state is tested first, so a disabled controller reads as exactly 0 whatever its
  // row would return. Only row 0 is read, which suits controllers with a single row.
  return controller.isEnabled() ? controller.getCurrentForce(0) : 0.0;
}

}  // namespace

// Looks the connector up by the model object's name. It dereferences `connectors`, so the
// connectors of the output's scope must have been taken before a reader calls it. Null has two
// meanings: no connector has the name, which is logged here, or one has it but is not a T, which
// is not logged here. A caller that wants the second case reported must do so itself.
template <typename T>
T* OutputSignalListener::connectorOf(const tavrin::Core::Object& object) {
  const std::string& name = object.getName();
  if (auto* connector = EngineLookup::connector(*connectors, name)) return dynamic_cast<T*>(connector);
  if (reportFailure()) SPDLOG_ERROR("No zelk power line connector mapped from interaction name: {}", name);
  return nullptr;
}

void OutputSignalListener::readLockedUp(Slot& slot) {
  // A source of another class leaves `converter` null, which leaves `engine_` null too, so the
  // single test below covers both a wrong source and a converter without a fitting connector.
  const auto* converter = FirstClass<DT::EmpiricalTorqueConverter>(outputAs<PS::BoolOutput>(slot).source()).ptr<0>();
  auto* engine_ = converter ? connectorOf<zelkDriveTrain::TorqueConverter>(*converter) : nullptr;
  if (!engine_) return corrupt(slot);
  sendBool(engine_->isLockUpEnabled(), slot);
}

void OutputSignalListener::readEngaged(Slot& slot) {
  const auto* clutch = FirstClass<DT::AutomaticClutch>(outputAs<PS::BoolOutput>(slot).source()).ptr<0>();
  // The model's automatic clutch is read from a DryClutch, the same engine class that the manual
  // clutch is read from in readFraction and readRelativeVelocity1D.
  auto* engine_ = clutch ? connectorOf<zelkDriveTrain::DryClutch>(*clutch) : nullptr;
  if (!engine_) return corrupt(slot);
  sendBool(engine_->isEngaged(), slot);
}

void OutputSignalListener::readActivated(Slot& slot) {
  const auto* gripper =
      FirstClass<tavrin::Robotics::EndEffectors::VacuumGripper>(outputAs<PS::BoolOutput>(slot).source()).ptr<0>();
  // A gripper is found as a sub-assembly, not as a connector or constraint. The one found is only
  // the starting point: the loop below goes over all the engine grippers that belong with it.
  auto* suction = gripper ? engine.subAssembly<zelkModel::SuctionGripper>(slot.name.of(*gripper)) : nullptr;
  if (!suction) return corrupt(slot);
  // On only while the pump of every engine gripper made for it is on.
  bool whole = true, on = true;
  // Two results are gathered: `whole` stays true while each gripper has a vacuum system, `on`
  // while each pump also runs. With two grippers, one pump on and one off, `whole` is true and
  // `on` false, so false is sent.
  forEachEngineGripperOf(*suction, [&](zelkModel::SuctionGripper& each) {
    const zelkModel::VacuumSystem* vacuum = each.getVacuumSystem();
    whole = whole && vacuum;
    on = on && vacuum && vacuum->getEnablePump();
  });
  // This must come before the send: a gripper without a vacuum system also makes `on` false, which
  // would otherwise go out as a pump that is switched off.
  if (!whole) return corrupt(slot);
  sendBool(on, slot);
}

void OutputSignalListener::readInteractionEnabled(Slot& slot) {
  const auto* interaction = FirstClass<Interaction>(outputAs<PS::BoolOutput>(slot).source()).ptr<0>();
  if (!interaction) return corrupt(slot);
  // The secondary constraint mapped to the interaction takes precedence over a constraint that
  // carries its name, so the lookup by name further down runs only when the map has no entry.
  if (zelk::ElementaryConstraint* entry = slot.secondaryOf(engine, *interaction)) {
    // An entry that is also a whole Constraint answers for the constraint; any other answers for
    // its own row alone.
    auto* joint = dynamic_cast<zelk::Constraint*>(entry);
    return sendBool(joint ? joint->getEnable() : entry->isEnabled(), slot);
  }
  zelk::Constraint* found = engine.constraint(slot.name.of(*interaction));
  // A generic interaction (a robot joint's actuator that no model
  // specialised) has no engine counterpart by design, nor has one the model
  // switched off that the mapping gave nothing: the model's state is the
  // answer.
  if (!found && (detail::isGenericInteraction(*interaction) || !interaction->enabled()))
    return sendBool(interaction->enabled(), slot);
  // Still null here means an enabled, specialised interaction without an engine counterpart, which
  // the model alone cannot answer for.
  if (!found) return corrupt(slot);
  sendBool(found->getEnable(), slot);
}

void OutputSignalListener::readOtherBool(Slot& slot) {
  // No signal is sent from here; the source only serves to name what could not be read.
  unsupported(slot, "Physics::Signals::BoolOutput: ", objectOf(outputAs<PS::BoolOutput>(slot).source()));
}

void OutputSignalListener::readInt(Slot& slot) {
  const auto source = outputAs<PS::IntOutput>(slot).source();
  const auto* gearBox = FirstClass<DT::GearBox>(source).ptr<0>();
  // The readers keep two failures apart: unsupported means that the source's class has no reading
  // here, corrupt that the class is known but its engine object was not found or does not fit.
  if (!gearBox) return unsupported(slot, "Physics::Signals::IntOutput: ", objectOf(source));
  auto* engine_ = connectorOf<zelkDriveTrain::GearBox>(*gearBox);
  if (!engine_) return corrupt(slot);
  // The engine's gear index counts the reverse gears first, so their number is subtracted: with 2
  // reverse gears, index 0 gives -2, index 2 gives 0 and index 3 gives 1. The count is made signed
  // beforehand, so that low gears come out negative instead of wrapping.
  const auto reverse = static_cast<std::int32_t>(gearBox->reverse_gears().size());
  // The integer signal is built anew and added to the refresh's signals directly, without going
  // through the send helpers that can reuse the slot's earlier signal.
  fresh.push_back(
      PS::ValueOutputSignal::from_int(static_cast<std::int64_t>(engine_->getGear() - reverse), slot.output));
}

void OutputSignalListener::readForce1D(Slot& slot) {
  // The force of the controller's one row, for every source that the
  // mapping gives a controller on a prismatic degree of freedom.
  const FirstClass<P3I::ForceMotor, P3I::LinearVelocityMotor, P3I::LinearSpring, P3I::LinearRange> kind(
      outputAs<PS::Force1DOutput>(slot).source());
  // Whichever of the four classes matched, the object is needed only for its name, its enabled
  // state and the map lookup, so one base pointer serves them all.
  const auto* object = kind.asCommonBase<const tavrin::Core::Object>();
  if (!object) return;  // another source is left out without a word
  zelk::ElementaryConstraint* entry = slot.secondaryOf(engine, *object);
  if (!entry) {
    // The order of the two tests matters: reportFailure is asked only when a controller was to be
    // expected, so a source that the model switched off is not taken for a failing one.
    if (!switchedOff(*object) && reportFailure())
      SPDLOG_WARN("Source of force: {} is not mapped to ZELK secondary constraint.", object->getName());
    return;
  }
  // A controller that exists but is disabled still yields a signal, with the value 0, whereas a
  // missing controller yields none.
  sendReal<PS::Force1DValue>(effortOf(*entry), slot);
}

void OutputSignalListener::readAngle(Slot& slot) {
  const FirstClass<P3I::Hinge, RotationalBody, P3I::TorsionSpring> kind(outputAs<PS::AngleOutput>(slot).source());
  if (const auto* hinge = kind.ptr<0>()) {
    auto* joint = engine.constraint<zelk::Constraint1DOF>(slot.name.of(*hinge));
    if (!joint) return corrupt(slot);
    // The turns are added here and for the torsion spring below, so a change to one belongs in the
    // other too. The angle of a rotational body is sent as the unit gives it.
    return sendReal<PS::AngleValue>(joint->getAngle() + turnsOf(*joint), slot);
  }
  if (const auto* body = kind.ptr<1>()) {
    auto* unit = engine.unit<zelkPowerLine::RotationalUnit>(slot.name.of(*body));
    if (!unit) return corrupt(slot);
    return sendReal<PS::AngleValue>(unit->getAngle(), slot);
  }
  if (const auto* spring = kind.ptr<2>()) {
    // A spring the model switched off holds the angle the model gave it.
    auto* lock = dynamic_cast<zelk::LockController*>(slot.secondaryOf(engine, *spring));
    // An engine lock wins even when the model has switched the spring off; the model's own angle
    // is used only when no lock was found. A lock that no joint holds adds no turns: position 0.5
    // is sent as 0.5.
    if (lock) {
      const zelk::Constraint* joint = slot.holderOf<zelk::Constraint>(engine, lock);
      return sendReal<PS::AngleValue>(lock->getPosition() + (joint ? turnsOf(*joint) : 0.0), slot);
    }
    if (!spring->enabled()) return sendReal<PS::AngleValue>(spring->angle(), slot);
    return corrupt(slot);
  }
  corrupt(slot);
}

void OutputSignalListener::readTorque1D(Slot& slot) {
  const auto source = outputAs<PS::Torque1DOutput>(slot).source();
  // The classes in the order they are tested; the first four, and the three
  // drive-train connectors, are read alike.
  const FirstClass<P3I::TorqueMotor, P3I::TorsionSpring, P3I::RotationalVelocityMotor, P3I::RotationalRange,
                   tavrin::Physics1D::Interactions::RotationalVelocityMotor, DT::Gear, DT::ManualClutch, DT::GearBox,
                   DT::CombustionEngine, DT::TorqueMotor>
      kind(source);
  // The index is the class's place in the list above, and the tests below use these numbers: 0 to
  // 3 have a mapped controller, 4 a constraint of its own, 5 to 7 a connector, 8 is the combustion
  // engine and 9 the torque motor. Adding or moving a class shifts them, so the ranges and the ptr
  // and get arguments must change along with it.
  const int index = kind.index();
  const auto* object = kind.asCommonBase<const tavrin::Core::Object>();
  if (index >= 0 && index <= 3) {
    zelk::ElementaryConstraint* entry = slot.secondaryOf(engine, *object);
    if (!entry) {
      if (!switchedOff(*object) && reportFailure())
        SPDLOG_WARN("Source of torque: {} is not mapped to ZELK secondary constraint.", object->getName());
      return;
    }
    return sendReal<PS::Torque1DValue>(effortOf(*entry), slot);
  }
  if (index == 4) {
    // This motor is looked up by name among the constraints, not in the secondary map. When none
    // is found nothing is sent or logged; a null row needs no test, since the handler ignores it.
    if (zelk::Constraint* found = engine.constraint(slot.name.of(*object)))
      handleElementaryConstraintTorqueOutput(found->getElementaryConstraint(0), slot.output);
    return;
  }
  if (index >= 5 && index <= 7) {
    auto* connector = connectorOf<zelkPowerLine::Connector>(*object);
    // A connector may have no constraint, in which case there is no torque to read and the output
    // is left out without a message.
    if (connector && connector->getConstraint())
      handleElementaryConstraintTorqueOutput(connector->getConstraint()->getElementaryConstraint(), slot.output);
    return;
  }
  // This takes a shared pointer where the other branches use a plain one, because the handler's
  // parameter is one.
  if (auto engine_ = kind.get<8>()) return handleCombustionEngineTorqueOutput(engine_, slot.output);
  if (const auto* motor = kind.ptr<9>()) {
    // The torque comes from a dynamic field on the model's motor and not from an engine object, so
    // it is as recent as the last write to that field. A field that holds no real number is sent
    // as 0.
    const tavrin::Core::Any last = motor->getDynamic(kLastMotorTorqueField);
    return sendReal<PS::Torque1DValue>(last.isReal() ? last.asReal() : 0.0, slot);
  }
  unsupported(slot, "Physics::Signals::Torque1DOutput: ", objectOf(source));
}

void OutputSignalListener::readPosition1D(Slot& slot) {
  const auto source = outputAs<PS::Position1DOutput>(slot).source();
  const FirstClass<P3I::Prismatic, P3I::LinearSpring, P3I::LinearRange> kind(source);
  if (const auto* prismatic = kind.ptr<0>()) {
    auto* joint = engine.constraint<zelk::Constraint1DOF>(slot.name.of(*prismatic));
    if (!joint) return corrupt(slot);
    // For a prismatic joint the one coordinate that getAngle returns is a length, hence the
    // distance value, and no turns are added.
    return sendReal<PS::DistanceValue>(joint->getAngle(), slot);
  }
  if (const auto* spring = kind.ptr<1>()) {
    auto* lock = dynamic_cast<zelk::LockController*>(slot.secondaryOf(engine, *spring));
    // As for the torsion spring, the engine's lock comes first, then the model's position for a
    // spring switched off; only an enabled spring without a lock is an error.
    if (lock) return sendReal<PS::DistanceValue>(lock->getPosition(), slot);
    if (!spring->enabled()) return sendReal<PS::DistanceValue>(spring->position(), slot);
    return corrupt(slot);
  }
  if (const auto* range = kind.ptr<2>()) {
    // The position the range bounds: that of the joint's coordinate its
    // controller acts on, or of the joint of its own when it found none.
    if (auto* controller = dynamic_cast<zelk::RangeController*>(slot.secondaryOf(engine, *range))) {
      // The joint that holds the controller is tried with one degree of freedom first, then with
      // two. When it is neither, control falls through to the lookup by the range's name, as it
      // does when there is no range controller at all.
      if (auto* joint = slot.holderOf<zelk::Constraint1DOF>(engine, controller))
        return sendReal<PS::DistanceValue>(joint->getAngle(), slot);
      if (auto* joint = slot.holderOf<zelk::Constraint2DOF>(engine, controller))
        return sendReal<PS::DistanceValue>(joint->getAngle(zelk::Constraint2DOF::FIRST), slot);
    }
    auto* joint = engine.constraint<zelk::Constraint1DOF>(slot.name.of(*range));
    if (joint) return sendReal<PS::DistanceValue>(joint->getAngle(), slot);
    // A range the model switched off bounds nothing: nothing to read.
    if (!range->enabled()) return;
    return corrupt(slot);
  }
  unsupported(slot, "Physics::Signals::Position1DOutput: ", objectOf(source));
}

void OutputSignalListener::readAngularVelocity1D(Slot& slot) {
  const auto source = outputAs<PS::AngularVelocity1DOutput>(slot).source();
  const FirstClass<P3I::Hinge, RotationalBody, tavrin::Physics1D::Interactions::RotationalVelocityMotor,
                   P3I::RotationalVelocityMotor>
      kind(source);
  if (const auto* hinge = kind.ptr<0>()) {
    auto* joint = engine.constraint<zelk::Constraint1DOF>(slot.name.of(*hinge));
    if (!joint) return corrupt(slot);
    // Hinges and bodies report the speed they actually have, whereas both kinds of velocity motor
    // below report the speed they aim for, which may differ while the motor is held back.
    return sendReal<PS::AngularVelocity1DValue>(joint->getCurrentSpeed(), slot);
  }
  if (const auto* body = kind.ptr<1>()) {
    auto* unit = engine.unit<zelkPowerLine::RotationalUnit>(slot.name.of(*body));
    if (!unit) return corrupt(slot);
    return sendReal<PS::AngularVelocity1DValue>(unit->getAngularVelocity(), slot);
  }
  if (const auto* motor = kind.ptr<2>()) {
    // The one-dimensional motor is a named constraint of its own, while the three-dimensional one
    // is a mapped controller, so the two need separate lookups.
    auto* velocity = engine.constraint<zelkDriveTrain::VelocityConstraint>(slot.name.of(*motor));
    if (!velocity) return corrupt(slot);
    return sendReal<PS::AngularVelocity1DValue>(velocity->getTargetVelocity(), slot);
  }
  if (const auto* motor = kind.ptr<3>()) return readTargetSpeed<PS::AngularVelocity1DValue>(*motor, slot);
  unsupported(slot, "Physics::Signals::AngularVelocity1DOutput: ", objectOf(source), true);
}

void OutputSignalListener::readLinearVelocity1D(Slot& slot) {
  const auto source = outputAs<PS::LinearVelocity1DOutput>(slot).source();
  const FirstClass<P3I::Prismatic, P3I::LinearVelocityMotor> kind(source);
  if (const auto* prismatic = kind.ptr<0>()) {
    auto* joint = engine.constraint<zelk::Constraint1DOF>(slot.name.of(*prismatic));
    if (!joint) return corrupt(slot);
    return sendReal<PS::Velocity1DValue>(joint->getCurrentSpeed(), slot);
  }
  if (const auto* motor = kind.ptr<1>()) return readTargetSpeed<PS::Velocity1DValue>(*motor, slot);
  unsupported(slot, "Physics::Signals::LinearVelocity1DOutput: ", objectOf(source));
}

// Kind decides only the value class of the signal: readAngularVelocity1D and readLinearVelocity1D
// share this lookup and its fallbacks, each with its own class.
template <typename Kind>
void OutputSignalListener::readTargetSpeed(const P3I::VelocityMotor& motor, Slot& slot) {
  // A velocity motor is the target-speed controller named after it. One the
  // model switched off that the mapping gave none keeps the speed the model
  // gave it.
  auto* controller = dynamic_cast<zelk::TargetSpeedController*>(slot.secondaryOf(engine, motor));
  // The controller's speed is preferred even for a motor that is switched off, so the model's
  // target speed goes out only when there is no controller to ask.
  if (controller) return sendReal<Kind>(controller->getSpeed(), slot);
  if (!motor.enabled()) return sendReal<Kind>(motor.target_speed(), slot);
  corrupt(slot);
}

void OutputSignalListener::readFraction(Slot& slot) {
  const auto source = outputAs<PS::FractionOutput>(slot).source();
  const FirstClass<DT::ManualClutch, DT::Gear> kind(source);
  if (const auto* clutch = kind.ptr<0>()) {
    // There is no corrupt call in this reader: a missing name has already been logged by
    // connectorOf, and a connector of another class is passed over.
    if (auto* engine_ = connectorOf<zelkDriveTrain::DryClutch>(*clutch))
      sendReal<PS::FractionValue>(engine_->getFraction(), slot);
    return;
  }
  if (const auto* gear = kind.ptr<1>()) {
    // For a gear the fraction is its gear ratio, sent in the same value class as the clutch's
    // fraction.
    if (auto* engine_ = connectorOf<zelkDriveTrain::Gear>(*gear)) sendReal<PS::FractionValue>(engine_->getGearRatio(), slot);
    return;
  }
  unsupported(slot, "Physics::Signals::FractionOutput: ", objectOf(source));
}

void OutputSignalListener::readRelativeVelocity1D(Slot& slot) {
  const auto source = outputAs<PS::RelativeVelocity1DOutput>(slot).source();
  const FirstClass<DT::EmpiricalTorqueConverter, DT::ManualClutch> kind(source);
  if (const auto* converter = kind.ptr<0>()) {
    auto* engine_ = connectorOf<zelkDriveTrain::TorqueConverter>(*converter);
    if (!engine_) return;
    auto* in = firstRotationalUnit(*engine_, true);
    auto* out = firstRotationalUnit(*engine_, false);
    // The ratio needs a rotational unit on both sides; one missing side makes the whole reading
    // fail.
    if (!in || !out) return corrupt(slot);
    const double w = in->getAngularVelocity();
    // For a converter the value is the output speed divided by the input speed: 150 over 200 gives
    // 0.75. An input at exactly 0 gives 0 instead of a division by zero. The clutch below sends
    // its slip in the same value class, so what the number means depends on the source.
    return sendReal<PS::AngularVelocity1DValue>(w == 0.0 ? 0.0 : out->getAngularVelocity() / w, slot);
  }
  if (const auto* clutch = kind.ptr<1>()) {
    auto* engine_ = connectorOf<zelkDriveTrain::DryClutch>(*clutch);
    if (!engine_) return corrupt(slot);
    return sendReal<PS::AngularVelocity1DValue>(engine_->getSlip(), slot);
  }
  unsupported(slot, "Physics::Signals::RelativeVelocity1DOutput: ", objectOf(source));
}

void OutputSignalListener::readConverterTorque(Slot& slot) {
  // A null cast is taken to mean the turbine output, and the static_cast below relies on that:
  // this reader must be given no output class other than these two.
  const auto* pump = tavrin::Core::as<DT::Signals::TorqueConverterPumpTorqueOutput>(slot.output.get());
  const auto converter =
      pump ? pump->torque_converter()
           : static_cast<const DT::Signals::TorqueConverterTurbineTorqueOutput&>(*slot.output).torque_converter();
  // The first torque converter of that name: a connector of another class
  // with the name does not hide it.
  auto* engine_ = converter ? EngineLookup::connector<zelkDriveTrain::TorqueConverter>(
                                  *connectors, converter->getName(), false)
                            : nullptr;
  if (!engine_) return corrupt(slot);
  // Only the pump's torque changes sign: an engine value of 40 is sent as -40 for the pump, while
  // a turbine value of 90 is sent as 90.
  sendReal<PS::Torque1DValue>(pump ? -engine_->getPumpTorque() : engine_->getTurbineTorque(), slot);
}

}  // namespace zelktavrin
