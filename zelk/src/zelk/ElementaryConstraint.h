#pragma once

#include <zelk/Frame.h>
#include <zelk/Math.h>
#include <zelk/Object.h>
#include <zelk/RigidBody.h>
#include <zelk/Vector.h>

#include <limits>

namespace zelk {

/// One free coordinate of a joint: a position (m) or angle (rad) with its
/// speed. The stand-in's ideal kinematics keeps it.
class Angle : public Referenced {
public:
  enum Type { TRANSLATIONAL = 0, ROTATIONAL = 1 };

  explicit Angle(Type type) : mType(type) {}
  Type getType() const { return mType; }
  double getValue() const { return mValue; }
  void setValue(double v) { mValue = v; }
  double getSpeed() const { return mSpeed; }
  void setSpeed(double v) { mSpeed = v; }

protected:
  ~Angle() override = default;

private:
  Type mType;
  double mValue = 0.0;
  double mSpeed = 0.0;
  /// How many times a range on it has been switched on (from off), and how
  /// many of those its joint has met: a range switched on holds the joint
  /// where its bodies stand then (Constraint::stepKinematics).
  unsigned mRangeSwitchOns = 0;
  unsigned mRangeSwitchOnsMet = 0;
  friend class Constraint;
  friend class RangeController;
};

using AngleRef = ref_ptr<Angle>;

/// A body and the frame at which a joint holds it; a null body is the world.
class Attachment {
public:
  Attachment(RigidBody* body, Frame* frame) : mBody(body), mFrame(frame) {}
  RigidBody* getRigidBody() const { return mBody.get(); }
  Frame* getFrame() const { return mFrame.get(); }

private:
  ref_ptr<RigidBody> mBody;
  ref_ptr<Frame> mFrame;
};

/// The two attachments of a joint and its free coordinates.
class AttachmentPair : public Referenced {
public:
  AttachmentPair(RigidBody* rb1, Frame* f1, RigidBody* rb2, Frame* f2) : mFirst(rb1, f1), mSecond(rb2, f2) {}

  const Attachment* getAttachment(std::size_t i) const { return i == 0 ? &mFirst : i == 1 ? &mSecond : nullptr; }
  const Attachment* getAttachment1() const { return &mFirst; }
  const Attachment* getAttachment2() const { return &mSecond; }
  const Vector<AngleRef>& getAngles() const { return mAngles; }
  void addAngle(Angle* angle) { mAngles.push_back(angle); }

protected:
  ~AttachmentPair() override = default;

private:
  Attachment mFirst, mSecond;
  Vector<AngleRef> mAngles;
};

using AttachmentPairRef = ref_ptr<AttachmentPair>;

/// Rows of a constraint equation, each with a compliance (1/stiffness), a
/// damping given as a relaxation time (s), a force range and the force the
/// last step applied.
class ElementaryConstraint : public Object {
public:
  static constexpr double DEFAULT_COMPLIANCE = 1.0e-10;
  static constexpr double DEFAULT_DAMPING = 2.0 / 60.0;

  explicit ElementaryConstraint(unsigned numRows, bool enable = true);

  void setEnable(bool enable) {
    const bool switchedOn = enable && !mEnable;
    mEnable = enable;
    if (switchedOn) switchOn();
  }
  bool getEnable() const { return mEnable; }
  bool isEnabled() const { return mEnable; }
  unsigned getNumRows() const { return static_cast<unsigned>(mRows.size()); }

  /// Every row.
  void setCompliance(double compliance);
  /// One row; false (and nothing set) when the row does not exist.
  bool setCompliance(double compliance, unsigned row);
  void setDamping(double relaxationTime);
  bool setDamping(double relaxationTime, unsigned row);
  bool setForceRange(const Range<double>& range, unsigned row = 0);
  bool setForceRange(double lower, double upper, unsigned row = 0) { return setForceRange({lower, upper}, row); }
  /// Row getters read NaN (compliance, damping, force) or an empty
  /// [NaN, NaN] range for a row that does not exist.
  double getCompliance(unsigned row = 0) const;
  double getDamping(unsigned row = 0) const;
  Range<double> getForceRange(unsigned row = 0) const;
  double getCurrentForce(unsigned row = 0) const;
  void setCurrentForce(double force, unsigned row = 0);

