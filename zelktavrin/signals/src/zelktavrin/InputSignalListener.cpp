// The frame of the input signal listener: construction, the drop of signals
// sent too late, and the per-step pop, robot expansion and application loop.
// How one signal is applied is in ApplyInputSignal.cpp.
#include <zelktavrin/InputSignalListener.h>

#include <exception>
#include <stdexcept>
#include <utility>
#include <vector>

#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/InputSignal.h>
#include <tavrin/Robotics/Signals/RobotInput.h>

#include "InputSignalStep.h"

namespace zelktavrin {

InputSignalListener::InputSignalListener(zelkSDK::Assembly* assembly_, std::shared_ptr<InputSignalQueue> queue)
    : zelkSDK::StepEventListener(PRE_COLLIDE), inputQueue(std::move(queue)) {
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

void InputSignalListener::preCollide(const zelk::TimeStamp&) {
  // A deleted assembly takes its controllers with it: the map would
  // otherwise keep them alive and keep driving them.
  if (hadAssembly && !assembly) {
    secondaryConstraints.clear();
    hadAssembly = false;
  }
  std::vector<InputSignalPtr> signals = inputQueue->popSignals();
  if (signals.empty()) return;

  Step step;
  step.assembly = assembly.get();
  step.powerLine = powerLine.get();
  if (step.powerLine) step.connectors = step.powerLine->getConnectors();

  std::size_t nulls = 0;
  std::vector<InputSignalPtr> expanded;
  for (const auto& signal : signals) {
    if (!signal) {
      ++nulls;
      continue;
    }
    auto robot = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotInput>(signal->target());
    if (!robot) continue;
    try {
      for (auto& joint : robot->process(signal)) expanded.push_back(std::move(joint));
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Robot input signal for {} could not be expanded: {}", robot->getName(), e.what());
    }
  }
  if (nulls) SPDLOG_WARN("Skipped {} null input signals sent to the queue", nulls);
  signals.insert(signals.end(), std::make_move_iterator(expanded.begin()), std::make_move_iterator(expanded.end()));

  for (const auto& signal : signals) {
    if (!signal) continue;
    try {
      apply(step, *signal);
    } catch (const std::exception& e) {
      auto target = signal->target();
      SPDLOG_ERROR("Input signal for {} could not be applied: {}", target ? target->getName() : "null", e.what());
    }
  }
}

}  // namespace zelktavrin
