#include <zelktavrin/SuctionCupStateToggler.h>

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

void SuctionCupStateToggler::pre(const zelk::TimeStamp&) {
  zelkModel::SuctionCup* theCup = cup.get();
  zelkModel::VacuumSystem* vacuum = vacuumSystem.get();
  zelk::Constraint* collapsedJoint = collapsed.get();
  zelk::Constraint* restingJoint = resting.get();
  if (!theCup || !vacuum || !collapsedJoint || !restingJoint) return;
  // A leakage area that is not a number fails the test and counts as leaking.
  const bool sealed = vacuum->getEnablePump() && theCup->getCurrentLeakageArea() < kSealedLeakageArea;
  collapsedJoint->setEnable(sealed);
  restingJoint->setEnable(!sealed);
}

}  // namespace zelktavrin