  /// This constraint as a controller on a joint angle, or null; lets the
  /// solve sort secondary constraints without a dynamic cast.
  virtual const class BasicControllerConstraint* asController() const { return nullptr; }

protected:
  ~ElementaryConstraint() override = default;
  /// Called when it is switched on from off.
  virtual void switchOn() {}

private:
  struct Row {
    double compliance = DEFAULT_COMPLIANCE;
    double damping = DEFAULT_DAMPING;
    Range<double> forceRange;
    double force = 0.0;
  };
  Vector<Row> mRows;
  bool mEnable;
};

using ElementaryConstraintRef = ref_ptr<ElementaryConstraint>;

/// What a controller acts on: a joint's attachment pair and one of its angles.
class ConstraintAngleBasedData {
public:
  ConstraintAngleBasedData(AttachmentPair* pair, Angle* angle) : mPair(pair), mAngle(angle) {}
  AttachmentPair* getAttachmentPair() const { return mPair.get(); }
  Angle* getAngle() const { return mAngle.get(); }

private:
  ref_ptr<AttachmentPair> mPair;
  ref_ptr<Angle> mAngle;
};

/// A one-row constraint on a joint angle. Controllers start disabled and unnamed.
class BasicControllerConstraint : public ElementaryConstraint {
public:
  enum Kind { TARGET_SPEED, RANGE, LOCK, FRICTION };

  const ConstraintAngleBasedData& getData() const { return mData; }
  Angle* getAngle() const { return mData.getAngle(); }
  Kind getControllerKind() const { return mKind; }
  const BasicControllerConstraint* asController() const override { return this; }

protected:
  BasicControllerConstraint(const ConstraintAngleBasedData& data, Kind kind)
      : ElementaryConstraint(1, false), mData(data), mKind(kind) {}
  ~BasicControllerConstraint() override = default;

private:
  ConstraintAngleBasedData mData;
  Kind mKind;
};

/// Drives the angle at a target speed (m/s or rad/s) within its force range.
class TargetSpeedController : public BasicControllerConstraint {
public:
  explicit TargetSpeedController(const ConstraintAngleBasedData& data, double speed = 0.0, bool lockedAtZero = false)
      : BasicControllerConstraint(data, TARGET_SPEED), mSpeed(speed), mLockedAtZeroSpeed(lockedAtZero) {}
  void setSpeed(double speed) { mSpeed = speed; }
  double getSpeed() const { return mSpeed; }
  void setLockedAtZeroSpeed(bool locked) { mLockedAtZeroSpeed = locked; }
  bool getLockedAtZeroSpeed() const { return mLockedAtZeroSpeed; }

protected:
  ~TargetSpeedController() override = default;

private:
  double mSpeed;
  bool mLockedAtZeroSpeed;
};

/// Keeps the angle inside a range.
class RangeController : public BasicControllerConstraint {
public:
  explicit RangeController(const ConstraintAngleBasedData& data, const Range<double>& range = {})
      : BasicControllerConstraint(data, RANGE), mRange(range) {}
  void setRange(const Range<double>& range) { mRange = range; }
  void setRange(double lower, double upper) { mRange = Range<double>(lower, upper); }
  const Range<double>& getRange() const { return mRange; }

protected:
  ~RangeController() override = default;
  void switchOn() override {
    if (Angle* angle = getAngle()) ++angle->mRangeSwitchOns;
  }

private:
  Range<double> mRange;
};

/// Holds the angle at a position; with a compliance it acts as a spring.
class LockController : public BasicControllerConstraint {
public:
  explicit LockController(const ConstraintAngleBasedData& data, double position = 0.0)
      : BasicControllerConstraint(data, LOCK), mPosition(position) {}
  void setPosition(double position) { mPosition = position; }
  double getPosition() const { return mPosition; }

protected:
  ~LockController() override = default;

private:
  double mPosition;
};

/// Dry friction on the angle.
class FrictionController : public BasicControllerConstraint {
public:
  explicit FrictionController(const ConstraintAngleBasedData& data, double coefficient = 0.0)
      : BasicControllerConstraint(data, FRICTION), mCoefficient(coefficient) {}
  void setFrictionCoefficient(double c) { mCoefficient = c; }
  double getFrictionCoefficient() const { return mCoefficient; }
  /// Force (or torque) range that static friction can at least hold.
  void setMinimumStaticFrictionForceRange(const Range<double>& range) { mMinimumStatic = range; }
  void setMinimumStaticFrictionForceRange(double lower, double upper) { mMinimumStatic = Range<double>(lower, upper); }
  const Range<double>& getMinimumStaticFrictionForceRange() const { return mMinimumStatic; }

protected:
  ~FrictionController() override = default;

private:
  double mCoefficient;
  Range<double> mMinimumStatic{0.0, 0.0};
};

}  // namespace zelk
