#include <zelktavrin/SuctionCupStateToggler.h>

#include <zelkSDK/Simulation.h>

namespace zelktavrin {

SuctionCupStateToggler::SuctionCupStateToggler(zelkModel::SuctionCup* cup, zelk::Frame* holderFrame,
                                               zelk::Frame* cupFrame, zelk::Constraint* collapsed,
                                               zelk::Constraint* resting, zelkModel::VacuumSystem* vacuumSystem)
    : zelkSDK::StepEventListener(PRE_STEP | POST_STEP),
      cup(cup),
      holderFrame(holderFrame),
      cupFrame(cupFrame),
      collapsed(collapsed),
      resting(resting),
      vacuumSystem(vacuumSystem) {
  setMask(PRE_STEP);
}

SuctionCupStateToggler::~SuctionCupStateToggler() = default;

void SuctionCupStateToggler::setDeformer(zelkSDK::EventListener* deformer_, zelkCollide::Geometry* geometry) {
  deformer = deformer_;
  deformed = geometry;
}

void SuctionCupStateToggler::pre(const zelk::TimeStamp&) {
  // The deformer of a mesh whose geometry has gone bends nothing again.
  zelkSDK::EventListener* bender = deformer.get();
  zelkSDK::Simulation* benderIn = bender ? bender->getSimulation() : nullptr;
  if (benderIn && !deformed.get()) {
    benderIn->remove(bender);
    benderIn = nullptr;
  }
  zelkModel::SuctionCup* theCup = cup.get();
  zelkModel::VacuumSystem* vacuum = vacuumSystem.get();
  zelk::Constraint* collapsedJoint = collapsed.get();
  zelk::Constraint* restingJoint = resting.get();
  if (theCup && vacuum && collapsedJoint && restingJoint) {
    // A leakage area that is not a number fails the test and counts as leaking.
    const bool sealed = vacuum->getEnablePump() && theCup->getCurrentLeakageArea() < kSealedLeakageArea;
    collapsedJoint->setEnable(sealed);
    restingJoint->setEnable(!sealed);
    return;
  }
  // What has gone never comes back: nothing is switched again, and once the
  // deformer is out too, the toggler leaves (the simulation holds it to the
  // end of this phase).
  if (zelkSDK::Simulation* simulation = getSimulation(); simulation && !benderIn) simulation->remove(this);
}

}  // namespace zelktavrin
