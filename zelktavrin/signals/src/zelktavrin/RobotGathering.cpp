/*
 * Builds robot output signals by matching a refresh's signals to the names a robot output reads
 * from. The names are listed in a fixed order and given to a SourceIndex, which links signals of
 * one name into a chain; gathering then walks the same sources in the same order, counting
 * positions rather than comparing names. The index must get its robot count, then each robot's
 * names, then `build`, before anything is gathered. Its name table and remembered lookups survive
 * between refreshes, while the chains are made anew by each `build`.
 */
#include <zelktavrin/RobotGathering.h>

#include <algorithm>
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
// position `k` of the robot output's names, in list order; another matching
// signal is reported and skipped.
template <typename Take>
void forEachMatch(const SourceIndex& index, std::size_t robot, std::size_t k, Take&& take) {
  // A name without signals starts at kNone, so the loop body never runs. The error below is logged
  // at each walk that meets such a signal, not once.
  for (std::size_t i = index.first(robot, k); i != SourceIndex::kNone; i = index.next(i)) {
    const std::shared_ptr<OutputSignal>& signal = index.signal(i);
    if (tavrin::Core::isA<ValueOutputSignal>(signal.get())) {
      take(signal);
    } else {
      SPDLOG_ERROR("Signal from {} is not a ValueOutputSignal", index.name(robot, k));
    }
  }
}

// The same, appending the value that each matching signal carries.
void gatherValues(const SourceIndex& index, std::size_t robot, std::size_t k, ValueList& out) {
  forEachMatch(index, robot, k, [&](const std::shared_ptr<OutputSignal>& signal) {
    // The unchecked cast relies on forEachMatch passing on only signals it has tested as
    // ValueOutputSignal.
    out.push_back(static_cast<const ValueOutputSignal&>(*signal).value());
  });
}

using Outputs = std::vector<std::shared_ptr<Output>>;
using Sensors = std::vector<std::shared_ptr<tavrin::Robotics::Signals::Sensor>>;

// This order and the skipping of empty entries must match the walk in gatherRobotSignal. With
// joint sources A, null, B and object source C the names are A, B, C at positions 0, 1, 2; a
// change on one side alone would give sources each other's readings.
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
  std::vector<std::string_view> names;
  appendSourceNames(*robot, names);
  // The count comes first because setNames writes into an entry that must already exist.
  index.setRobots(1);
  index.setNames(0, names);
  index.build(signals);
  return gatherRobotSignal(robot, 0, index);
}

std::shared_ptr<tavrin::Robotics::Signals::RobotOutputSignal> gatherRobotSignal(
    const std::shared_ptr<RobotOutput>& robot, std::size_t number, SourceIndex& index) {
  const auto jointSources = robot->joint_sources();
  const auto objectSources = robot->object_sources();
  const auto sensors = robot->sensors();
  // The k-th source met below is the k-th name the index was given for the
  // robot output: appendSourceNames lists them in this order.
  std::size_t k = 0;

  // Each joint source keeps its place in the joint lists.
  JointReadings joints[3], matches;
  for (const auto& source : jointSources) {
    if (!source) continue;
    // One buffer serves all joint sources and isn't cleared in this loop, so a source's readings
    // stay its own only if placeJointReadings hands it back empty.
    forEachMatch(index, number, k, [&](const std::shared_ptr<OutputSignal>& signal) {
      matches.push_back(std::static_pointer_cast<ValueOutputSignal>(signal));
    });
    // Called even when nothing matched. The index is asked about a first report only for an
    // unsupported kind, because asking also marks the source as reported.
    const JointPlace place = placeJointReadings(source, matches, joints);
    // Said once: the source stays unsupported for as long as it is listed.
    if (!place.slot.ownKind && index.firstUnsupported(number, k))
      reportUnsupportedJointSource(*source, robot->getName(), place);
    // Advances only past non-null sources, as null ones were given no name.
    ++k;
  }

  ValueList objectValues;
  for (const auto& source : objectSources)
    if (source) gatherValues(index, number, k++, objectValues);

  std::vector<std::shared_ptr<tavrin::Robotics::Signals::SensorValues>> sensorValues;
  sensorValues.reserve(sensors.size());
  for (const auto& sensor : sensors) {
    // A null sensor yields no entry, whereas a sensor whose outputs matched nothing still yields
    // one with an empty value list.
    if (!sensor) continue;
    ValueList values;
    for (const auto& source : sensor->outputs())
      if (source) gatherValues(index, number, k++, values);
    std::string name = sensor->reference_id();
    if (name.empty()) name = sensor->getName();
    sensorValues.push_back(tavrin::Robotics::Signals::SensorValues::create(std::move(name), std::move(values)));
  }

  return tavrin::Robotics::Signals::RobotOutputSignal::create(std::move(joints[0]), std::move(joints[1]),
                                                             std::move(joints[2]), std::move(objectValues),
                                                             std::move(sensorValues), robot);
}

