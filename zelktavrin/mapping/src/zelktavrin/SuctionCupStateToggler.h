#pragma once

#include <zelk/Constraint.h>
#include <zelk/Frame.h>
#include <zelk/Referenced.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkSDK/EventListener.h>

namespace zelktavrin {

/// Switches a deformable suction cup between its two lock joints before every
/// step: while the pump of its vacuum system runs and the cup seals (leakage
/// area below 1e-5 m²) the collapsed joint holds and the resting joint is off;
/// otherwise the reverse. It decides from the current state alone, with no
/// delay.
///
/// Every object is observed, never owned: when the cup, the vacuum system or
/// either joint has gone (a scene removed while the listener stays in the
/// simulation), `pre` does nothing.
class SuctionCupStateToggler : public zelkSDK::StepEventListener {
 public:
  /// Below this leakage area (m²) a cup counts as sealed.
  static constexpr double kSealedLeakageArea = 1e-5;

  /// `holderFrame` and `cupFrame` are kept for the viewer; the toggling reads
  /// only the cup, the joints and the vacuum system.
  SuctionCupStateToggler(zelkModel::SuctionCup* cup, zelk::Frame* holderFrame, zelk::Frame* cupFrame,
                         zelk::Constraint* collapsed, zelk::Constraint* resting, zelkModel::VacuumSystem* vacuumSystem);

  void pre(const zelk::TimeStamp& time) override;
  const char* getClassName() const override { return "zelktavrin::SuctionCupStateToggler"; }

  zelkModel::SuctionCup* getSuctionCup() const { return cup.get(); }
  zelk::Frame* getHolderFrame() const { return holderFrame.get(); }
  zelk::Frame* getCupFrame() const { return cupFrame.get(); }
  zelk::Constraint* getCollapsedConstraint() const { return collapsed.get(); }
  zelk::Constraint* getRestingConstraint() const { return resting.get(); }
  zelkModel::VacuumSystem* getVacuumSystem() const { return vacuumSystem.get(); }

 protected:
  ~SuctionCupStateToggler() override;

 private:
  zelk::observer_ptr<zelkModel::SuctionCup> cup;
  zelk::observer_ptr<zelk::Frame> holderFrame;
  zelk::observer_ptr<zelk::Frame> cupFrame;
  zelk::observer_ptr<zelk::Constraint> collapsed;
  zelk::observer_ptr<zelk::Constraint> resting;
  zelk::observer_ptr<zelkModel::VacuumSystem> vacuumSystem;
};

}  // namespace zelktavrin
