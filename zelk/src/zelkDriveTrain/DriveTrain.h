#pragma once

#include <zelkPowerLine/PowerLine.h>

#include <utility>
#include <vector>

namespace zelkDriveTrain {

/// A rotating shaft.
class Shaft : public zelkPowerLine::RotationalUnit {
public:
  Shaft() = default;

protected:
  ~Shaft() override = default;
};

/// A fixed ratio between input and output speed.
class Gear : public zelkPowerLine::Connector {
public:
  explicit Gear(double ratio = 1.0) : mRatio(ratio) {}
  void setGearRatio(double ratio) { mRatio = ratio; }
  double getGearRatio() const { return mRatio; }

protected:
  ~Gear() override = default;

private:
  double mRatio;
};

/// A gear whose coupling has a viscous compliance and damping (relaxation time, s).
class HolonomicGear : public Gear {
public:
  explicit HolonomicGear(double ratio = 1.0) : Gear(ratio) {}
  void setViscousDamping(double d) { mViscousDamping = d; }
  double getViscousDamping() const { return mViscousDamping; }
  void setViscousCompliance(double c) { mViscousCompliance = c; }
  double getViscousCompliance() const { return mViscousCompliance; }

protected:
  ~HolonomicGear() override = default;

private:
  double mViscousDamping = 2.0 / 60.0;
  double mViscousCompliance = 1e-10;
};

/// A gear that may slip, with a viscous compliance.
class SlipGear : public Gear {
public:
  explicit SlipGear(double ratio = 1.0) : Gear(ratio) {}
  void setViscousCompliance(double c) { mViscousCompliance = c; }
  double getViscousCompliance() const { return mViscousCompliance; }

protected:
  ~SlipGear() override = default;

private:
  double mViscousCompliance = 1e-10;
};

/// A list of ratios and the index of the engaged one.
class GearBox : public Gear {
public:
  GearBox() = default;
  /// Keeps the current gear when it is still an index of the list, else 0.
  void setGearRatios(const std::vector<double>& ratios);
  const std::vector<double>& getGearRatios() const { return mRatios; }
  std::size_t getNumGears() const { return mRatios.size(); }
  /// False (gear unchanged) for an index outside the list.
  bool setGear(int gear);
  int getGear() const { return mGear; }
  void setDamping(double d) { mDamping = d; }
  double getDamping() const { return mDamping; }

protected:
  ~GearBox() override = default;

private:
  std::vector<double> mRatios;
  int mGear = 0;
  double mDamping = 2.0 / 60.0;
};

/// Splits the input over two outputs.
class Differential : public zelkPowerLine::Connector {
public:
  Differential() = default;
  void setGearRatio(double ratio) { mRatio = ratio; }
  double getGearRatio() const { return mRatio; }
  void setLock(bool lock) { mLock = lock; }
  bool getLock() const { return mLock; }
  /// Torque (N m) below which a locked differential does not slip.
  void setLimitedSlipTorque(double torque) { mLimitedSlipTorque = torque; }
  double getLimitedSlipTorque() const { return mLimitedSlipTorque; }

protected:
  ~Differential() override = default;

private:
  double mRatio = 1.0;
  bool mLock = false;
  double mLimitedSlipTorque = 0.0;
};

/// A clutch: engaged automatically (with a time constant) or by a fraction in
/// manual mode.
class DryClutch : public zelkPowerLine::Connector {
public:
  DryClutch() = default;
  void setManualMode(bool manual) { mManual = manual; }
  bool getManualMode() const { return mManual; }
  void setEngage(bool engage) { mEngaged = engage; }
  bool isEngaged() const { return mEngaged; }
  void setEngageTimeConstant(double t) { mTimeConstant = t; }
  double getEngageTimeConstant() const { return mTimeConstant; }
  void setTorqueCapacity(double torque) { mTorqueCapacity = torque; }
  double getTorqueCapacity() const { return mTorqueCapacity; }
  /// Engagement in [0, 1]; other values are clamped.
  void setFraction(double fraction);
  double getFraction() const { return mFraction; }
  void setMinRelativeSlip(double slip) { mMinRelativeSlip = slip; }
  double getMinRelativeSlip() const { return mMinRelativeSlip; }
  /// Input minus output angular velocity (rad/s); 0 without units on both sides.
  double getSlip() const;

protected:
  ~DryClutch() override = default;

private:
  bool mManual = true;
  bool mEngaged = false;
  double mTimeConstant = 2.5;
  double mTorqueCapacity = 100.0;
  double mFraction = 0.0;
  double mMinRelativeSlip = 1e-4;
};

/// A hydraulic coupling described by two lookup tables over the speed ratio.
class TorqueConverter : public zelkPowerLine::Connector {
public:
  using Table = std::vector<std::pair<double, double>>;

