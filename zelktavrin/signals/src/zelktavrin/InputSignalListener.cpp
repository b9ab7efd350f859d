// The frame of the input signal listener: construction, the drop of signals
// sent too late, the per-step pop and application loop, and the memos of the
// targets met. How one signal is applied is in ApplyInputSignal.cpp.
#include <zelktavrin/InputSignalListener.h>

#include <exception>
#include <memory>
#include <stdexcept>
#include <unordered_map>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputSignal.h>
#include <tavrin/Robotics/Signals/RobotInput.h>

#include "InputSignalStep.h"

namespace zelktavrin {

namespace {

namespace PS = tavrin::Physics::Signals;
using tavrin::Robotics::Signals::RobotInput;

void couldNotApply(const std::shared_ptr<PS::Input>& target, const std::exception& e) {
  SPDLOG_ERROR("Input signal for {} could not be applied: {}", target ? target->getName() : "null", e.what());
}

/// Whether the weak and the shared pointer share ownership of one object.
bool sameOwner(const std::weak_ptr<const void>& held, const std::shared_ptr<const void>& object) {
  return !held.expired() && !held.owner_before(object) && !object.owner_before(held);
}

/// Drops the entries whose object has gone.
template <typename Map, typename Owner>
void dropGone(Map& map, Owner owner) {
  std::erase_if(map, [&](const auto& entry) { return owner(entry.second).expired(); });
}

}  // namespace

/// Hands a robot input's per-joint values to the listener's application,
/// each with its memo by target position; what throws costs that joint alone.
class InputSignalListener::RobotApplier final : public RobotInput::Visitor {
 public:
  RobotApplier(InputSignalListener& listener, const Step& step, std::vector<detail::TargetMemo>& memos)
      : listener(listener), step(step), memos(memos) {}

  void real(std::size_t index, const std::shared_ptr<PS::Input>& target, double value) override {
    try {
      listener.applyReal(step, target, value, memoAt(index));
    } catch (const std::exception& e) {
      couldNotApply(target, e);
    }
  }
  void boolean(std::size_t index, const std::shared_ptr<PS::Input>& target, bool value) override {
    try {
      listener.applyBool(step, target, value, memoAt(index));
    } catch (const std::exception& e) {
      couldNotApply(target, e);
    }
  }

 private:
  detail::TargetMemo& memoAt(std::size_t index) {
    if (index >= memos.size()) memos.resize(index + 1);
    return memos[index];
  }

  InputSignalListener& listener;
  const Step& step;
  std::vector<detail::TargetMemo>& memos;
};

InputSignalListener::InputSignalListener(zelkSDK::Assembly* assembly_, std::shared_ptr<InputSignalQueue> queue)
    : zelkSDK::StepEventListener(PRE_COLLIDE),
      inputQueue(std::move(queue)),
      memos(std::make_unique<detail::TargetMemos>()) {
  if (!inputQueue) throw std::invalid_argument("InputSignalListener: the input queue (queue) is null");
  if (!assembly_) {
    SPDLOG_ERROR("InputSignalListener created with null assembly");
    setName("InputSignalListener");
    return;
  }
  assembly = assembly_;
  hadAssembly = true;
  zelkSDK::Assembly* found = assembly_->getAssembly(zelk::Name(kTavrinPowerLineName), true);
  if (!found) SPDLOG_ERROR("InputSignalListener created with invalid assembly missing TavrinPowerLine");
  else if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) powerLine = line;
  setName("InputSignalListener");
  secondaryConstraints = createSecondaryConstraintsMap(*assembly_);
}

InputSignalListener::~InputSignalListener() = default;

void InputSignalListener::addNotification() {
  auto late = inputQueue->popSignals();
  if (!late.empty()) {
    SPDLOG_WARN(
        "While adding listener to simulation there were signals present - indicating that signals are sent "
        "\"late\", i.e. end up in the next step instead of current. A common cause is to not send them at latest "
        "in preCollide with highest priority");
  }
}

detail::TargetMemo& InputSignalListener::memoOf(const std::shared_ptr<PS::Input>& target) {
  if (auto found = memos->direct.find(target.get()); found != memos->direct.end()) return found->second;
  // A target met for the first time: the memos of targets gone since are
  // dropped then, which bounds them by the live ones.
  dropGone(memos->direct, [](const detail::TargetMemo& memo) -> const auto& { return memo.target.owner; });
  return memos->direct[target.get()];
}

void InputSignalListener::preCollide(const zelk::TimeStamp&) {
  // A deleted assembly takes its controllers with it: the map would
  // otherwise keep them alive and keep driving them. The memos, which point
  // into it and into the assembly, go with it.
  if (hadAssembly && !assembly) {
    secondaryConstraints.clear();
    memos->robots.clear();
    memos->direct.clear();
    hadAssembly = false;
  }
  if (!simulationChecked) simulationChecked = warnUnlessSimulated(*this, assembly.get(), "input");
  std::vector<InputSignalPtr> signals = inputQueue->popSignals();
  if (signals.empty()) return;

  Step step;
  step.assembly = assembly.get();
  step.powerLine = powerLine.get();
  if (step.powerLine) step.connectors = step.powerLine->getConnectors();

  // Every robot input signal is checked (with its warnings) before anything
  // is applied, and its joint values are applied after the signals queued
  // directly, as if expanded into signals appended to the queue.
  struct Expanded {
    std::shared_ptr<RobotInput> robot;
    RobotInput::Expansion expansion;
  };
  std::size_t nulls = 0;
  std::vector<Expanded> expanded;
  for (const auto& signal : signals) {
    if (!signal) {
      ++nulls;
      continue;
    }
    auto robot = std::dynamic_pointer_cast<RobotInput>(signal->target());
    if (!robot) continue;
    try {
      RobotInput::Expansion expansion = robot->expand(signal);
      if (expansion.command) expanded.push_back({std::move(robot), std::move(expansion)});
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot input signal for {} could not be expanded: {}", robot->getName(), e.what());
    }
  }
  if (nulls) SPDLOG_WARN("Skipped {} null input signals sent to the queue", nulls);

  for (const auto& signal : signals) {
    if (!signal) continue;
    try {
      apply(step, *signal);
    } catch (const std::exception& e) {
      couldNotApply(signal->target(), e);
    }
  }

  for (const auto& [robot, expansion] : expanded) {
    auto found = memos->robots.find(robot.get());
    if (found == memos->robots.end()) {
      dropGone(memos->robots, [](const detail::TargetMemos::Robot& memo) -> const auto& { return memo.owner; });
      found = memos->robots.try_emplace(robot.get()).first;
    }
    auto& entry = found->second;
    if (!sameOwner(entry.owner, robot)) {
      entry.owner = robot;
      entry.targets.clear();
    }
    RobotApplier applier(*this, step, entry.targets);
    try {
      robot->visit(expansion, applier);
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot input signal for {} could not be expanded: {}", robot->getName(), e.what());
    }
  }
}

}  // namespace zelktavrin
