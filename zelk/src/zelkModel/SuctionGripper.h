#pragma once

#include <zelk/RigidBody.h>
#include <zelkSDK/Assembly.h>

namespace zelkModel {

/// The pump of a suction gripper and the vacuum level it aims at (a fraction
/// of atmospheric pressure, 0 to 1).
class VacuumSystem : public zelk::Referenced {
public:
  explicit VacuumSystem(double desiredVacuum = 0.6) : mDesiredVacuum(desiredVacuum) {}
  void setDesiredVacuum(double v) { mDesiredVacuum = v; }
  double getDesiredVacuum() const { return mDesiredVacuum; }
  void setEnablePump(bool enable) { mPumpEnabled = enable; }
  bool getEnablePump() const { return mPumpEnabled; }

protected:
  ~VacuumSystem() override = default;

private:
  double mDesiredVacuum;
  bool mPumpEnabled = false;
};

using VacuumSystemRef = zelk::ref_ptr<VacuumSystem>;

/// A suction cup on a body: lip radius and rest height (m), the number of lip
/// sensor points, the lip normal in the body frame and the leakage threshold.
/// With no contact detection the leakage area stays where it was set: fully
/// open (π·r²) until a test or caller says otherwise.
class SuctionCup : public zelk::Referenced {
public:
  SuctionCup(zelk::RigidBody* body, double lipRadius, double restHeight, std::size_t numLipPoints,
             const zelk::Vec3& lipNormal, double leakageThreshold);

  zelk::RigidBody* getRigidBody() const { return mBody.get(); }
  double getLipRadius() const { return mLipRadius; }
  double getRestHeight() const { return mRestHeight; }
  std::size_t getNumLipPoints() const { return mNumLipPoints; }
  const zelk::Vec3& getLipNormal() const { return mLipNormal; }
  double getLeakageThreshold() const { return mLeakageThreshold; }
  /// Open area (m^2) through which air leaks in.
  double getCurrentLeakageArea() const { return mLeakageArea; }
  void setCurrentLeakageArea(double area) { mLeakageArea = area; }

protected:
  ~SuctionCup() override = default;

private:
  zelk::RigidBodyRef mBody;
  double mLipRadius, mRestHeight;
  std::size_t mNumLipPoints;
  zelk::Vec3 mLipNormal;
  double mLeakageThreshold;
  double mLeakageArea;
};

using SuctionCupRef = zelk::ref_ptr<SuctionCup>;

/// A gripper holding suction cups and a vacuum system, itself an assembly.
class SuctionGripper : public zelkSDK::Assembly {
public:
  explicit SuctionGripper(zelk::RigidBody* holder);

  zelk::RigidBody* getHolderRigidBody() const { return mHolder.get(); }
  /// Refuses null and a repeat (false).
  bool addSuctionCup(SuctionCup* cup);
  const zelk::Vector<SuctionCupRef>& getSuctionCups() const { return mCups; }
  void setVacuumSystem(VacuumSystem* system) { mVacuum = system; }
  VacuumSystem* getVacuumSystem() const { return mVacuum.get(); }

protected:
  ~SuctionGripper() override = default;

private:
  zelk::RigidBodyRef mHolder;
  zelk::Vector<SuctionCupRef> mCups;
  VacuumSystemRef mVacuum;
};

using SuctionGripperRef = zelk::ref_ptr<SuctionGripper>;

}  // namespace zelkModel
