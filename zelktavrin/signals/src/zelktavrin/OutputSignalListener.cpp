// The output signal listener: its construction and refresh, the failures it
// logs once per output, and the signals it sends. The readers of the output
// classes are in ReadScalarOutputs.cpp and ReadSpatialOutputs.cpp.
#include <zelktavrin/OutputSignalListener.h>

#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include <spdlog/spdlog.h>

#include <tavrin/Any.h>
#include <tavrin/DriveTrain/CombustionEngine.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <zelkDriveTrain/DriveTrain.h>

#include <zelktavrin/RobotGathering.h>

#include "OutputReading.h"

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
using VOS = PS::ValueOutputSignal;

std::shared_ptr<OutputSignalQueue> checked(std::shared_ptr<OutputSignalQueue> queue,
                                           const std::shared_ptr<tavrin::Core::Object>& scene) {
  if (!queue) throw std::invalid_argument("OutputSignalListener: the output queue (output_queue) is null");
  if (!scene) throw std::invalid_argument("OutputSignalListener: the scene (tavrin_scene) is null");
  return queue;
}

}  // namespace

OutputSignalListener::OutputSignalListener(zelkSDK::Assembly* assembly_,
                                           const std::shared_ptr<tavrin::Core::Object>& tavrin_scene,
                                           std::shared_ptr<OutputSignalQueue> output_queue)
    : zelkSDK::StepEventListener(POST_STEP),
      outputQueue(checked(std::move(output_queue), tavrin_scene)),
      scene(tavrin_scene),
      engine(assembly_, "OutputSignalListener") {
  assembly = engine.assembly();
  outputs = findAllOutputs(tavrin_scene);
  slots.resize(outputs.size());
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    slots[i].output = outputs[i];
    if (!outputs[i]) continue;
    slots[i].read = readerOf(reading::classifyOutput(*outputs[i]));
    if (auto robot = tavrin::Core::as<tavrin::Robotics::Signals::RobotOutput>(outputs[i])) {
      robotOutputs.push_back(std::move(robot));
      robotSlots.push_back(i);
    }
  }
  robotIndex.setRobots(robotOutputs.size());
  findScopes();
  queueNumber = outputQueue->join();
  setName("OutputSignalListener");
}

OutputSignalListener::~OutputSignalListener() { outputQueue->leave(queueNumber); }

OutputSignalListener::Reader OutputSignalListener::readerOf(reading::OutputClass cls) {
  using C = reading::OutputClass;
  switch (cls) {
    case C::None: return nullptr;
    case C::LockedUp: return &OutputSignalListener::readLockedUp;
    case C::Engaged: return &OutputSignalListener::readEngaged;
    case C::Activated: return &OutputSignalListener::readActivated;
    case C::InteractionEnabled: return &OutputSignalListener::readInteractionEnabled;
    case C::OtherBool: return &OutputSignalListener::readOtherBool;
    case C::Int: return &OutputSignalListener::readInt;
    case C::Force1D: return &OutputSignalListener::readForce1D;
    case C::Angle: return &OutputSignalListener::readAngle;
    case C::Torque1D: return &OutputSignalListener::readTorque1D;
    case C::Position1D: return &OutputSignalListener::readPosition1D;
    case C::AngularVelocity1D: return &OutputSignalListener::readAngularVelocity1D;
    case C::LinearVelocity1D: return &OutputSignalListener::readLinearVelocity1D;
    case C::Fraction: return &OutputSignalListener::readFraction;
    case C::RelativeVelocity1D: return &OutputSignalListener::readRelativeVelocity1D;
    case C::Position3D: return &OutputSignalListener::readBodyPosition;
    case C::RPY: return &OutputSignalListener::readBodyRPY;
    case C::LinearVelocity3D: return &OutputSignalListener::readLinearVelocity3D;
    case C::AngularVelocity3D: return &OutputSignalListener::readAngularVelocity3D;
    case C::ConnectorPosition: return &OutputSignalListener::readConnectorPosition;
    case C::ConnectorRPY: return &OutputSignalListener::readConnectorRPY;
    case C::ConnectorAngularAcceleration: return &OutputSignalListener::readConnectorAngularAcceleration;
    case C::ConnectorAcceleration: return &OutputSignalListener::readConnectorAcceleration;
    case C::PumpTorque:
    case C::TurbineTorque: return &OutputSignalListener::readConverterTorque;
  }
  return nullptr;
}

void OutputSignalListener::post(const zelk::TimeStamp&) {
  if (!simulationChecked) simulationChecked = warnUnlessSimulated(*this, engine.assembly(), "output");
  syncOutputSignals();
}

