#pragma once

#include <memory>

#include <zelk/Referenced.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/EventListener.h>

#include <zelktavrin/SignalListenerUtils.h>
#include <zelktavrin/SignalQueues.h>

namespace tavrin::Physics::Signals {
class BoolInputSignal;
class InputSignal;
class IntInputSignal;
class RealInputSignal;
class Vec3InputSignal;
}  // namespace tavrin::Physics::Signals

namespace zelktavrin {

/// Recommended priorities: the input signal listener runs right after the
/// listeners that send input signals in the same pre-collide phase.
inline constexpr int InputSignalListener_RECOMMENDED_PRIO = 99;
inline constexpr int InputSignalSender_RECOMMENDED_PRIO = 100;

/// Carries input signals into a running simulation. Once per step, before
/// collision detection, it pops its queue, expands every robot input signal
/// into per-joint signals (appended after the signals queued directly) and
/// applies each signal to the engine object named after the signal's source.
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

  void apply(const Step& step, const tavrin::Physics::Signals::InputSignal& signal);
  void applyReal(const Step& step, const tavrin::Physics::Signals::RealInputSignal& signal);
  void applyInt(const Step& step, const tavrin::Physics::Signals::IntInputSignal& signal);
  void applyVec3(const Step& step, const tavrin::Physics::Signals::Vec3InputSignal& signal);
  void applyBool(const Step& step, const tavrin::Physics::Signals::BoolInputSignal& signal);

  std::shared_ptr<InputSignalQueue> inputQueue;
  zelk::observer_ptr<zelkSDK::Assembly> assembly;
  zelk::observer_ptr<zelkPowerLine::PowerLine> powerLine;
  SecondaryConstraintsMap secondaryConstraints;
  bool hadAssembly = false;
};

}  // namespace zelktavrin
