#pragma once

#include <zelk/ElementaryConstraint.h>
#include <zelkStream/Serializable.h>

#include <initializer_list>
#include <optional>
#include <utility>

namespace zelk {

struct FramesStanding;

}  // namespace zelk

namespace zelkSDK {
class JointTree;
class Simulation;
}  // namespace zelkSDK

namespace zelk {

/// Anything that acts between bodies and can be named.
class Interaction : public Object, public zelkStream::Serializable {
public:
  using Object::Object;

protected:
  ~Interaction() override = default;
};

/// A joint: numbered rows held by its elementary constraints, plus secondary
/// constraints (controllers) that act on its free angles. Rows are numbered
/// across the elementary constraints in order; secondary constraints are not
/// counted.
class Constraint : public Interaction {
public:
  enum SolveType { DIRECT = 1, ITERATIVE = 4, DIRECT_AND_ITERATIVE = 5 };

  void setEnable(bool enable) {
    if (enable && !mEnable) ++mSwitchOns;
    mEnable = enable;
  }
  bool getEnable() const { return mEnable; }
  bool isEnabled() const { return mEnable; }
  void setSolveType(int solveType) { mSolveType = solveType; }
  int getSolveType() const { return mSolveType; }

  /// The body of attachment 0 or 1; null for the world or another index.
  RigidBody* getBodyAt(std::size_t i) const;
  AttachmentPair* getAttachmentPair() const { return mPair.get(); }

  std::size_t getNumElementaryConstraints() const { return mElementary.size(); }
  /// Null for an index out of range.
  ElementaryConstraint* getElementaryConstraint(std::size_t i) const;
  ElementaryConstraint* getElementaryConstraintGivenName(const Name& name) const;
  std::size_t getNumSecondaryConstraints() const { return mSecondary.size(); }
  ElementaryConstraint* getSecondaryConstraint(std::size_t i) const;
  ElementaryConstraint* getSecondaryConstraintGivenName(const Name& name) const;
  /// Adds a secondary constraint under `name` (renaming it). A null one or
  /// one already in this joint is refused (false).
  bool addSecondaryConstraint(const Name& name, ElementaryConstraint* constraint);
  bool removeSecondaryConstraint(ElementaryConstraint* constraint);

  /// Joint-wide rows: the sum of the elementary constraints' rows.
  unsigned getNumRows() const;
  /// The elementary constraint and its row for a joint-wide row index.
  std::optional<std::pair<ElementaryConstraint*, unsigned>> findRow(unsigned row) const;
  bool setCompliance(double compliance, unsigned row);
  void setCompliance(double compliance);
  bool setDamping(double relaxationTime, unsigned row);
  void setDamping(double relaxationTime);
  /// Every row of every elementary constraint (secondary ones untouched).
  void setForceRange(const Range<double>& range);
  bool setForceRange(const Range<double>& range, unsigned row);
  /// NaN (or a NaN range) for a row the joint does not have.
  double getCompliance(unsigned row) const;
  double getDamping(unsigned row) const;
  Range<double> getForceRange(unsigned row) const;

  /// Advances the joint's angles by ideal kinematics over `dt` seconds:
  /// enabled motors set the speed (an effort motor, whose force range is a
  /// single value, reports that value as its force instead), the angle moves
  /// by the speed, enabled locks set it and enabled ranges clamp it. First,
  /// a rotational angle that a range has been switched on for since the
  /// joint last stepped (or entered a simulation) is counted where its
  /// bodies stand in the whole turn that lies inside every enabled range on
  /// it (keeping its count where that does; of several, the one nearest it;
  /// where none does, the one nearest their overlap), so that a range
  /// switched on moves no body that stands inside it up to whole turns.
  virtual void stepKinematics(double dt);

  /// Starts the coordinates near `values` (one per angle, in order, as a save
  /// wrote them): when they are first taken, each rotational one takes the
  /// whole turns that bring it nearest its value, on the fold at ±π its side;
  /// a value that is not finite tells none. A joint whose coordinates were
  /// taken already keeps them.
  void startCoordinatesNear(const Vector<double>& values);

protected:
  Constraint(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2);
  ~Constraint() override = default;

  void addElementaryConstraint(const Name& name, unsigned numRows);
  void addElementaryConstraints(std::initializer_list<std::pair<const char*, unsigned>> layout);
  /// Adds a free angle with its four built-in controllers, disabled and
  /// unnamed, as secondary constraints; returns the index of its controllers.
  std::size_t addAngle(Angle::Type type);