void OutputSignalListener::findScopes() {
  unscoped = 0;
  for (Slot& slot : slots) {
    if (!slot.output || slot.scope != EngineLookup::kNoScope) continue;
    slot.scope = engine.scopeOf(*slot.output);
    if (slot.scope == EngineLookup::kNoScope) ++unscoped;
  }
  if (powerLines.size() != engine.scopes()) holdPowerLines();
}

void OutputSignalListener::holdPowerLines() {
  powerLines.resize(engine.scopes());
  for (std::size_t scope = 0; scope < powerLines.size(); ++scope) {
    engine.select(scope);
    powerLines[scope] = engine.powerLine();
  }
}

void OutputSignalListener::followCopies() {
  if (!engine.follow()) return;
  // A scope that serves another copy, or none, has a snapshot of its own.
  // The outputs of a load gone for good have no scope, as before it joined.
  for (Slot& slot : slots) {
    slot.secondaryFound = false;
    slot.secondary = nullptr;
    slot.holderFor = nullptr;
    slot.holder = nullptr;
    if (!engine.forgotAny() || slot.scope == EngineLookup::kNoScope) continue;
    slot.scope = engine.renumbered(slot.scope);
    if (slot.scope == EngineLookup::kNoScope) ++unscoped;
  }
  holdPowerLines();
}

void OutputSignalListener::syncOutputSignals() {
  // Outputs of a load not yet in the assembly are read once it is, and not
  // while it has left. An assembly made to gather loads waits for them
  // without a word; a load's own assembly given with another load's scene
  // is said once.
  followCopies();
  if (unscoped) {
    findScopes();
    if (unscoped && !unscopedSaid && engine.assemblyIsALoad() && engine.assembly()) {
      unscopedSaid = true;
      SPDLOG_WARN("The output signal listener's scene \"{}\" belongs to no load in its assembly \"{}\": its outputs "
                  "are read once that load is added to the assembly",
                  scene->getName(), engine.assembly()->getName().str());
    }
  }
  engine.refresh();
  scopeConnectorsTaken.assign(engine.scopes() + 1, false);
  if (scopeConnectors.size() < scopeConnectorsTaken.size()) scopeConnectors.resize(scopeConnectorsTaken.size());
  engine.select(0);
  takeConnectors();
  // The queue lets go of this listener's last signals before they are read
  // again, so that a signal no one else kept can carry the new reading.
  outputQueue->release(queueNumber);
  fresh.clear();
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
  outputQueue->refill(queueNumber, fresh);
  for (auto& taken : scopeConnectors) taken.clear();
  connectors = nullptr;
}

void OutputSignalListener::takeConnectors() {
  const std::size_t scope = std::min(engine.selected(), scopeConnectorsTaken.size() - 1);
  if (!scopeConnectorsTaken[scope]) {
    scopeConnectorsTaken[scope] = true;
    engine.connectors(scopeConnectors[scope]);
  }
  connectors = &scopeConnectors[scope];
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
    readEnds[i] = fresh.size();
  }
}

void OutputSignalListener::readEnabled(std::size_t i) {
  Slot& slot = slots[i];
  if (!slot.output || !slot.output->enabled() || !slot.read || !engine.served(slot.scope)) return;
  if (slot.scope != engine.selected()) {
    // The objects of another copy of the model are read from its own scope,
    // whose connectors are taken once a refresh however its outputs lie.
    engine.select(slot.scope);
    takeConnectors();
  }
  if (!slot.leftOutAsked) {
    slot.leftOutAsked = true;
    slot.leftOut = leftOutWithRefusedBody(*slot.output);
  }
  if (slot.leftOut) return;
  current = &slot;
  slot.failed = false;
  try {
    (this->*slot.read)(slot);
  } catch (const std::exception& e) {
    if (reportFailure()) SPDLOG_ERROR("Output {} could not be read: {}", slot.output->getName(), e.what());
  }
  if (slot.failed && !slot.reported) {
    const std::string& name = slot.output->getName();
    SPDLOG_INFO("Output {} is not reported again while it cannot be read; to switch it off, set {}.enabled: false",
                name, name);
  }
  slot.reported = slot.failed;
  current = nullptr;
}

void OutputSignalListener::readUnreported() {
  // The refresh holds the signals of the reported outputs; they go back in
  // among the others' in discovery order, as a full refresh sends them.
  std::vector<OutputSignalPtr> reported;
  std::swap(reported, fresh);
  std::size_t taken = 0;
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    if (!reportedByRobot[i]) {
      readEnabled(i);
      continue;
    }
    for (; taken < readEnds[i]; ++taken) fresh.push_back(reported[taken]);
  }
}

