#pragma once

#include <zelk/Joints.h>
#include <zelkSDK/Assembly.h>

#include <string>
#include <unordered_map>

namespace zelkPowerLine {

/// The two sides of a power-line object: power flows from input to output.
enum Side { INPUT = 0, OUTPUT = 1 };

class Connector;
class Unit;

/// Anything that can be part of a power line; named by its model object.
class SubGraph : public zelk::Object {
public:
  using zelk::Object::Object;

protected:
  ~SubGraph() override = default;
};

using SubGraphRef = zelk::ref_ptr<SubGraph>;

/// The degree of freedom of a rotational unit: loads (N m) applied to it.
class RotationalDimension {
public:
  /// Adds a torque for the coming step.
  void addLoad(double torque) { mLoad += torque; }
  double getLoad() const { return mLoad; }
  /// The total load of the last step.
  double getAppliedLoad() const { return mAppliedLoad; }
  void endStep() { mAppliedLoad = mLoad; mLoad = 0.0; }

private:
  double mLoad = 0.0;
  double mAppliedLoad = 0.0;
};

/// A body of the power line. It holds what is attached to it (connectors,
/// actuators); connectors only observe their units, so a connector lives as
/// long as a unit it is joined to.
class Unit : public SubGraph {
public:
  /// Joins a connector (at its first free side) or an actuator to this unit.
  bool connect(SubGraph* other);
  const zelk::Vector<SubGraphRef>& getConnections() const { return mConnections; }

  virtual void stepKinematics(double /*dt*/) {}

protected:
  Unit() = default;
  ~Unit() override = default;

private:
  friend class Connector;
  bool hold(SubGraph* other);
  zelk::Vector<SubGraphRef> mConnections;
};

using UnitRef = zelk::ref_ptr<Unit>;

class RotationalUnit : public Unit {
public:
  explicit RotationalUnit(double inertia = 1.0) : mInertia(inertia) {}

  void setInertia(double inertia) { mInertia = inertia; }
  double getInertia() const { return mInertia; }
  /// Angle (rad) and angular velocity (rad/s).
  double getAngle() const { return mAngle; }
  void setAngle(double angle) { mAngle = angle; }
  double getAngularVelocity() const { return mAngularVelocity; }
  void setAngularVelocity(double w) { mAngularVelocity = w; }
  RotationalDimension* getRotationalDimension() { return &mDimension; }

  void stepKinematics(double dt) override;

protected:
  ~RotationalUnit() override = default;

private:
  double mInertia;
  double mAngle = 0.0;
  double mAngularVelocity = 0.0;
  RotationalDimension mDimension;
};

class TranslationalUnit : public Unit {
public:
  explicit TranslationalUnit(double mass = 1.0) : mMass(mass) {}

  void setMass(double mass) { mMass = mass; }
  double getMass() const { return mMass; }
  double getPosition() const { return mPosition; }
  void setPosition(double p) { mPosition = p; }
  double getVelocity() const { return mVelocity; }
  void setVelocity(double v) { mVelocity = v; }

  void stepKinematics(double dt) override { mPosition += mVelocity * dt; }

protected:
  ~TranslationalUnit() override = default;

private:
  double mMass;
  double mPosition = 0.0;
  double mVelocity = 0.0;
};

/// The constraint a connector puts between its units: one row whose current
/// force is the torque it carries.
class PhysicalDimensionMultiBodyConstraintImplementation : public zelk::Referenced {
public:
  PhysicalDimensionMultiBodyConstraintImplementation() : mRow(new zelk::ElementaryConstraint(1)) {}
  zelk::ElementaryConstraint* getElementaryConstraint() const { return mRow.get(); }

protected:
  ~PhysicalDimensionMultiBodyConstraintImplementation() override = default;

private:
  zelk::ElementaryConstraintRef mRow;
};

/// Joins units: each side holds units at one of their sides.
class Connector : public SubGraph {
public:
  /// Joins `unit`, at its side `unitSide`, to this connector's side `side`.
  /// False for a null unit, a side other than 0 or 1, or a unit already joined.
  bool connect(int side, int unitSide, Unit* unit);
  /// Joins `unit` at the first free side (input, then output): its output
  /// side to this input, or its input side to this output. False when both
  /// sides are taken.
  bool connect(Unit* unit);
  /// Fills `units` with the live units of that side; false when there are none.
  bool getInputUnits(zelk::SetVector<Unit*>& units, bool recursive = true) const;
  bool getOutputUnits(zelk::SetVector<Unit*>& units, bool recursive = true) const;
  /// The unit side at which `unit` is joined, or -1.
  int getUnitSide(const Unit* unit) const;
  PhysicalDimensionMultiBodyConstraintImplementation* getConstraint() const { return mConstraint.get(); }

protected:
  Connector() : mConstraint(new PhysicalDimensionMultiBodyConstraintImplementation()) {}
  ~Connector() override = default;
  /// The first live unit of a side, or null.
  Unit* firstUnit(int side) const;

private:
  struct Join {
    zelk::observer_ptr<Unit> unit;
    int unitSide;
  };
  bool collect(int side, zelk::SetVector<Unit*>& units) const;