  /// A joint's coordinates start where its frames stand when they are first
  /// asked for (getAngle), or when a simulation records the joint, whichever
  /// comes first. Takes them now, unless taken already.
  void ensureCoordinates() const {
    if (!mHasCoordinates) takeFirstCoordinates();
  }
  void takeFirstCoordinates() const;
  /// Takes them where `frames` (this joint's, as they stand now) put them. A
  /// rotational coordinate taken before stays within half a turn of what it
  /// was: it keeps its turns, which the frames cannot tell, and on the fold
  /// at ±π its side, whichever side rounding gives the frames now.
  void takeCoordinates(const FramesStanding& frames) const;
  /// How many times the joint has been switched on (from off): a simulation
  /// takes a joint switched on since it last took it afresh, where its frames
  /// stand then, as it takes one that enters.
  unsigned switchOns() const { return mSwitchOns; }
  /// A joint switched off holds nothing, and its bodies move without it: a
  /// simulation takes its coordinates where its frames stand after every
  /// step, a rotational one counting the whole turns its bodies make as they
  /// make them (each step's turn being less than half a turn), so that its
  /// readings, a save and a later switch-on start from where it stands; its
  /// speeds are what its coordinates made over the `dt` seconds of the step.
  void followFrames(double dt) const;
  /// Counts every switch-on of its ranges so far as met: the ranges on when
  /// the joint enters a simulation hold it from where it stands then, whole
  /// turns included, as a switch-on does not.
  void meetRangeSwitchOns() const;
  friend class zelkSDK::JointTree;
  friend class zelkSDK::Simulation;

  struct Controllers {
    ref_ptr<Angle> angle;
    ref_ptr<TargetSpeedController> motor;
    ref_ptr<RangeController> range;
    ref_ptr<LockController> lock;
    ref_ptr<FrictionController> friction;
  };
  const Controllers* controllers(std::size_t dof) const { return dof < mControllers.size() ? &mControllers[dof] : nullptr; }

private:
  /// When a range on `angle` has been switched on since the joint last met
  /// its ranges' switch-ons, meets them and turns the angle's coordinate by
  /// the whole turns that bring it into the enabled ranges, as
  /// stepKinematics says.
  void countIntoRangesSwitchedOn(Angle& angle) const;

  ref_ptr<AttachmentPair> mPair;
  Vector<ElementaryConstraintRef> mElementary;
  Vector<ElementaryConstraintRef> mSecondary;
  Vector<Controllers> mControllers;
  mutable bool mHasCoordinates = false;
  /// Whether the coordinates not taken yet hold the values to start near.
  bool mStartsNear = false;
  bool mEnable = true;
  unsigned mSwitchOns = 0;
  int mSolveType = DIRECT;
};

using ConstraintRef = ref_ptr<Constraint>;

/// A joint with one free angle and its built-in controllers.
class Constraint1DOF : public Constraint {
public:
  TargetSpeedController* getMotor1D() const { return controllers(0)->motor.get(); }
  RangeController* getRange1D() const { return controllers(0)->range.get(); }
  LockController* getLock1D() const { return controllers(0)->lock.get(); }
  FrictionController* getFrictionController() const { return controllers(0)->friction.get(); }
  /// Current angle (rad) or position (m).
  double getAngle() const {
    ensureCoordinates();
    return controllers(0)->angle->getValue();
  }
  double getCurrentSpeed() const { return controllers(0)->angle->getSpeed(); }
  /// The coordinate itself (taken from the frames first, as getAngle does).
  Angle* getAngleObject() const {
    ensureCoordinates();
    return controllers(0)->angle.get();
  }

protected:
  Constraint1DOF(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2, Angle::Type type)
      : Constraint(rb1, f1, rb2, f2) { addAngle(type); }
  ~Constraint1DOF() override = default;
};

/// A joint with two free angles: FIRST (translational) and SECOND (rotational).
class Constraint2DOF : public Constraint {
public:
  enum DOF { FIRST = 0, SECOND = 1 };

  /// Each accessor returns null for a degree of freedom other than 0 or 1.
  TargetSpeedController* getMotor1D(int dof) const { return dofOk(dof) ? controllers(dof)->motor.get() : nullptr; }
  RangeController* getRange1D(int dof) const { return dofOk(dof) ? controllers(dof)->range.get() : nullptr; }
  LockController* getLock1D(int dof) const { return dofOk(dof) ? controllers(dof)->lock.get() : nullptr; }
  FrictionController* getFrictionController(int dof) const {
    return dofOk(dof) ? controllers(dof)->friction.get() : nullptr;
  }
  double getAngle(int dof) const {
    if (!dofOk(dof)) return 0.0;
    ensureCoordinates();
    return controllers(dof)->angle->getValue();
  }
  double getCurrentSpeed(int dof) const { return dofOk(dof) ? controllers(dof)->angle->getSpeed() : 0.0; }

protected:
  Constraint2DOF(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2) : Constraint(rb1, f1, rb2, f2) {
    addAngle(Angle::TRANSLATIONAL);
    addAngle(Angle::ROTATIONAL);
  }
  ~Constraint2DOF() override = default;

private:
  static bool dofOk(int dof) { return dof == FIRST || dof == SECOND; }
};

}  // namespace zelk
