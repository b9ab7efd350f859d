#include <zelktavrin/RobotGathering.h>

#include <cstdint>
#include <typeinfo>
#include <utility>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/InputOutputType.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/Value.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Signals/JointSlots.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/Sensor.h>
#include <tavrin/Robotics/Signals/SensorValues.h>

namespace zelktavrin {

namespace {

using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::Value;
using tavrin::Physics::Signals::ValueOutputSignal;
using tavrin::Robotics::Signals::JointPlace;
using tavrin::Robotics::Signals::JointReadings;
using tavrin::Robotics::Signals::placeJointReadings;
using tavrin::Robotics::Signals::reportUnsupportedJointSource;
using tavrin::Robotics::Signals::RobotOutput;
using ValueList = std::vector<std::shared_ptr<Value>>;

// Calls `take` with every value output signal chained at the name at
// position `k` of the index, in list order; another matching signal is
// reported and skipped.
template <typename Take>
void forEachMatch(const SourceIndex& index, std::size_t k, Take&& take) {
  for (std::size_t i = index.first(k); i != SourceIndex::kNone; i = index.next(i)) {
    const std::shared_ptr<OutputSignal>& signal = index.signal(i);
    if (tavrin::Core::isA<ValueOutputSignal>(signal.get())) {
      take(signal);
    } else {
      SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", index.name(k));
    }
  }
}

// The same, appending the value that each matching signal carries.
void gatherValues(const SourceIndex& index, std::size_t k, ValueList& out) {
  forEachMatch(index, k, [&](const std::shared_ptr<OutputSignal>& signal) {
    out.push_back(static_cast<const ValueOutputSignal&>(*signal).value());
  });
}

using Outputs = std::vector<std::shared_ptr<Output>>;
using Sensors = std::vector<std::shared_ptr<tavrin::Robotics::Signals::Sensor>>;

void appendNames(const Outputs& jointSources, const Outputs& objectSources, const Sensors& sensors,
                 std::vector<std::string_view>& out) {
  for (const auto& source : jointSources)
    if (source) out.emplace_back(source->getName());
  for (const auto& source : objectSources)
    if (source) out.emplace_back(source->getName());
  for (const auto& sensor : sensors)
    if (sensor)
      for (const auto& source : sensor->outputs())
        if (source) out.emplace_back(source->getName());
}

}  // namespace

void appendSourceNames(const RobotOutput& robot, std::vector<std::string_view>& out) {
  appendNames(robot.joint_sources(), robot.object_sources(), robot.sensors(), out);
}

std::shared_ptr<tavrin::Robotics::Signals::RobotOutputSignal> gatherRobotSignal(
    const std::shared_ptr<RobotOutput>& robot, const std::vector<std::shared_ptr<OutputSignal>>& signals,
    SourceIndex& index) {
  const auto jointSources = robot->joint_sources();
  const auto objectSources = robot->object_sources();
  const auto sensors = robot->sensors();
  // Every name the gathering below asks for, in the order it asks: the k-th
  // source met below is the k-th name.
  std::vector<std::string_view> names;
  appendNames(jointSources, objectSources, sensors, names);
  index.build(names, signals);
  std::size_t k = 0;

  // Each joint source keeps its place in the joint lists.
  JointReadings joints[3], matches;
  for (const auto& source : jointSources) {
    if (!source) continue;
    forEachMatch(index, k, [&](const std::shared_ptr<OutputSignal>& signal) {
      matches.push_back(std::static_pointer_cast<ValueOutputSignal>(signal));
    });
    const JointPlace place = placeJointReadings(source, matches, joints);
    // Said once: the source stays unsupported for as long as it is listed.
    if (!place.slot.ownKind && index.firstUnsupported(k)) reportUnsupportedJointSource(*source, robot->getName(), place);
    ++k;
  }

  ValueList objectValues;
  for (const auto& source : objectSources)
    if (source) gatherValues(index, k++, objectValues);

  std::vector<std::shared_ptr<tavrin::Robotics::Signals::SensorValues>> sensorValues;
  sensorValues.reserve(sensors.size());
  for (const auto& sensor : sensors) {
    if (!sensor) continue;
    ValueList values;
    for (const auto& source : sensor->outputs())
      if (source) gatherValues(index, k++, values);
    std::string name = sensor->reference_id();
    if (name.empty()) name = sensor->getName();
    sensorValues.push_back(tavrin::Robotics::Signals::SensorValues::create(std::move(name), std::move(values)));
  }

  return tavrin::Robotics::Signals::RobotOutputSignal::create(std::move(joints[0]), std::move(joints[1]),
                                                             std::move(joints[2]), std::move(objectValues),
                                                             std::move(sensorValues), robot);
}

void SourceIndex::build(const std::vector<std::string_view>& names,
                        const std::vector<std::shared_ptr<OutputSignal>>& signals) {
  signals_ = &signals;
  if (!sameNames(names)) {
    unsupportedSaid_.assign(names.size(), false);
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

bool SourceIndex::firstUnsupported(std::size_t k) {
  if (k >= unsupportedSaid_.size() || unsupportedSaid_[k]) return false;
  unsupportedSaid_[k] = true;
  return true;
}

bool SourceIndex::sameNames(const std::vector<std::string_view>& names) const {
  if (names.size() != names_.size()) return false;
  for (std::size_t k = 0; k < names.size(); ++k)
    if (names[k] != names_[k]) return false;
  return true;
}

}  // namespace zelktavrin
