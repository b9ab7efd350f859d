#pragma once

#include <memory>
#include <vector>

#include <zelk/Referenced.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>

#include <zelktavrin/EngineLookup.h>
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
/// signals). Signals queued before it joins a simulation apply at its first
/// step. Engine objects are looked up anew in every step (EngineLookup); what
/// it keeps for a target is the model's side alone (the classes of the
/// target and its source, the source's engine name) and the entry of its
/// own snapshot of secondary constraints.
///
/// It applies only signals whose target belongs to a load in its assembly:
/// the model the assembly was mapped from, or a load it gathers, at any
/// depth, from the step that load joins it until the step it leaves (a
/// target that no load holds is looked up by name in an assembly made by
/// hand). Each applies to the engine objects made from its own load: never
/// to those of another copy of the model, whose names are the same, even
/// when that copy's assembly is inside its own; of several copies gathered,
/// to the one mapped first among those inside in that step, as every
/// listener of the assembly decides (EngineLookup::follow). Listeners may
/// share one queue: a signal for another listener's model is left for the
/// listeners that run after it in the same step, and one that every
/// listener of the queue passed over, or that comes back to one that passed
/// it over, is released and reported to the queue's ReleaseReport, which
/// names its target the first time, with why as the releasing listener sees
/// it: a load that has not joined its assembly yet, or has left it, is told
/// from a target of no model it serves. A listener of a load's own assembly
/// looks only at its own load's signals there (InputSignalQueue).
///
/// It keeps the models its assembly was mapped from alive (so that a program
/// that drops the load's result still has its signals applied), and observes the
/// mapped assembly and its power line "TavrinPowerLine"; signals that need
/// one of them go silent once the engine deletes it. A load it gathers is
/// kept while a copy of it lives: once the engine has deleted every copy,
/// the listener lets it go, and its signals are released as for a load gone.
/// What cannot be applied is logged and skipped; nothing escapes into the step.
///
/// Single-thread: no locks; the engine calls it on the stepping thread.
class InputSignalListener : public zelkSDK::StepEventListener {
 public:
  /// Throws std::invalid_argument for a null queue. A null assembly is
  /// logged and leaves a listener that applies nothing that needs one.
  InputSignalListener(zelkSDK::Assembly* assembly, std::shared_ptr<InputSignalQueue> queue);

  /// Signals queued before the listener joined a simulation were sent too
  /// late for the step that runs: one warning says so, and they apply at the
  /// listener's first step.
  void addNotification() override;
  void preCollide(const zelk::TimeStamp& time) override;

  const std::shared_ptr<InputSignalQueue>& getQueue() const { return inputQueue; }
  const SecondaryConstraintsMap& getSecondaryConstraints() const { return engine.secondaryConstraints(); }

 protected:
  ~InputSignalListener() override;

 private:
  /// What one step's application reads.
  struct Step;
  /// Applies the joint values of robot input signals without making signals.
  class RobotApplier;

  using InputPtr = std::shared_ptr<tavrin::Physics::Signals::Input>;
  using Input = tavrin::Physics::Signals::Input;

  void apply(const Step& step, const tavrin::Physics::Signals::InputSignal& signal);
  /// The scope (EngineLookup) of the model that the signal's target belongs
  /// to; negative when that is none of the listener's models or none of its
  /// copies is in the assembly now, telling which (-1 less the
  /// ReleaseReport::Reason).
  int holds(const tavrin::Physics::Signals::InputSignal& signal);
  /// Takes from the queue the signals for the listener's models, and
  /// releases those that every listener of the queue has passed over; the
  /// signals kept stay in `buffers` until releaseTaken().
  const std::vector<InputSignalPtr>& takeOwnSignals();
  /// The models whose signals alone the listener is to look at, sharing its
  /// queue as a load's own assembly's listener with no other load inside:
  /// its own load's model (and the one the assembly is mapped from now, if
  /// it was mapped again). Null when it is to look at every signal.
  const std::vector<const tavrin::Core::Object*>* modelsOnly();
  void releaseTaken();
  /// Drops what the memos point to in the scopes' snapshots, when a scope's
  /// assembly was deleted or serves another copy.
  void forgetEngineObjects();
  /// Gives the targets held their scopes' new numbers once scopes were
  /// forgotten (EngineLookup::renumbered), and forgets those of the scopes
  /// forgotten.
  void renumberScopes();
  /// A real or Boolean value for a target: the target's class picks the
  /// applier below.
  void applyReal(const Step& step, const InputPtr& target, double v, detail::TargetMemo& memo);
  void applyBool(const Step& step, const InputPtr& target, bool b, detail::TargetMemo& memo);
  void applyInt(const Step& step, const tavrin::Physics::Signals::IntInputSignal& signal);
  void applyVec3(const Step& step, const tavrin::Physics::Signals::Vec3InputSignal& signal);

  // One applier per class of target (ApplyInputSignal.cpp).
  using RealApplier = void (InputSignalListener::*)(const Step&, const Input&, double, detail::TargetMemo&);
  using BoolApplier = void (InputSignalListener::*)(const Step&, const Input&, bool, detail::TargetMemo&);
  void applyAngle(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyAngularVelocity(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyLinearVelocity(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyForce(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyTorque(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyFraction(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyPosition(const Step& step, const Input& target, double v, detail::TargetMemo& memo);
  void applyEnable(const Step& step, const Input& target, bool b, detail::TargetMemo& memo);
  void applyEngage(const Step& step, const Input& target, bool b, detail::TargetMemo& memo);
  void applyActivate(const Step& step, const Input& target, bool b, detail::TargetMemo& memo);
  void applyLockUp(const Step& step, const Input& target, bool b, detail::TargetMemo& memo);

  /// The snapshot's secondary constraint named like the source.
  zelk::ElementaryConstraint* secondaryOf(detail::TargetMemo& memo, const tavrin::Core::Object& source) const;

  /// The memo of a target of a directly queued signal.
  detail::TargetMemo& memoOf(const InputPtr& target);

  std::shared_ptr<InputSignalQueue> inputQueue;
  EngineLookup engine;
  /// This listener's number among those of its queue.
  std::uint64_t queueNumber = 0;
  /// What a step takes from the queue, kept with their storage from one
  /// step to the next, and how many signals it looked at.
  struct Buffers {
    InputSignalQueue::Take take;
    std::vector<InputSignalPtr> kept;
    /// The scope of each signal kept.
    std::vector<std::uint32_t> scopes;
    /// modelsOnly()'s lists.
    std::vector<const tavrin::Core::Object*> only;
    std::vector<const zelkSDK::Assembly*> nested;
  };
  Buffers buffers;
  std::size_t taken = 0;
  /// The steps run, counted from 1.
  std::uint64_t steps = 0;
  /// Whether the simulation stepping it was asked once if it holds the
  /// assembly.
  bool simulationChecked = false;
  /// What the application keeps for the targets met: those of robot input
  /// signals by robot input and target position, the others by target.
  std::unique_ptr<detail::TargetMemos> memos;
};

}  // namespace zelktavrin
