// The output signal listener: its construction and refresh, and the reading
// of the outputs of zero- and one-dimensional values and of the drive train.
// Bodies and observer frames are read in ReadSpatialOutputs.cpp.
#include <zelktavrin/OutputSignalListener.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <typeinfo>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/DriveTrain/AutomaticClutch.h>
#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/DriveTrain/EmpiricalTorqueConverter.h>
#include <tavrin/DriveTrain/Gear.h>
#include <tavrin/DriveTrain/GearBox.h>
#include <tavrin/DriveTrain/ManualClutch.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterLockedUpOutput.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterPumpTorqueOutput.h>
#include <tavrin/DriveTrain/Signals/TorqueConverterTurbineTorqueOutput.h>
#include <tavrin/DriveTrain/TorqueMotor.h>
#include <tavrin/Physics/Interactions/Interaction.h>
#include <tavrin/Physics/Interactions/Interaction1DOF.h>
#include <tavrin/Physics/Signals/ActivatedOutput.h>
#include <tavrin/Physics/Signals/AngleOutput.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/AngularVelocity1DOutput.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/BoolOutput.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/DistanceValue.h>
#include <tavrin/Physics/Signals/EngagedOutput.h>
#include <tavrin/Physics/Signals/Force1DOutput.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/FractionOutput.h>
#include <tavrin/Physics/Signals/FractionValue.h>
#include <tavrin/Physics/Signals/IntOutput.h>
#include <tavrin/Physics/Signals/InteractionEnabledOutput.h>
#include <tavrin/Physics/Signals/LinearVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/Position1DOutput.h>
#include <tavrin/Physics/Signals/RelativeVelocity1DOutput.h>
#include <tavrin/Physics/Signals/Torque1DOutput.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Physics/Signals/Velocity1DValue.h>
#include <tavrin/Physics1D/Bodies/RotationalBody.h>
#include <tavrin/Physics1D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/ForceMotor.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/LinearSpring.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/Interactions/RotationalRange.h>
#include <tavrin/Physics3D/Interactions/RotationalVelocityMotor.h>
#include <tavrin/Physics3D/Interactions/TorqueMotor.h>
#include <tavrin/Physics3D/Interactions/TorsionSpring.h>
#include <tavrin/Robotics/EndEffectors/VacuumGripper.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/SourceIndex.h>
#include <zelk/Constraint.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelkModel/SuctionGripper.h>

#include "OutputReading.h"
#include <zelktavrin/detail/ClassTests.h>

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
namespace P3I = tavrin::Physics3D::Interactions;
namespace DT = tavrin::DriveTrain;
using VOS = PS::ValueOutputSignal;
using OutputPtr = std::shared_ptr<PS::Output>;
using detail::FirstClass;

/// The typed form of the connector lookup: the first connector named like the
/// interaction, as the class Connector (null without a message when it is of
/// another class); null after an error when no connector has the name.
template <typename Connector>
zelk::ref_ptr<Connector> getSpecificZelkDriveTrainConnector(
    const DriveTrainConnectors& connectors, const std::shared_ptr<tavrin::Physics::Interactions::Interaction>& interaction) {
  return zelk::ref_ptr<Connector>(dynamic_cast<Connector*>(getZelkDriveTrainConnector(connectors, interaction).get()));
}

/// The first unit of a set of the connector's input or output side, as a
/// rotational unit; null when the side has none.
zelkPowerLine::RotationalUnit* firstRotationalUnit(const zelkPowerLine::Connector& connector, bool input) {
  zelk::SetVector<zelkPowerLine::Unit*> units;
  const bool found = input ? connector.getInputUnits(units, true) : connector.getOutputUnits(units, true);
  if (!found || units.empty()) return nullptr;
  return dynamic_cast<zelkPowerLine::RotationalUnit*>(units[0]);
}

/// Whether the interaction is of one of the generic classes, which the
/// mapping gives no engine object.
bool isGenericInteraction(const tavrin::Physics::Interactions::Interaction& interaction) {
  const std::type_info& type = typeid(interaction);
  return type == typeid(tavrin::Physics::Interactions::Interaction) ||
         type == typeid(tavrin::Physics::Interactions::Interaction1DOF);
}

}  // namespace

