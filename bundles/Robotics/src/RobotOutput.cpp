// A robot output gathers one step's readings of its joints, objects and
// sensors into a robot output signal. A reading belongs to a source when the
// name of the reading's source is the source's name; every match is taken, in
// the order of the step's signals. Each joint source keeps its place in the
// joint lists (JointSlots.h).
#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/InputOutputType.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Physics/Signals/Value.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Signals/JointSlots.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/Sensor.h>
#include <tavrin/Robotics/Signals/SensorValues.h>

namespace tavrin::Robotics::Signals {

namespace {

using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::Value;
using tavrin::Physics::Signals::ValueOutputSignal;

using SignalList = std::vector<std::shared_ptr<ValueOutputSignal>>;
using ValueList = std::vector<std::shared_ptr<Value>>;

// The step's signals by the name of their source, each name's in list order.
// Empty entries and signals without a source match nothing.
using ByName = std::unordered_map<std::string_view, std::vector<const std::shared_ptr<OutputSignal>*>>;

ByName byName(const std::vector<std::shared_ptr<OutputSignal>>& signals) {
  ByName found;
  for (const auto& signal : signals) {
    if (!signal) continue;
    const auto source = signal->source();
    if (source) found[std::string_view(source->getName())].push_back(&signal);
  }
  return found;
}

// Calls `take` with every value output signal whose source bears the name,
// in list order; another matching signal is reported and skipped.
template <typename Take>
void forEachMatch(const ByName& signals, const std::string& name, Take&& take) {
  const auto found = signals.find(std::string_view(name));
  if (found == signals.end()) return;
  for (const std::shared_ptr<OutputSignal>* signal : found->second) {
    if (tavrin::Core::isA<ValueOutputSignal>(*signal)) take(*signal);
    else SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", name);
  }
}

// The same, appending the value that each matching signal carries.
void gatherValues(const ByName& signals, const std::string& name, ValueList& out) {
  forEachMatch(signals, name, [&](const std::shared_ptr<OutputSignal>& signal) {
    out.push_back(static_cast<const ValueOutputSignal&>(*signal).value());
  });
}

// An empty entry in a list given to create is refused: skipping it would
// shift the positions that the robot's handshake announced.
template <typename T>
void refuseEmptyEntries(const std::vector<std::shared_ptr<T>>& entries, const char* list) {
  for (const auto& entry : entries) {
    if (!entry) {
      throw std::runtime_error(std::string("Robotics::Signals::RobotOutputSignal::create: an empty entry in ") + list);
    }
  }
}

// The number `read` takes from each signal; it throws for a value of another kind.
template <typename Read>
std::vector<double> readings(const SignalList& signals, const char* list, Read read) {
  refuseEmptyEntries(signals, list);
  std::vector<double> out;
  out.reserve(signals.size());
  for (const auto& signal : signals) out.push_back(read(*signal));
  return out;
}

}  // namespace

std::shared_ptr<RobotOutputSignal> RobotOutput::process(std::shared_ptr<Output> output,
                                                        std::vector<std::shared_ptr<OutputSignal>> signals) const {
  const ByName readings = byName(signals);

  JointReadings joints[3], matches;
  for (const auto& source : joint_sources()) {
    if (!source) continue;
    forEachMatch(readings, source->getName(), [&](const std::shared_ptr<OutputSignal>& signal) {
      matches.push_back(std::static_pointer_cast<ValueOutputSignal>(signal));
    });
    const JointPlace place = placeJointReadings(source, matches, joints);
    if (!place.slot.ownKind) reportUnsupportedJointSource(*source, getName(), place);
  }

  ValueList objectValues;
  for (const auto& source : object_sources())
    if (source) gatherValues(readings, source->getName(), objectValues);

  std::vector<std::shared_ptr<SensorValues>> sensorValues;
  for (const auto& sensor : sensors()) {
    if (!sensor) continue;
    ValueList values;
    for (const auto& source : sensor->outputs())
      if (source) gatherValues(readings, source->getName(), values);
    std::string name = sensor->reference_id();
    if (name.empty()) name = sensor->getName();
    sensorValues.push_back(SensorValues::create(std::move(name), std::move(values)));
  }

  return RobotOutputSignal::create(std::move(joints[0]), std::move(joints[1]), std::move(joints[2]),
                                   std::move(objectValues), std::move(sensorValues), std::move(output));
}

std::shared_ptr<RobotOutputSignal> RobotOutputSignal::create(
    std::vector<std::shared_ptr<ValueOutputSignal>> angles,
    std::vector<std::shared_ptr<ValueOutputSignal>> angular_velocities,
    std::vector<std::shared_ptr<ValueOutputSignal>> torques, std::vector<std::shared_ptr<Value>> object_values,
    std::vector<std::shared_ptr<SensorValues>> sensor_values, std::shared_ptr<Output> source) {
  refuseEmptyEntries(object_values, "object_values");
  refuseEmptyEntries(sensor_values, "sensor_values");
  auto signal = std::make_shared<RobotOutputSignal>();
  signal->source_ = std::move(source);
  signal->angles_ = readings(angles, "angles", [](const ValueOutputSignal& s) { return s.as_angle(); });
  signal->angular_velocities_ = readings(angular_velocities, "angular_velocities",
                                         [](const ValueOutputSignal& s) { return s.as_angular_velocity_1d(); });
  signal->torques_ = readings(torques, "torques", [](const ValueOutputSignal& s) { return s.as_torque_1d(); });
  signal->object_values_ = std::move(object_values);
  signal->sensor_values_ = std::move(sensor_values);
  return signal;
}

std::shared_ptr<SensorValues> SensorValues::create(std::string name, std::vector<std::shared_ptr<Value>> values) {
  auto made = std::make_shared<SensorValues>();
  made->name_ = std::move(name);
  made->values_ = std::move(values);
  return made;
}

JointSlot jointSlotOf(std::int64_t kind) {
  // The kind numbers, read once: a robot output asks for each joint source at every step.
  struct Kinds {
    std::int64_t angle, angularVelocity, torque, position, velocity, force;
  };
  static const Kinds kinds = [] {
    const tavrin::Physics::Signals::InputOutputType type;
    return Kinds{type.Angle(),      type.AngularVelocity1D(), type.Torque1D(),
                 type.Position1D(), type.Velocity1D(),        type.Force1D()};
  }();
  if (kind == kinds.angle) return {JointList::Angles, true, false};
  if (kind == kinds.angularVelocity) return {JointList::AngularVelocities, true, false};
  if (kind == kinds.torque) return {JointList::Torques, true, false};
  if (kind == kinds.position) return {JointList::Angles, false, true};
  if (kind == kinds.velocity) return {JointList::AngularVelocities, false, true};
  if (kind == kinds.force) return {JointList::Torques, false, true};
  return {JointList::Angles, false, false};
}

namespace {

// A reading for the list: a value of the list's own class holding `value`.
std::shared_ptr<ValueOutputSignal> listReading(JointList list, double value, const std::shared_ptr<Output>& source) {
  switch (list) {
    case JointList::Angles: return ValueOutputSignal::from_angle(value, source);
    case JointList::AngularVelocities: return ValueOutputSignal::from_angular_velocity_1d(value, source);
    case JointList::Torques: break;
  }
  return ValueOutputSignal::from_torque_1d(value, source);
}

const char* listName(JointList list) {
  switch (list) {
    case JointList::Angles: return "angles";
    case JointList::AngularVelocities: return "angular_velocities";
    case JointList::Torques: break;
  }
  return "torques";
}

// The name of a signal kind, as the model's InputOutputType numbers them.
const char* kindName(std::int64_t kind) {
  static const char* const names[] = {
      "Position1D", "Position3D", "RPY",      "Angle",          "Velocity1D",            "Velocity3D",
      "AngularVelocity1D", "AngularVelocity3D", "Torque1D", "Torque3D", "Force1D", "Force3D",
      "Acceleration3D", "AngularAcceleration3D", "Boolean", "Percentage", "Composite", "Integer"};
  return kind >= 1 && kind <= 18 ? names[kind - 1] : "unknown";
}

}  // namespace

JointPlace placeJointReadings(const std::shared_ptr<Output>& source, JointReadings& matches, JointReadings (&lists)[3]) {
  JointPlace place{jointSlotOf(source->type()), 0};
  JointReadings& list = lists[static_cast<std::size_t>(place.slot.list)];
  place.at = list.size();
  if (place.slot.ownKind) {
    for (auto& match : matches) list.push_back(std::move(match));
  } else if (place.slot.carried) {
    for (const auto& match : matches) {
      const auto* real = tavrin::Core::as<tavrin::Physics::Signals::RealValue>(match->value().get());
      list.push_back(listReading(place.slot.list, real ? real->value() : std::numeric_limits<double>::quiet_NaN(),
                                 source));
    }
  }
  if (list.size() == place.at)
    list.push_back(listReading(place.slot.list, std::numeric_limits<double>::quiet_NaN(), source));
  matches.clear();
  return place;
}

void reportUnsupportedJointSource(const Output& source, const std::string& robot, const JointPlace& place) {
  if (place.slot.carried) {
    SPDLOG_ERROR("Unsupported named source {} in RobotOutput {}: its {} reading goes into {}[{}] as it is",
                 source.getName(), robot, kindName(source.type()), listName(place.slot.list), place.at);
  } else {
    SPDLOG_ERROR("Unsupported named source {} in RobotOutput {}: a {} reading is no joint reading; {}[{}] holds NaN "
                 "in its place",
                 source.getName(), robot, kindName(source.type()), listName(place.slot.list), place.at);
  }
}

}  // namespace tavrin::Robotics::Signals