bool OutputSignalListener::sendRobotSignals() {
  if (robotOutputs.empty()) return false;
  // One index of the refresh's signals for every robot output: each signal
  // is looked up once, however many robot outputs there are. A robot output
  // whose sources cannot be listed gathers nothing; its gathering below
  // fails as the listing did and says so.
  for (std::size_t r = 0; r < robotOutputs.size(); ++r) {
    robotNames.clear();
    try {
      appendSourceNames(*robotOutputs[r], robotNames);
    } catch (const std::exception&) {
      robotNames.clear();
    }
    robotIndex.setNames(r, robotNames);
  }
  robotIndex.build(fresh);
  bool robotSignals = false;
  for (std::size_t r = 0; r < robotOutputs.size(); ++r) {
    // A robot of a load away from the assembly reads nothing, as its outputs do.
    if (!engine.served(slots[robotSlots[r]].scope)) continue;
    const auto& robot = robotOutputs[r];
    try {
      if (auto signal = gatherRobotSignal(robot, r, robotIndex)) {
        fresh.push_back(std::move(signal));
        // The robot outputs after it see its signal, as in a list read anew.
        robotIndex.add(fresh.size() - 1);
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
  for (const auto& robot : robotOutputs) appendSourceNames(*robot, gathered);
  const std::unordered_set<std::string_view> names(gathered.begin(), gathered.end());
  reportedByRobot.reserve(outputs.size());
  for (const auto& output : outputs)
    reportedByRobot.push_back(output && names.count(std::string_view(output->getName())) != 0);
  readEnds.assign(outputs.size(), 0);
}

bool OutputSignalListener::leftOutWithRefusedBody(const PS::Output& output) const {
  const tavrin::Core::Any source = output.getDynamic("source");
  if (!source.isObject() || !source.asObject()) return false;
  const tavrin::Core::Object& object = *source.asObject();
  const tavrin::Core::Object* body = engine.refusedBody(object);
  if (!body) return false;
  // The load's diagnostic is the error; the output is only left out.
  SPDLOG_WARN("Output {} is not read: {} has no engine object, as the load refused link {} (its diagnostic says why)",
              output.getName(), object.getName(), body->getName());
  return true;
}

bool OutputSignalListener::reportFailure() {
  if (!current) return true;
  current->failed = true;
  return !current->reported;
}

void OutputSignalListener::corrupt(const Slot& slot) {
  if (reportFailure()) reading::corrupt(*slot.output);
}

void OutputSignalListener::unsupported(const Slot& slot, const char* prefix, const tavrin::Core::Object* source,
                                       bool oldWording) {
  if (reportFailure())
    reading::unsupported(prefix, *slot.output, source, oldWording ? reading::Wording::Old : reading::Wording::Current);
}

zelk::ObserverFrame* OutputSignalListener::frameOf(const std::string& name) {
  zelk::ObserverFrame* frame = engine.observerFrame(zelk::Name(name));
  if (!frame && reportFailure()) spdlog::error("Could not find observer frame with name {}", name);
  return frame;
}

void OutputSignalListener::sendBool(bool value, Slot& slot) {
  if (!reading::refillBool(slot.kept, value, slot.output.get()))
    slot.kept = VOS::create(PS::BoolValue::create(value), slot.output);
  fresh.push_back(slot.kept);
}

void OutputSignalListener::send(OutputSignalPtr signal) {
  if (current) fresh.push_back(std::move(signal));
  else outputQueue->send(std::move(signal));
}

void OutputSignalListener::handleElementaryConstraintTorqueOutput(zelk::ElementaryConstraint* constraint,
                                                                  std::shared_ptr<PS::Output> output) {
  if (constraint) send(VOS::from_torque_1d(constraint->getCurrentForce(0), std::move(output)));
}

void OutputSignalListener::handleCombustionEngineTorqueOutput(std::shared_ptr<tavrin::DriveTrain::CombustionEngine> engine_,
                                                              std::shared_ptr<PS::Output> output) {
  auto* unit = engine_ ? engine.unit<zelkDriveTrain::CombustionEngine>(zelk::Name(engine_->getName())) : nullptr;
  if (!unit) {
    if (reportFailure()) reading::corrupt(*output);
    return;
  }
  send(VOS::from_torque_1d(unit->getOutputTorque(), std::move(output)));
}

}  // namespace zelktavrin