OutputSignalListener::OutputSignalListener(zelkSDK::Assembly* assembly_,
                                           const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                                           std::shared_ptr<OutputSignalQueue> output_queue)
    : zelkSDK::StepEventListener(POST_STEP), outputQueue(std::move(output_queue)) {
  if (!outputQueue) throw std::invalid_argument("OutputSignalListener: the output queue (output_queue) is null");
  if (!tavrin_scene) throw std::invalid_argument("OutputSignalListener: the scene (tavrin_scene) is null");
  if (!assembly_) SPDLOG_ERROR("OutputSignalListener created with null assembly");
  outputs = findAllOutputs(tavrin_scene);
  outputClasses.reserve(outputs.size());
  sourceClasses.resize(outputs.size());
  keptSignals.resize(outputs.size());
  for (const auto& output : outputs) {
    outputClasses.push_back(output ? reading::classifyOutput(*output) : reading::OutputClass::None);
    if (auto robot = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotOutput>(output))
      robotOutputs.push_back(std::move(robot));
  }
  robotIndexes.resize(robotOutputs.size());
  if (assembly_) {
    assembly = assembly_;
    zelkSDK::Assembly* found = assembly_->getAssembly(zelk::Name(kTavrinPowerLineName), true);
    if (!found) SPDLOG_ERROR("OutputSignalListener created with invalid assembly missing TavrinPowerLine");
    else if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) powerLine = line;
  }
  setName("OutputSignalListener");
  if (assembly_) secondaryConstraints = createSecondaryConstraintsMap(*assembly_);
}

OutputSignalListener::~OutputSignalListener() = default;

void OutputSignalListener::post(const zelk::TimeStamp&) {
  if (!simulationChecked) simulationChecked = warnUnlessSimulated(*this, assembly.get(), "output");
  syncOutputSignals();
}

void OutputSignalListener::syncOutputSignals() {
  if (powerLine) connectors = powerLine->getConnectors();
  outputQueue->clear();
  if (reportedByRobot.empty()) {
    readOutputs(false);
    sendRobotSignals();
  } else {
    readOutputs(true);
    // The robot outputs gather by the names of the outputs just read, so
    // reading the others changes nothing for them: when all of them failed,
    // their errors stand as logged and they are not asked again.
    if (!sendRobotSignals()) readUnreported();
  }
  connectors.clear();
}

void OutputSignalListener::readOutputs(bool reported) {
  if (!reported) {
    // Most outputs of a large model are switched off: testing that here, in
    // a loop that does nothing else, lets the reads of their flags overlap.
    for (std::size_t i = 0; i < outputs.size(); ++i)
      if (const auto* output = outputs[i].get(); output && output->enabled()) readEnabled(i);
    return;
  }
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!reportedByRobot[i]) continue;
    readEnabled(i);
    readEnds[i] = outputQueue->size();
  }
}

void OutputSignalListener::readEnabled(std::size_t i) {
  const auto& output = outputs[i];
  if (!output || !output->enabled()) return;
  reading = i;
  try {
    readOutput(output, outputClasses[i], sourceClasses[i]);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Output {} could not be read: {}", output->getName(), e.what());
  }
}

void OutputSignalListener::readUnreported() {
  // The queue holds the signals of the reported outputs; they go back in
  // among the others' in discovery order, as a full refresh sends them.
  const std::vector<OutputSignalPtr> reported = outputQueue->popSignals();
  std::size_t taken = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!reportedByRobot[i]) {
      readEnabled(i);
      continue;
    }
    for (; taken < readEnds[i]; ++taken) outputQueue->send(reported[taken]);
  }
}

bool OutputSignalListener::sendRobotSignals() {
  bool robotSignals = false;
  for (std::size_t r = 0; r < robotOutputs.size(); ++r) {
    const auto& robot = robotOutputs[r];
    try {
      if (auto signal = robot->gather(robot, outputQueue->getSignals(), robotIndexes[r])) {
        outputQueue->send(std::move(signal));
        robotSignals = true;
      }
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot output {} could not be read: {}", robot->getName(), e.what());
    }
  }
  return robotSignals;
}

