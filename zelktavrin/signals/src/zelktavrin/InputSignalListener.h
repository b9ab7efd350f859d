#pragma once

#include <memory>

#include <zelk/Referenced.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>

#include <zelktavrin/SignalListenerUtils.h>
#include <zelktavrin/SignalQueues.h>

namespace tavrin::Physics::Signals {
class Input;
class InputSignal;
class IntInputSignal;
class Vec3InputSignal;
}  // namespace tavrin::Physics::Signals

namespace zelktavrin::detail {
struct TargetMemo;
struct TargetMemos;
}  // namespace zelktavrin::detail

namespace zelktavrin {

/// Recommended priorities: the input signal listener runs right after the
/// listeners that send input signals in the same pre-collide phase.
inline constexpr int InputSignalListener_RECOMMENDED_PRIO = 99;
inline constexpr int InputSignalSender_RECOMMENDED_PRIO = 100;

/// Carries input signals into a running simulation. Once per step, before
/// collision detection, it pops its queue and applies each signal to the
/// engine object named after the source of the signal's target: first the
/// signals queued directly, then the per-joint values of every robot input
/// signal as RobotInput::process would expand them (without making those
/// signals). What it finds for a target (the classes of the target and its
/// source, and the engine object) is kept while that object stays in that
/// place; an engine object found by name only while no engine object has
/// been renamed and no assembly has gained or lost content, so that a change
/// between steps is seen at the next step.
///
/// It observes the mapped assembly and its power line "TavrinPowerLine";
/// signals that need one of them go silent once the engine deletes it. What
/// cannot be applied is logged and skipped; nothing escapes into the step.
///
/// Single-thread: no locks; the engine calls it on the stepping thread.
class InputSignalListener : public zelkSDK::StepEventListener {
 public:
  /// Throws std::invalid_argument for a null queue. A null assembly is
  /// logged and leaves a listener that applies nothing that needs one.
  InputSignalListener(zelkSDK::Assembly* assembly, std::shared_ptr<InputSignalQueue> queue);

  /// Signals queued before the listener joined a simulation were sent too
  /// late for any step: they are dropped with one warning.
  void addNotification() override;
  void preCollide(const zelk::TimeStamp& time) override;

  const std::shared_ptr<InputSignalQueue>& getQueue() const { return inputQueue; }
  const SecondaryConstraintsMap& getSecondaryConstraints() const { return secondaryConstraints; }

 protected:
  ~InputSignalListener() override;

 private:
  /// What one step's application reads.
  struct Step;
  /// Applies the joint values of robot input signals without making signals.
  class RobotApplier;

  void apply(const Step& step, const tavrin::Physics::Signals::InputSignal& signal);
  void applyReal(const Step& step, const std::shared_ptr<tavrin::Physics::Signals::Input>& target, double v,
                 detail::TargetMemo& memo);
  void applyInt(const Step& step, const tavrin::Physics::Signals::IntInputSignal& signal);
  void applyVec3(const Step& step, const tavrin::Physics::Signals::Vec3InputSignal& signal);
  void applyBool(const Step& step, const std::shared_ptr<tavrin::Physics::Signals::Input>& target, bool b,
                 detail::TargetMemo& memo);
  /// The memo of a target of a directly queued signal.
  detail::TargetMemo& memoOf(const std::shared_ptr<tavrin::Physics::Signals::Input>& target);

  std::shared_ptr<InputSignalQueue> inputQueue;
  zelk::observer_ptr<zelkSDK::Assembly> assembly;
  zelk::observer_ptr<zelkPowerLine::PowerLine> powerLine;
  SecondaryConstraintsMap secondaryConstraints;
  bool hadAssembly = false;
  /// Whether the simulation stepping it was asked once if it holds the
  /// assembly.
  bool simulationChecked = false;
  /// What the application found for the targets met: those of robot input
  /// signals by robot input and target position, the others by target.
  std::unique_ptr<detail::TargetMemos> memos;
};

}  // namespace zelktavrin
