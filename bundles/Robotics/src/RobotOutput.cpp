// A robot output gathers one step's readings of its joints, objects and
// sensors into a robot output signal. A reading belongs to a source when the
// name of the reading's source is the source's name; every match is taken, in
// the order of the step's signals.
#include <algorithm>
#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/BundleSupport.h>
#include <tavrin/Physics/Signals/InputOutputType.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/Value.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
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

// The step's signals whose source has one of the names asked for, built once
// per call so that gathering costs a lookup per source rather than a scan of
// every signal. The signals of one name are chained in list order, so a source
// takes its matches in list order. Empty entries and signals without a source
// match nothing.
class SignalsByName {
 public:
  // `names` are the names that will be asked for; they must outlive the index.
  SignalsByName(const std::vector<std::shared_ptr<OutputSignal>>& signals, const std::vector<std::string_view>& names)
      : signals_(signals) {
    slots_.reserve(names.size());
    for (const auto name : names) slots_.try_emplace(name, slots_.size());
    first_.assign(slots_.size(), kNone);
    last_.assign(slots_.size(), kNone);
    next_.assign(signals.size(), kNone);
    for (std::size_t i = 0; i < signals.size(); ++i) {
      if (!signals[i]) continue;
      const auto source = signals[i]->source();
      if (!source) continue;
      const auto slot = slots_.find(std::string_view(source->getName()));
      if (slot == slots_.end()) continue;
      std::size_t& last = last_[slot->second];
      (last == kNone ? first_[slot->second] : next_[last]) = i;
      last = i;
    }
  }

  // Appends every value output signal whose source is named like `source`, in
  // list order; another matching signal is reported and skipped.
  void gatherSignals(const Output& source, SignalList& out) const {
    forEachMatch(source, [&](const std::shared_ptr<OutputSignal>& signal) {
      out.push_back(std::static_pointer_cast<ValueOutputSignal>(signal));
    });
  }

  // The same, appending the value that each matching signal carries.
  void gatherValues(const Output& source, ValueList& out) const {
    forEachMatch(source, [&](const std::shared_ptr<OutputSignal>& signal) {
      out.push_back(static_cast<const ValueOutputSignal&>(*signal).value());
    });
  }

 private:
  static constexpr std::size_t kNone = static_cast<std::size_t>(-1);

  template <typename Take>
  void forEachMatch(const Output& source, Take&& take) const {
    const std::string& name = source.getName();
    const auto slot = slots_.find(std::string_view(name));
    if (slot == slots_.end()) return;
    for (std::size_t i = first_[slot->second]; i != kNone; i = next_[i]) {
      if (dynamic_cast<const ValueOutputSignal*>(signals_[i].get())) {
        take(signals_[i]);
      } else {
        SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", name);
      }
    }
  }

  const std::vector<std::shared_ptr<OutputSignal>>& signals_;
  std::unordered_map<std::string_view, std::size_t> slots_;
  // The first and last signal of each name's chain, and each signal's next.
  std::vector<std::size_t> first_, last_, next_;
};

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

void RobotOutput::appendSourceNames(std::vector<std::string_view>& out) const {
  std::vector<std::shared_ptr<Output>> mergedJoints, mergedObjects;
  std::vector<std::shared_ptr<Sensor>> mergedSensors;
  const auto& jointSources = tavrin::bundle::linkedView(joint_sources_, joint_sources_back_, mergedJoints);
  const auto& objectSources = tavrin::bundle::linkedView(object_sources_, object_sources_back_, mergedObjects);
  const auto& sensors = tavrin::bundle::linkedView(sensors_, sensors_back_, mergedSensors);
  out.reserve(out.size() + jointSources.size() + objectSources.size());
  for (const auto& source : jointSources)
    if (source) out.emplace_back(source->getName());
  for (const auto& source : objectSources)
    if (source) out.emplace_back(source->getName());
  for (const auto& sensor : sensors)
    if (sensor)
      for (const auto& source : sensor->outputs())
        if (source) out.emplace_back(source->getName());
}

std::shared_ptr<RobotOutputSignal> RobotOutput::process(std::shared_ptr<Output> output,
                                                        std::vector<std::shared_ptr<OutputSignal>> signals) const {
  const tavrin::Physics::Signals::InputOutputType kinds;
  const std::int64_t angle = kinds.Angle(), angularVelocity = kinds.AngularVelocity1D(), torque = kinds.Torque1D();
  std::vector<std::shared_ptr<Output>> mergedJoints, mergedObjects;
  std::vector<std::shared_ptr<Sensor>> mergedSensors;
  const auto& jointSources = tavrin::bundle::linkedView(joint_sources_, joint_sources_back_, mergedJoints);
  const auto& objectSources = tavrin::bundle::linkedView(object_sources_, object_sources_back_, mergedObjects);
  const auto& sensors = tavrin::bundle::linkedView(sensors_, sensors_back_, mergedSensors);
  // Every name the gathering below asks for.
  std::vector<std::string_view> names;
  appendSourceNames(names);
  const SignalsByName index(signals, names);

  SignalList angles, angularVelocities, torques;
  for (const auto& source : jointSources) {
    if (!source) continue;
    const std::int64_t type = source->type();
    if (type == angle) {
      index.gatherSignals(*source, angles);
    } else if (type == angularVelocity) {
      index.gatherSignals(*source, angularVelocities);
    } else if (type == torque) {
      index.gatherSignals(*source, torques);
    } else {
      SPDLOG_ERROR("Unsupported named source {} in RobotOutput {}", source->getName(), getName());
    }
  }

  ValueList objectValues;
  for (const auto& source : objectSources) {
    if (source) index.gatherValues(*source, objectValues);
  }

  std::vector<std::shared_ptr<SensorValues>> sensorValues;
  sensorValues.reserve(sensors.size());
  for (const auto& sensor : sensors) {
    if (!sensor) continue;
    ValueList values;
    for (const auto& source : sensor->outputs()) {
      if (source) index.gatherValues(*source, values);
    }
    std::string name = sensor->reference_id();
    if (name.empty()) name = sensor->getName();
    sensorValues.push_back(SensorValues::create(std::move(name), std::move(values)));
  }

  return RobotOutputSignal::create(std::move(angles), std::move(angularVelocities), std::move(torques),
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

}  // namespace tavrin::Robotics::Signals
