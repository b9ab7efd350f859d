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
#include <typeinfo>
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
#include <tavrin/Robotics/Signals/SourceIndex.h>

namespace tavrin::Robotics::Signals {

namespace {

using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::Value;
using tavrin::Physics::Signals::ValueOutputSignal;

using SignalList = std::vector<std::shared_ptr<ValueOutputSignal>>;
using ValueList = std::vector<std::shared_ptr<Value>>;

// Appends every value output signal chained at the name at position `k`
// of the index, in list order; another matching signal is reported and skipped.
template <typename Take>
void forEachMatch(const SourceIndex& index, std::size_t k, Take&& take) {
  for (std::size_t i = index.first(k); i != SourceIndex::kNone; i = index.next(i)) {
    const std::shared_ptr<OutputSignal>& signal = index.signal(i);
    if (tavrin::Core::isA<ValueOutputSignal>(signal)) {
      take(signal);
    } else {
      SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", index.name(k));
    }
  }
}

void gatherSignals(const SourceIndex& index, std::size_t k, SignalList& out) {
  forEachMatch(index, k, [&](const std::shared_ptr<OutputSignal>& signal) {
    out.push_back(std::static_pointer_cast<ValueOutputSignal>(signal));
  });
}

// The same, appending the value that each matching signal carries.
void gatherValues(const SourceIndex& index, std::size_t k, ValueList& out) {
  forEachMatch(index, k, [&](const std::shared_ptr<OutputSignal>& signal) {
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
  SourceIndex index;
  return gather(std::move(output), signals, index);
}

std::shared_ptr<RobotOutputSignal> RobotOutput::gather(std::shared_ptr<Output> output,
                                                       const std::vector<std::shared_ptr<OutputSignal>>& signals,
                                                       SourceIndex& index) const {
  const tavrin::Physics::Signals::InputOutputType kinds;
  const std::int64_t angle = kinds.Angle(), angularVelocity = kinds.AngularVelocity1D(), torque = kinds.Torque1D();
  std::vector<std::shared_ptr<Output>> mergedJoints, mergedObjects;
  std::vector<std::shared_ptr<Sensor>> mergedSensors;
  const auto& jointSources = tavrin::bundle::linkedView(joint_sources_, joint_sources_back_, mergedJoints);
  const auto& objectSources = tavrin::bundle::linkedView(object_sources_, object_sources_back_, mergedObjects);
  const auto& sensors = tavrin::bundle::linkedView(sensors_, sensors_back_, mergedSensors);
  // Every name the gathering below asks for, in the order it asks: the k-th
  // source met below is the k-th name.
  std::vector<std::string_view> names;
  appendSourceNames(names);
  index.build(names, signals);
  std::size_t k = 0;

  SignalList angles, angularVelocities, torques;
  for (const auto& source : jointSources) {
    if (!source) continue;
    const std::int64_t type = source->type();
    if (type == angle) {
      gatherSignals(index, k, angles);
    } else if (type == angularVelocity) {
      gatherSignals(index, k, angularVelocities);
    } else if (type == torque) {
      gatherSignals(index, k, torques);
    } else {
      SPDLOG_ERROR("Unsupported named source {} in RobotOutput {}", source->getName(), getName());
    }
    ++k;
  }

  ValueList objectValues;
  for (const auto& source : objectSources) {
    if (source) gatherValues(index, k++, objectValues);
  }

  std::vector<std::shared_ptr<SensorValues>> sensorValues;
  sensorValues.reserve(sensors.size());
  for (const auto& sensor : sensors) {
    if (!sensor) continue;
    ValueList values;
    for (const auto& source : sensor->outputs()) {
      if (source) gatherValues(index, k++, values);
    }
    std::string name = sensor->reference_id();
    if (name.empty()) name = sensor->getName();
    sensorValues.push_back(SensorValues::create(std::move(name), std::move(values)));
  }

  return RobotOutputSignal::create(std::move(angles), std::move(angularVelocities), std::move(torques),
                                   std::move(objectValues), std::move(sensorValues), std::move(output));
}

void SourceIndex::build(const std::vector<std::string_view>& names,
                        const std::vector<std::shared_ptr<OutputSignal>>& signals) {
  signals_ = &signals;
  if (!sameNames(names)) {
    seen_.clear();
    slots_.clear();
    names_.assign(names.begin(), names.end());
    slotAt_.clear();
    slots_.reserve(names_.size());
    for (const std::string& name : names_) slotAt_.push_back(slots_.try_emplace(name, slots_.size()).first->second);
  }
  first_.assign(slots_.size(), kNone);
  last_.assign(slots_.size(), kNone);
  next_.assign(signals.size(), kNone);
  seen_.resize(signals.size());
  for (std::size_t i = 0; i < signals.size(); ++i) {
    if (!signals[i]) continue;
    const auto source = signals[i]->source();
    if (!source) continue;
    Seen& seen = seen_[i];
    const tavrin::Core::ObjectName& name = source->getObjectName();
    if (!seen.known || !seen.name.sharesTextWith(name)) {
      const auto slot = slots_.find(std::string_view(source->getName()));
      seen.known = true;
      seen.name = name;
      seen.slot = slot == slots_.end() ? kNone : slot->second;
    }
    if (seen.slot == kNone) continue;
    std::size_t& last = last_[seen.slot];
    (last == kNone ? first_[seen.slot] : next_[last]) = i;
    last = i;
  }
}

bool SourceIndex::sameNames(const std::vector<std::string_view>& names) const {
  if (names.size() != names_.size()) return false;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] != names_[k]) return false;
  return true;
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
