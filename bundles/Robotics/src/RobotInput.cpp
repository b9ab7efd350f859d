// A robot input expands one command into elementary input signals, one per
// target, or hands the same targets and values to a visitor without making
// the signals; the two factories make commands from numbers or from value
// objects.
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/BundleSupport.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputOutputType.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/RecyclingAllocator.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotInputSignal.h>

namespace tavrin::Robotics::Signals {

namespace {

using tavrin::Physics::Signals::BoolInputSignal;
using tavrin::Physics::Signals::Input;
using tavrin::Physics::Signals::InputSignal;
using tavrin::Physics::Signals::RealInputSignal;
using tavrin::Physics::Signals::RealValue;

using Targets = std::vector<std::shared_ptr<Input>>;

// Whether every entry holds an object: an empty entry (an object of another
// class in the model's array) could only be given a value meant for another.
template <typename T>
bool allPresent(const std::vector<std::shared_ptr<T>>& entries) {
  // A list without entries passes, so a command with no values is accepted when there are no value
  // targets either.
  for (const auto& entry : entries) {
    if (!entry) return false;
  }
  return true;
}

// Whether value i may go to value target i: the counts match and no value is
// missing; a warning when not.
bool valuesFit(const std::vector<std::shared_ptr<RealValue>>& values, std::size_t targets) {
  // The count is that of the value targets alone: three targets of which one is Boolean need two
  // values, and a third value would be refused.
  if (values.size() != targets) {
    SPDLOG_WARN("RobotInputSignal contained {} values, but targets had {} value targets - will not propagate "
                "value signals!",
                values.size(), targets);
    return false;
  }
  // visit() calls value() on each entry without testing it, so a null must be caught here.
  if (!allPresent(values)) {
    SPDLOG_WARN("RobotInputSignal contained an empty value among its {} values - will not propagate value signals!",
                values.size());
    return false;
  }
  return true;
}

// Whether event i may go to Boolean target i. The counts decide alone, since a bool cannot be
// missing as a value object can.
bool eventsFit(const std::vector<bool>& events, std::size_t targets) {
  if (events.size() != targets) {
    SPDLOG_WARN("RobotInputSignal contained {} control events, but targets had {} control events targets - will "
                "not propagate control event signals!",
                events.size(), targets);
    return false;
  }
  return true;
}

}  // namespace

// The result may refer to `merged` instead of a member, so the caller must keep that vector alive,
// and unchanged, for as long as it uses the view.
const std::vector<std::shared_ptr<RealValue>>& RobotInputSignal::valuesView(
    std::vector<std::shared_ptr<RealValue>>& merged) const {
  return tavrin::bundle::linkedView(values_, values_back_, merged);
}

// Does all the checking for visit(). Values and events are judged apart: with the right number of
// values and a wrong number of events, the values still go out. An early return leaves `command`
// unset, which visit() takes as nothing to do.
RobotInput::Expansion RobotInput::expand(const std::shared_ptr<InputSignal>& signal) const {
  Expansion expansion;
  const auto* command = tavrin::Core::as<RobotInputSignal>(signal.get());
  if (!command) return expansion;
  const Targets& targets = tavrin::bundle::linkedView(targets_, targets_back_, expansion.linkedTargets);
  // A flag is kept instead of a pointer to the list, because the address of `linkedTargets`
  // changes when the expansion is copied or moved.
  expansion.targetsLinked = &targets == &expansion.linkedTargets;
  // One empty target stops values and events alike: it has no type to count, and the loop below
  // calls type() on each entry.
  if (!allPresent(targets)) {
    SPDLOG_WARN("RobotInput {} has an empty entry in its targets - will not propagate signals!", getName());
    return expansion;
  }
  expansion.booleanType = tavrin::Physics::Signals::InputOutputType().Boolean();
  std::size_t eventTargets = 0;
  // The comparison adds 0 or 1. Targets of Boolean, real, Boolean type give 2 event targets, which
  // leaves 3 - 2 = 1 value target.
  for (const auto& target : targets) eventTargets += target->type() == expansion.booleanType;
  std::vector<std::shared_ptr<RealValue>> merged;
  expansion.values = valuesFit(command->valuesView(merged), targets.size() - eventTargets);
  expansion.events = eventsFit(command->controlEventsView(), eventTargets);
  expansion.command = signal;
  return expansion;
}

// Pass an expansion made by this same input with its targets unchanged since, because an unlinked
// list is read again from `targets_`. The index given to the visitor is the place in the whole
// target list.
void RobotInput::visit(const Expansion& expansion, Visitor& visitor) const {
  if (!expansion.command) return;
  // The cast needs no test, as expand() stores a command only after finding it to be a
  // RobotInputSignal.
  const auto& command = static_cast<const RobotInputSignal&>(*expansion.command);
  const Targets& targets = expansion.targetsLinked ? expansion.linkedTargets : targets_;
  if (expansion.values) {
    std::vector<std::shared_ptr<RealValue>> merged;
    const auto& values = command.valuesView(merged);
    // `next` moves on at value targets only. With targets real, Boolean, real and values 5 and 7,
    // target 0 gets 5 and target 2 gets 7.
    std::size_t next = 0;
    for (std::size_t i = 0; i < targets.size() && next < values.size(); ++i)
      if (targets[i] && targets[i]->type() != expansion.booleanType)
        visitor.real(i, targets[i], values[next++]->value());
  }
  if (expansion.events) {
    const std::vector<bool>& events = command.controlEventsView();
    // The events have a counter of their own in a second pass, so a Boolean target is visited
    // after the real ones even when it stands first in the list.
    std::size_t next = 0;
    for (std::size_t i = 0; i < targets.size() && next < events.size(); ++i)
      if (targets[i] && targets[i]->type() == expansion.booleanType) visitor.boolean(i, targets[i], events[next++]);
  }
}

std::vector<std::shared_ptr<InputSignal>> RobotInput::process(std::shared_ptr<InputSignal> signal) const {
  // The signals are what visiting the expansion hands out.
  struct Signals final : Visitor {
    std::vector<std::shared_ptr<InputSignal>> made;
    void real(std::size_t, const std::shared_ptr<Input>& target, double value) override {
      made.push_back(RealInputSignal::create(value, target));
    }
    void boolean(std::size_t, const std::shared_ptr<Input>& target, bool value) override {
      made.push_back(BoolInputSignal::create(value, target));
    }
  } signals;
  visit(expand(signal), signals);
  // A member of a local object is not moved by a plain return, so without std::move the vector
  // would be copied.
  return std::move(signals.made);
}

// Wraps each number in a value object of its own. The counts are not compared with any targets
// here; that waits until a robot input expands the command.
std::shared_ptr<RobotInputSignal> RobotInputSignal::create(std::vector<double> values, std::vector<bool> control_events,
                                                           std::shared_ptr<Input> target) {
  auto command = std::make_shared<RobotInputSignal>();
  command->target_ = std::move(target);
  command->values_.reserve(values.size());
  for (double number : values) {
    auto value = tavrin::Core::makeRecycled<RealValue>();
    value->setDynamic("value", tavrin::Core::Any(number));
    command->values_.push_back(std::move(value));
  }
  command->control_events_ = std::move(control_events);
  return command;
}

// Takes over the value objects given instead of making new ones. An empty entry is not refused
// here; valuesFit() looks for it at expansion.
std::shared_ptr<RobotInputSignal> RobotInputSignal::from_values(std::vector<std::shared_ptr<RealValue>> values,
                                                                std::vector<bool> control_events,
                                                                std::shared_ptr<Input> target) {
  auto command = std::make_shared<RobotInputSignal>();
  command->target_ = std::move(target);
  command->values_ = std::move(values);
  command->control_events_ = std::move(control_events);
  return command;
}

}  // namespace tavrin::Robotics::Signals