void OutputSignalListener::setRobotSourcesOnly(bool only) {
  reportedByRobot.clear();
  readEnds.clear();
  if (!only || robotOutputs.empty()) return;
  // The robot outputs gather their signals by the names of their sources.
  std::vector<std::string_view> gathered;
  for (const auto& robot : robotOutputs) robot->appendSourceNames(gathered);
  const std::unordered_set<std::string_view> names(gathered.begin(), gathered.end());
  reportedByRobot.reserve(outputs.size());
  for (const auto& output : outputs)
    reportedByRobot.push_back(output && names.count(std::string_view(output->getName())) != 0);
  readEnds.assign(outputs.size(), 0);
}

template <typename Kind>
void OutputSignalListener::sendReal(double value, const OutputPtr& output) {
  std::shared_ptr<VOS>& kept = keptSignals[reading];
  if (!VOS::refill_real(kept, typeid(Kind), value, output.get())) kept = VOS::create(Kind::create(value), output);
  outputQueue->send(kept);
}

void OutputSignalListener::sendBool(bool value, const OutputPtr& output) {
  std::shared_ptr<VOS>& kept = keptSignals[reading];
  if (!VOS::refill_bool(kept, value, output.get())) kept = VOS::create(PS::BoolValue::create(value), output);
  outputQueue->send(kept);
}

void OutputSignalListener::handleElementaryConstraintTorqueOutput(zelk::ElementaryConstraint* constraint,
                                                                  std::shared_ptr<PS::Output> output) {
  if (constraint) outputQueue->send(VOS::from_torque_1d(constraint->getCurrentForce(0), std::move(output)));
}

void OutputSignalListener::handleElementaryConstraintForceOutput(zelk::ElementaryConstraint* constraint,
                                                                 std::shared_ptr<PS::Output> output) {
  if (constraint) outputQueue->send(VOS::from_force_1d(constraint->getCurrentForce(0), std::move(output)));
}

void OutputSignalListener::handleCombustionEngineTorqueOutput(std::shared_ptr<DT::CombustionEngine> engine,
                                                              std::shared_ptr<PS::Output> output) {
  auto* unit = powerLine && engine ? dynamic_cast<zelkDriveTrain::CombustionEngine*>(
                                         powerLine->getUnit(zelk::Name(engine->getName())))
                                   : nullptr;
  if (!unit) return reading::corrupt(*output);
  outputQueue->send(VOS::from_torque_1d(unit->getOutputTorque(), std::move(output)));
}

void OutputSignalListener::readOutput(const OutputPtr& output, reading::OutputClass cls, detail::ClassMemo& memo) {
  using reading::OutputClass;
  if (cls == OutputClass::None) return;
  if (cls >= OutputClass::Position3D && cls <= OutputClass::ConnectorAcceleration)
    return readSpatialOutput(output, cls, memo);
  readScalarOutput(output, cls, memo);
}

