#pragma once

#include <zelk/Math.h>
#include <zelk/Referenced.h>

namespace zelk {

/// The step length and the simulated time.
class TimeGovernor : public Referenced {
public:
  /// Refuses a step that is not a positive finite number (false).
  bool setTimeStep(double dt);
  double getTimeStep() const { return mTimeStep; }
  TimeStamp getTimeStamp() const { return mTime; }
  void setTimeStamp(TimeStamp t) { mTime = t; }

protected:
  ~TimeGovernor() override = default;

private:
  double mTimeStep = 1.0 / 60.0;
  TimeStamp mTime = 0.0;
};

/// The dynamics of a simulation; here only its time governor.
class DynamicsSystem : public Referenced {
public:
  DynamicsSystem() : mTimeGovernor(new TimeGovernor()) {}
  TimeGovernor* getTimeGovernor() const { return mTimeGovernor.get(); }

protected:
  ~DynamicsSystem() override = default;

private:
  ref_ptr<TimeGovernor> mTimeGovernor;
};

}  // namespace zelk
