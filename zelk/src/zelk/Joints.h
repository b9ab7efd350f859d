#pragma once

// The joints. Row layout (joint-wide indices), which the mapping and the export
// address by number:
//   Hinge, SlackHingeJoint:             0-2 translational (normal, cross, main), 3-4 rotational (normal, cross)
//   Prismatic, SlackPrismaticJoint:     0-2 rotational (normal, cross, main), 3-4 translational (normal, cross)
//   CylindricalJoint, SlackCylindrical: 0-1 rotational (normal, cross), 2-3 translational (normal, cross)
//   BallJoint:                          0-2 translational
//   LockJoint, SlackLockJoint:          0-2 translational, 3-5 rotational
// Every constructor takes (first body, its frame, second body or null for the
// world, its frame).

#include <zelk/Constraint.h>

namespace zelk {

class Hinge : public Constraint1DOF {
public:
  Hinge(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~Hinge() override = default;
};

class Prismatic : public Constraint1DOF {
public:
  Prismatic(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~Prismatic() override = default;
};

class CylindricalJoint : public Constraint2DOF {
public:
  CylindricalJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~CylindricalJoint() override = default;
};

class BallJoint : public Constraint {
public:
  BallJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~BallJoint() override = default;
};

class LockJoint : public Constraint {
public:
  LockJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~LockJoint() override = default;
};

/// Slack (clearance) along the translational axes (m) and around all axes (rad).
template <typename V>
class SlackParameters {
public:
  void setSlackParameters(const V& along, double angle) {
    mAlong = along;
    mAngle = angle;
  }
  const V& getSlackAlong() const { return mAlong; }
  double getSlackAngle() const { return mAngle; }

private:
  V mAlong{};
  double mAngle = 0.0;
};

class SlackHingeJoint : public Constraint1DOF, public SlackParameters<Vec3> {
public:
  SlackHingeJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~SlackHingeJoint() override = default;
};

class SlackPrismaticJoint : public Constraint1DOF, public SlackParameters<Vec2> {
public:
  SlackPrismaticJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~SlackPrismaticJoint() override = default;
};

class SlackCylindricalJoint : public Constraint2DOF, public SlackParameters<Vec2> {
public:
  SlackCylindricalJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~SlackCylindricalJoint() override = default;
};

class SlackLockJoint : public Constraint, public SlackParameters<Vec3> {
public:
  SlackLockJoint(RigidBody* rb1, Frame* f1, RigidBody* rb2 = nullptr, Frame* f2 = nullptr);

protected:
  ~SlackLockJoint() override = default;
};

using HingeRef = ref_ptr<Hinge>;
using PrismaticRef = ref_ptr<Prismatic>;
using CylindricalJointRef = ref_ptr<CylindricalJoint>;
using BallJointRef = ref_ptr<BallJoint>;
using LockJointRef = ref_ptr<LockJoint>;

}  // namespace zelk