  TorqueConverter() = default;
  void clearEfficiencyTable() { mEfficiency.clear(); }
  void clearGeometryFactorTable() { mGeometryFactor.clear(); }
  void insertEfficiencyLookupValue(double velocityRatio, double value) { mEfficiency.emplace_back(velocityRatio, value); }
  void insertGeometryFactorLookupValue(double velocityRatio, double value) {
    mGeometryFactor.emplace_back(velocityRatio, value);
  }
  /// Entries in insertion order.
  const Table& getEfficiencyTable() const { return mEfficiency; }
  const Table& getGeometryFactorTable() const { return mGeometryFactor; }
  void enableLockUp(bool enable) { mLockUp = enable; }
  bool isLockUpEnabled() const { return mLockUp; }
  /// Torques (N m) of the last step. No dynamics computes them here; they
  /// can be set for tests.
  double getPumpTorque() const { return mPumpTorque; }
  double getTurbineTorque() const { return mTurbineTorque; }
  void setPumpTorque(double t) { mPumpTorque = t; }
  void setTurbineTorque(double t) { mTurbineTorque = t; }

protected:
  ~TorqueConverter() override = default;

private:
  Table mEfficiency, mGeometryFactor;
  bool mLockUp = false;
  double mPumpTorque = 0.0, mTurbineTorque = 0.0;
};

/// Parameters of a combustion engine; speeds in revolutions per minute.
struct CombustionEngineParameters {
  double displacementVolume = 0.0025;  ///< m^3
  double maxTorque = 250.0;            ///< N m
  double maxTorqueRPM = 4000.0;
  double maxPowerRPM = 6000.0;
  double idleRPM = 900.0;
  double crankShaftInertia = 0.5;      ///< kg m^2
  double volumetricEfficiency = 0.9;
  double throttleIdle = 0.05;
};

/// An engine unit. Without dynamics its output torque is throttle × maximum
/// torque while enabled, and 0 otherwise.
class CombustionEngine : public zelkPowerLine::RotationalUnit {
public:
  explicit CombustionEngine(const CombustionEngineParameters& parameters = {})
      : zelkPowerLine::RotationalUnit(parameters.crankShaftInertia), mParameters(parameters) {}
  const CombustionEngineParameters& getParameters() const { return mParameters; }
  void setEnable(bool enable) { mEnable = enable; }
  bool getEnable() const { return mEnable; }
  /// Throttle in [0, 1]; other values are clamped.
  void setThrottle(double throttle);
  double getThrottle() const { return mThrottle; }
  double getOutputTorque() const { return mEnable ? mThrottle * mParameters.maxTorque : 0.0; }

protected:
  ~CombustionEngine() override = default;

private:
  CombustionEngineParameters mParameters;
  bool mEnable = false;
  double mThrottle = 0.0;
};

/// Holds a rotational unit at a target angular velocity (rad/s) within a
/// torque range. During the solve it sets the unit's velocity.
class VelocityConstraint : public zelk::Constraint {
public:
  explicit VelocityConstraint(zelkPowerLine::Unit* unit);
  zelkPowerLine::Unit* getUnit() const { return mUnit.get(); }
  void setTargetVelocity(double v) { mTarget = v; }
  double getTargetVelocity() const { return mTarget; }
  void stepKinematics(double dt) override;

protected:
  ~VelocityConstraint() override = default;

private:
  zelk::ref_ptr<zelkPowerLine::Unit> mUnit;
  double mTarget = 0.0;
};

using ShaftRef = zelk::ref_ptr<Shaft>;
using GearRef = zelk::ref_ptr<Gear>;
using GearBoxRef = zelk::ref_ptr<GearBox>;
using DifferentialRef = zelk::ref_ptr<Differential>;
using DryClutchRef = zelk::ref_ptr<DryClutch>;
using TorqueConverterRef = zelk::ref_ptr<TorqueConverter>;
using CombustionEngineRef = zelk::ref_ptr<CombustionEngine>;
using VelocityConstraintRef = zelk::ref_ptr<VelocityConstraint>;

}  // namespace zelkDriveTrain