  zelk::Vector<Join> mSides[2];
  zelk::ref_ptr<PhysicalDimensionMultiBodyConstraintImplementation> mConstraint;
};

using ConnectorRef = zelk::ref_ptr<Connector>;

/// Turns the rotation of one unit into the translation of another.
class RotationalTranslationalConnector : public Connector {
public:
  RotationalTranslationalConnector() = default;

protected:
  ~RotationalTranslationalConnector() override = default;
};

/// Drives a joint from the power line through an input unit of its own.
class Actuator : public SubGraph {
public:
  /// The unit this actuator was attached to (Unit::connect), or null.
  Unit* getAttachedUnit() const { return mAttached.get(); }
  virtual void stepKinematics(double /*dt*/) {}

protected:
  Actuator() = default;
  ~Actuator() override = default;

private:
  friend class Unit;
  zelk::observer_ptr<Unit> mAttached;
};

using ActuatorRef = zelk::ref_ptr<Actuator>;

/// Drives a hinge. Its input shaft follows the hinge's angle and speed.
class RotationalActuator : public Actuator {
public:
  explicit RotationalActuator(zelk::Hinge* hinge);
  zelk::Hinge* getHinge() const { return mHinge.get(); }
  RotationalUnit* getInputShaft() const { return mShaft.get(); }
  void stepKinematics(double dt) override;

protected:
  ~RotationalActuator() override = default;

private:
  zelk::ref_ptr<zelk::Hinge> mHinge;
  zelk::ref_ptr<RotationalUnit> mShaft;
};

/// Drives a prismatic joint. Its input rod follows the joint's position and speed.
class TranslationalActuator : public Actuator {
public:
  explicit TranslationalActuator(zelk::Prismatic* prismatic);
  zelk::Prismatic* getPrismatic() const { return mPrismatic.get(); }
  TranslationalUnit* getInputRod() const { return mRod.get(); }
  void stepKinematics(double dt) override;

protected:
  ~TranslationalActuator() override = default;

private:
  zelk::ref_ptr<zelk::Prismatic> mPrismatic;
  zelk::ref_ptr<TranslationalUnit> mRod;
};

/// The drive train: an assembly of units, connectors and actuators, each in
/// insertion order. During the solve, actuators update their input units,
/// then every unit moves by its own speed: nothing carries motion from one
/// unit to another, through a connector or an actuator.
///
/// The lookups that listeners make every step are kept between calls: the
/// units by name, made again after an add or any rename, and the list of
/// connectors, made again after an add or a join anywhere.
class PowerLine : public zelkSDK::Assembly {
public:
  explicit PowerLine(const zelk::Name& name = {}) : zelkSDK::Assembly(name) {}

  /// Adds a unit, a connector or an actuator; refuses null and a repeat (false).
  bool add(SubGraph* subGraph);
  using zelkSDK::Assembly::add;

  /// The first unit of that name, or null.
  Unit* getUnit(const zelk::Name& name) const;
  const zelk::Vector<UnitRef>& getUnits() const { return mUnits; }
  const zelk::Vector<ActuatorRef>& getActuators() const { return mActuators; }
  /// The connectors added, then those joined to the units (each once, in the
  /// units' order).
  const zelk::SetVector<ConnectorRef>& getConnectors() const;

  void stepKinematics(double dt) override;

protected:
  ~PowerLine() override = default;

private:
  zelk::Vector<UnitRef> mUnits;
  zelk::Vector<ConnectorRef> mConnectors;
  zelk::Vector<ActuatorRef> mActuators;
  // The name revision the unit index was made at (~0: none), and the join
  // revision the connector list was made at.
  mutable unsigned long mUnitIndexRevision = ~0ul;
  mutable std::unordered_map<std::string, Unit*> mUnitIndex;
  mutable unsigned long mConnectorsRevision = ~0ul;
  mutable zelk::SetVector<ConnectorRef> mAllConnectors;
};

using PowerLineRef = zelk::ref_ptr<PowerLine>;

}  // namespace zelkPowerLine
