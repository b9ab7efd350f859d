/*
 * Builds suction cups and the gripper that collects them. A cup starts fully open: a lip radius of
 * 0.1 m gives a leakage area of about 0.0314 m².
 */
#include <zelkModel/SuctionGripper.h>

#include <algorithm>
#include <numbers>

namespace zelkModel {

SuctionCup::SuctionCup(zelk::RigidBody* body, double lipRadius, double restHeight, std::size_t numLipPoints,
                       const zelk::Vec3& lipNormal, double leakageThreshold)
    : mBody(body), mLipRadius(lipRadius), mRestHeight(restHeight), mNumLipPoints(numLipPoints),
      mLipNormal(lipNormal), mLeakageThreshold(leakageThreshold),
      mLeakageArea(std::numbers::pi * lipRadius * lipRadius) {}

// Starts with a default vacuum system, so `getVacuumSystem` is non-null until a caller sets null.
SuctionGripper::SuctionGripper(zelk::RigidBody* holder) : mHolder(holder), mVacuum(new VacuumSystem()) {}

bool SuctionGripper::addSuctionCup(SuctionCup* cup) {
  if (!cup) return false;
  SuctionCupRef ref(cup);
  if (std::find(mCups.begin(), mCups.end(), ref) != mCups.end()) return false;
  mCups.push_back(ref);
  return true;
}

}  // namespace zelkModel