void OutputSignalListener::readScalarOutput(const OutputPtr& output, reading::OutputClass cls, detail::ClassMemo& memo) {
  using reading::corrupt;
  using reading::OutputClass;
  using reading::unsupported;
  auto send = [&](std::shared_ptr<VOS> signal) { outputQueue->send(std::move(signal)); };
  // Both lookups are made for the object of the memo, the output's source.
  auto constraint = [&](const tavrin::Core::Object& source) -> zelk::Constraint* {
    if (!assembly) return nullptr;
    return reading::inEngine<zelk::Constraint>(
        memo, [&] { return assembly->getConstraint(zelk::Name(source.getName()), true); });
  };
  auto secondary = [&](const tavrin::Core::Object& source) -> zelk::ElementaryConstraint* {
    return reading::inSnapshot<zelk::ElementaryConstraint>(
        memo, [&] { return findSecondaryConstraint(secondaryConstraints, source.getName()); });
  };
  auto unit = [&](const tavrin::Core::Object& source) -> zelkPowerLine::Unit* {
    return powerLine ? powerLine->getUnit(zelk::Name(source.getName())) : nullptr;
  };
  // A joint's constraint as the one-dimensional constraint it is read as;
  // the memo keeps it cast.
  auto joint1DOF = [&](const tavrin::Core::Object& source) -> zelk::Constraint1DOF* {
    if (!assembly) return nullptr;
    return reading::inEngine<zelk::Constraint1DOF>(memo, [&] {
      return dynamic_cast<zelk::Constraint1DOF*>(assembly->getConstraint(zelk::Name(source.getName()), true));
    });
  };

  if (cls >= OutputClass::LockedUp && cls <= OutputClass::OtherBool) {
    const auto& out = static_cast<const PS::BoolOutput&>(*output);
    auto source = out.source();
    if (cls == OutputClass::LockedUp) {
      auto converter = std::dynamic_pointer_cast<DT::EmpiricalTorqueConverter>(source);
      if (!converter) return corrupt(*output);
      auto* engine = dynamic_cast<zelkDriveTrain::TorqueConverter*>(getZelkDriveTrainConnector(connectors, converter).get());
      if (!engine) return corrupt(*output);
      return sendBool(engine->isLockUpEnabled(), output);
    }
    if (cls == OutputClass::Engaged) {
      auto clutch = std::dynamic_pointer_cast<DT::AutomaticClutch>(source);
      if (!clutch) return corrupt(*output);
      auto* engine = dynamic_cast<zelkDriveTrain::DryClutch*>(getZelkDriveTrainConnector(connectors, clutch).get());
      if (!engine) return corrupt(*output);
      return sendBool(engine->isEngaged(), output);
    }
    if (cls == OutputClass::Activated) {
      auto gripper = std::dynamic_pointer_cast<tavrin::Robotics::EndEffectors::VacuumGripper>(source);
      if (!gripper || !assembly) return corrupt(*output);
      auto* suction = dynamic_cast<zelkModel::SuctionGripper*>(assembly->getAssembly(zelk::Name(gripper->getName()), true));
      zelkModel::VacuumSystem* vacuum = suction ? suction->getVacuumSystem() : nullptr;
      if (!vacuum) return corrupt(*output);
      return sendBool(vacuum->getEnablePump(), output);
    }
    if (cls == OutputClass::InteractionEnabled) {
      auto interaction = FirstClass<tavrin::Physics::Interactions::Interaction>(memo, source).get<0>();
      if (!interaction) return corrupt(*output);
      if (zelk::ElementaryConstraint* entry = secondary(*interaction)) {
        auto* joint = dynamic_cast<zelk::Constraint*>(entry);
        return sendBool(joint ? joint->getEnable() : entry->isEnabled(), output);
      }
      zelk::Constraint* found = constraint(*interaction);
      // A generic interaction (a robot joint's actuator that no model
      // specialised) has no engine counterpart by design: its model state is
      // the answer.
      if (!found && isGenericInteraction(*interaction)) return sendBool(interaction->enabled(), output);
      if (!found) return corrupt(*output);
      return sendBool(found->getEnable(), output);
    }
    return unsupported("Physics::Signals::BoolOutput: ", *output, reading::objectOf(source));
  }

  if (cls == OutputClass::Int) {
    const auto& out = static_cast<const PS::IntOutput&>(*output);
    auto gearBox = std::dynamic_pointer_cast<DT::GearBox>(out.source());
    if (!gearBox) return unsupported("Physics::Signals::IntOutput: ", *output, reading::objectOf(out.source()));
    auto* engine = dynamic_cast<zelkDriveTrain::GearBox*>(getZelkDriveTrainConnector(connectors, gearBox).get());
    if (!engine) return corrupt(*output);
    const std::int32_t reverse = static_cast<std::int32_t>(gearBox->reverse_gears().size());
    return send(VOS::from_int(static_cast<std::int64_t>(engine->getGear() - reverse), output));
  }

  if (cls == OutputClass::Force1D) {
    const auto& out = static_cast<const PS::Force1DOutput&>(*output);
    if (auto motor = std::dynamic_pointer_cast<P3I::ForceMotor>(out.source())) {
      zelk::ElementaryConstraint* entry = findSecondaryConstraint(secondaryConstraints, motor->getName());
      if (!entry) SPDLOG_WARN("Source of force: {} is not mapped to ZELK secondary constraint.", motor->getName());
      else sendReal<PS::Force1DValue>(entry->getCurrentForce(0), output);
    }
    return;
  }

  if (cls == OutputClass::Angle) {
    const auto& out = static_cast<const PS::AngleOutput&>(*output);
    const FirstClass<P3I::Hinge, tavrin::Physics1D::Bodies::RotationalBody, P3I::TorsionSpring> source(memo, out.source());
    if (auto hinge = source.get<0>()) {
      auto* joint = joint1DOF(*hinge);
      if (!joint) return corrupt(*output);
      return sendReal<PS::AngleValue>(joint->getAngle(), output);
    }
    if (auto body = source.get<1>()) {
      auto* rotational = dynamic_cast<zelkPowerLine::RotationalUnit*>(unit(*body));
      if (!rotational) return corrupt(*output);
      return sendReal<PS::AngleValue>(rotational->getAngle(), output);
    }
    if (auto spring = source.get<2>()) {
      auto* lock = dynamic_cast<zelk::LockController*>(secondary(*spring));
      if (!lock) return corrupt(*output);
      return sendReal<PS::AngleValue>(lock->getPosition(), output);
    }
    return corrupt(*output);
  }

  if (cls == OutputClass::Torque1D) {
    const auto& out = static_cast<const PS::Torque1DOutput&>(*output);
    auto source = out.source();
    // The classes in the order they are tested; the first four and the three
    // drive-train ones are read alike.
    const FirstClass<P3I::TorqueMotor, P3I::TorsionSpring, P3I::RotationalVelocityMotor, P3I::RotationalRange,
                     tavrin::Physics1D::Interactions::RotationalVelocityMotor, DT::Gear, DT::ManualClutch, DT::GearBox,
                     DT::CombustionEngine, DT::TorqueMotor>
        kind(memo, source);
    const int index = kind.index();
    if (index >= 0 && index <= 3) {
      const tavrin::Core::Object* object = kind.as<tavrin::Core::Object>();
      zelk::ElementaryConstraint* entry = secondary(*object);
      if (!entry) SPDLOG_WARN("Source of torque: {} is not mapped to ZELK secondary constraint.", object->getName());
      else sendReal<PS::Torque1DValue>(entry->getCurrentForce(0), output);
      return;
    }
    if (auto motor = kind.get<4>()) {
      if (zelk::Constraint* found = constraint(*motor)) handleElementaryConstraintTorqueOutput(found->getElementaryConstraint(0), output);
      return;
    }
    if (index >= 5 && index <= 7) {
      auto connector = getZelkDriveTrainConnector(connectors, std::dynamic_pointer_cast<tavrin::Core::Object>(source));
      if (connector && connector->getConstraint())
        handleElementaryConstraintTorqueOutput(connector->getConstraint()->getElementaryConstraint(), output);
      return;
    }
    if (auto engine = kind.get<8>()) {
      handleCombustionEngineTorqueOutput(engine, output);
      return;
    }
    if (auto motor = kind.get<9>()) {
      const tavrin::Core::Any last = motor->getDynamic(kLastMotorTorqueField);
      return sendReal<PS::Torque1DValue>(last.isReal() ? last.asReal() : 0.0, output);
    }
    return unsupported("Physics::Signals::Torque1DOutput: ", *output, reading::objectOf(source));
  }

  if (cls == OutputClass::Position1D) {
    const auto& out = static_cast<const PS::Position1DOutput&>(*output);
    auto source = out.source();
    const FirstClass<P3I::Prismatic, P3I::LinearSpring> kind(memo, source);
    if (auto prismatic = kind.get<0>()) {
      auto* joint = joint1DOF(*prismatic);
      if (!joint) return corrupt(*output);
      return sendReal<PS::DistanceValue>(joint->getAngle(), output);
    }
    if (auto spring = kind.get<1>()) {
      auto* lock = dynamic_cast<zelk::LockController*>(secondary(*spring));
      if (!lock) return corrupt(*output);
      return sendReal<PS::DistanceValue>(lock->getPosition(), output);
    }
    return unsupported("Physics::Signals::Position1DOutput: ", *output, reading::objectOf(source));
  }

  if (cls == OutputClass::AngularVelocity1D) {
    const auto& out = static_cast<const PS::AngularVelocity1DOutput&>(*output);
    auto source = out.source();
    const FirstClass<P3I::Hinge, tavrin::Physics1D::Bodies::RotationalBody,
                     tavrin::Physics1D::Interactions::RotationalVelocityMotor>
        kind(memo, source);
    if (auto hinge = kind.get<0>()) {
      auto* joint = joint1DOF(*hinge);
      if (!joint) return corrupt(*output);
      return sendReal<PS::AngularVelocity1DValue>(joint->getCurrentSpeed(), output);
    }
    if (auto body = kind.get<1>()) {
      auto* rotational = dynamic_cast<zelkPowerLine::RotationalUnit*>(unit(*body));
      if (!rotational) return corrupt(*output);
      return sendReal<PS::AngularVelocity1DValue>(rotational->getAngularVelocity(), output);
    }
    if (auto motor = kind.get<2>()) {
      auto* velocity = dynamic_cast<zelkDriveTrain::VelocityConstraint*>(constraint(*motor));
      if (!velocity) return corrupt(*output);
      return sendReal<PS::AngularVelocity1DValue>(velocity->getTargetVelocity(), output);
    }
    return unsupported("Physics::Signals::AngularVelocity1DOutput: ", *output, reading::objectOf(source), reading::Wording::Old);
  }

  if (cls == OutputClass::LinearVelocity1D) {
    const auto& out = static_cast<const PS::LinearVelocity1DOutput&>(*output);
    auto source = out.source();
    if (auto prismatic = FirstClass<P3I::Prismatic>(memo, source).get<0>()) {
      auto* joint = joint1DOF(*prismatic);
      if (!joint) return corrupt(*output);
      return sendReal<PS::Velocity1DValue>(joint->getCurrentSpeed(), output);
    }
    return unsupported("Physics::Signals::LinearVelocity1DOutput: ", *output, reading::objectOf(source));
  }

  if (cls == OutputClass::Fraction) {
    const auto& out = static_cast<const PS::FractionOutput&>(*output);
    auto source = out.source();
    if (auto clutch = std::dynamic_pointer_cast<DT::ManualClutch>(source)) {
      if (auto engine = getSpecificZelkDriveTrainConnector<zelkDriveTrain::DryClutch>(connectors, clutch))
        sendReal<PS::FractionValue>(engine->getFraction(), output);
      return;
    }
    if (auto gear = std::dynamic_pointer_cast<DT::Gear>(source)) {
      if (auto engine = getSpecificZelkDriveTrainConnector<zelkDriveTrain::Gear>(connectors, gear))
        sendReal<PS::FractionValue>(engine->getGearRatio(), output);
      return;
    }
    return unsupported("Physics::Signals::FractionOutput: ", *output, reading::objectOf(source));
  }

  if (cls == OutputClass::RelativeVelocity1D) {
    const auto& out = static_cast<const PS::RelativeVelocity1DOutput&>(*output);
    auto source = out.source();
    if (auto converter = std::dynamic_pointer_cast<DT::EmpiricalTorqueConverter>(source)) {
      auto engine = getSpecificZelkDriveTrainConnector<zelkDriveTrain::TorqueConverter>(connectors, converter);
      if (!engine) return;
      auto* in = firstRotationalUnit(*engine, true);
      auto* out_ = firstRotationalUnit(*engine, false);
      if (!in || !out_) return corrupt(*output);
      const double w = in->getAngularVelocity();
      return sendReal<PS::AngularVelocity1DValue>(w == 0.0 ? 0.0 : out_->getAngularVelocity() / w, output);
    }
    if (auto clutch = std::dynamic_pointer_cast<DT::ManualClutch>(source)) {
      auto engine = getSpecificZelkDriveTrainConnector<zelkDriveTrain::DryClutch>(connectors, clutch);
      if (!engine) return corrupt(*output);
      return sendReal<PS::AngularVelocity1DValue>(engine->getSlip(), output);
    }
    return unsupported("Physics::Signals::RelativeVelocity1DOutput: ", *output, reading::objectOf(source));
  }

  const bool pump = cls == OutputClass::PumpTorque;
  const bool turbine = cls == OutputClass::TurbineTorque;
  if (pump || turbine) {
    auto converter = pump ? std::static_pointer_cast<DT::Signals::TorqueConverterPumpTorqueOutput>(output)->torque_converter()
                          : std::static_pointer_cast<DT::Signals::TorqueConverterTurbineTorqueOutput>(output)->torque_converter();
    const std::string name = converter ? converter->getName() : std::string();
    for (const auto& connector : connectors) {
      auto* engine = dynamic_cast<zelkDriveTrain::TorqueConverter*>(connector.get());
      if (!converter || !engine || engine->getName().str() != name) continue;
      return sendReal<PS::Torque1DValue>(pump ? -engine->getPumpTorque() : engine->getTurbineTorque(), output);
    }
    return corrupt(*output);
  }
}

}  // namespace zelktavrin
