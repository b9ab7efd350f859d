#pragma once

#include <zelk/Constraint.h>
#include <zelk/Frame.h>
#include <zelk/Referenced.h>
#include <zelkCollide/Geometry.h>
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
/// simulation), `pre` switches nothing again. Then, once the cup's mesh
/// deformer has left too, the toggler leaves its simulation: the listeners a
/// load brought go with the load.
class SuctionCupStateToggler : public zelkSDK::StepEventListener {
 public:
  /// Below this leakage area (m²) a cup counts as sealed.
  static constexpr double kSealedLeakageArea = 1e-5;

  /// `holderFrame` and `cupFrame` are kept for the viewer; the toggling reads
  /// only the cup, the joints and the vacuum system.
  SuctionCupStateToggler(zelkModel::SuctionCup* cup, zelk::Frame* holderFrame, zelk::Frame* cupFrame,
                         zelk::Constraint* collapsed, zelk::Constraint* resting, zelkModel::VacuumSystem* vacuumSystem);

  /// The deformer of the cup's mesh and the geometry it bends, observed:
  /// once that geometry has gone, `pre` takes the deformer out of its
  /// simulation.
  void setDeformer(zelkSDK::EventListener* deformer, zelkCollide::Geometry* geometry);
  zelkSDK::EventListener* getDeformer() const { return deformer.get(); }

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
  zelk::observer_ptr<zelkSDK::EventListener> deformer;
  zelk::observer_ptr<zelkCollide::Geometry> deformed;
};

}  // namespace zelktavrin