void SourceIndex::setRobots(std::size_t robots) {
  // An unchanged count keeps the name table. Any other count forces a new one, since shrinking
  // destroys strings that `slots_` holds views of.
  if (robots == robots_.size()) return;
  robots_.resize(robots);
  namesChanged_ = true;
}

void SourceIndex::setNames(std::size_t robot, const std::vector<std::string_view>& names) {
  Robot& kept = robots_[robot];
  // Compares text and order, so passing the same names at every refresh costs no new table and
  // keeps the record of reported sources.
  if (names.size() == kept.names.size() && std::equal(names.begin(), names.end(), kept.names.begin())) return;
  // The table's views of the old names are not read again before it is made anew.
  kept.names.assign(names.begin(), names.end());
  kept.unsupportedSaid.assign(names.size(), false);
  namesChanged_ = true;
}

void SourceIndex::makeSlots() {
  namesChanged_ = false;
  // Remembered slot numbers belong to the old table and would point at the wrong chains in the new
  // one.
  seen_.clear();
  slots_.clear();
  // A new name takes the current table size as its slot; a known one returns its existing slot. If
  // robot 0 asks for A, B and robot 1 for B, C, their slots are 0, 1 and 1, 2.
  for (Robot& robot : robots_) {
    robot.slotAt.clear();
    for (const std::string& name : robot.names)
      robot.slotAt.push_back(slots_.try_emplace(name, slots_.size()).first->second);
  }
}

void SourceIndex::build(const std::vector<std::shared_ptr<OutputSignal>>& signals) {
  signals_ = &signals;
  if (namesChanged_) makeSlots();
  first_.assign(slots_.size(), kNone);
  last_.assign(slots_.size(), kNone);
  next_.assign(signals.size(), kNone);
  // Resized rather than reset, so entries from the previous list survive and can spare `chain` its
  // lookup.
  seen_.resize(signals.size());
  for (std::size_t i = 0; i < signals.size(); ++i) chain(i);
}

// The signal must already stand at position `i` of the list given to `build`, and be chained once
// only: adding a chain's tail again would make it its own successor and the walk endless.
void SourceIndex::add(std::size_t i) {
  if (next_.size() <= i) next_.resize(i + 1, kNone);
  if (seen_.size() <= i) seen_.resize(i + 1);
  chain(i);
}

void SourceIndex::chain(std::size_t i) {
  const auto& signal = (*signals_)[i];
  if (!signal) return;
  const auto source = signal->source();
  if (!source) return;
  Seen& seen = seen_[i];
  const tavrin::Core::ObjectName& name = source->getObjectName();
  // The slot depends on the text alone, so a failed match here costs just a lookup. Names nobody
  // asks for are remembered too, as kNone.
  if (!seen.known || !seen.name.sharesTextWith(name)) {
    const auto slot = slots_.find(std::string_view(source->getName()));
    seen.known = true;
    seen.name = name;
    seen.slot = slot == slots_.end() ? kNone : slot->second;
  }
  if (seen.slot == kNone) return;
  // Appends at the tail to keep list order. Signals 0, 2 and 5 of one slot give first 0, next of 0
  // is 2, next of 2 is 5, last 5.
  std::size_t& last = last_[seen.slot];
  (last == kNone ? first_[seen.slot] : next_[last]) = i;
  last = i;
}

// Answering true also sets the mark, which lasts until setNames receives different names. A
// position out of range answers false.
bool SourceIndex::firstUnsupported(std::size_t robot, std::size_t k) {
  auto& said = robots_[robot].unsupportedSaid;
  if (k >= said.size() || said[k]) return false;
  said[k] = true;
  return true;
}

}  // namespace zelktavrin
