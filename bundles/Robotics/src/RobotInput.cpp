// A robot input expands one command into elementary input signals, one per
// target; the two factories make commands from numbers or from value objects.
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
  for (const auto& entry : entries) {
    if (!entry) return false;
  }
  return true;
}

// The real signals of the command's values, value i for value target i; none
// (with a warning) when the counts differ or a value is missing.
void appendValueSignals(const std::vector<std::shared_ptr<RealValue>>& values, const Targets& targets,
                        std::vector<std::shared_ptr<InputSignal>>& out) {
  if (values.size() != targets.size()) {
    SPDLOG_WARN("RobotInputSignal contained {} values, but targets had {} value targets - will not propagate "
                "value signals!",
                values.size(), targets.size());
    return;
  }
  if (!allPresent(values)) {
    SPDLOG_WARN("RobotInputSignal contained an empty value among its {} values - will not propagate value signals!",
                values.size());
    return;
  }
  for (std::size_t i = 0; i < values.size(); ++i) out.push_back(RealInputSignal::create(values[i]->value(), targets[i]));
}

void appendControlEventSignals(const std::vector<bool>& events, const Targets& targets,
                               std::vector<std::shared_ptr<InputSignal>>& out) {
  if (events.size() != targets.size()) {
    SPDLOG_WARN("RobotInputSignal contained {} control events, but targets had {} control events targets - will "
                "not propagate control event signals!",
                events.size(), targets.size());
    return;
  }
  for (std::size_t i = 0; i < events.size(); ++i) out.push_back(BoolInputSignal::create(events[i], targets[i]));
}

}  // namespace

std::vector<std::shared_ptr<InputSignal>> RobotInput::process(std::shared_ptr<InputSignal> signal) const {
  std::vector<std::shared_ptr<InputSignal>> result;
  const auto* command = dynamic_cast<const RobotInputSignal*>(signal.get());
  if (!command) return result;
  Targets merged;
  const Targets& targets = tavrin::bundle::linkedView(targets_, targets_back_, merged);
  if (!allPresent(targets)) {
    SPDLOG_WARN("RobotInput {} has an empty entry in its targets - will not propagate signals!", getName());
    return result;
  }
  const std::int64_t boolean = tavrin::Physics::Signals::InputOutputType().Boolean();
  Targets valueTargets, eventTargets;
  for (const auto& target : targets) (target->type() == boolean ? eventTargets : valueTargets).push_back(target);
  appendValueSignals(command->values(), valueTargets, result);
  appendControlEventSignals(command->control_events(), eventTargets, result);
  return result;
}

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
