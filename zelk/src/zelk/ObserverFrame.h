#pragma once

#include <zelk/RigidBody.h>

namespace zelk {

/// A frame fixed on a body (or in the world) whose motion can be read. The
/// pose is exact at every call; velocities and accelerations come from finite
/// differences over the simulation's steps (`storePose`, then `update`). Before the first step
/// the velocities are those of the body's motion at the frame's origin and the
/// accelerations are zero.
class ObserverFrame : public Object, public zelkStream::Serializable {
public:
  /// Fixed on `body` at `relative`, or at `relative` in the world when null.
  ObserverFrame(RigidBody* body, const AffineMatrix4x4& relative);
  ObserverFrame() : ObserverFrame(nullptr, AffineMatrix4x4()) {}

  Frame* getFrame() const { return mFrame.get(); }
  RigidBody* getRigidBody() const { return mBody.get(); }
  const AffineMatrix4x4& getLocalMatrix() const { return mFrame->getLocalMatrix(); }

  Vec3 getPosition() const { return mFrame->getTranslate(); }
  Quat getRotation() const { return mFrame->getRotate(); }
  AffineMatrix4x4 getMatrix() const { return mFrame->getMatrix(); }
  Vec3 getVelocity() const;
  Vec3 getAngularVelocity() const;
  Vec3 getAcceleration() const { return mAcceleration; }
  Vec3 getAngularAcceleration() const { return mAngularAcceleration; }

  /// The same quantities expressed in `reference`'s frame; positions and
  /// rotations relative to it, velocities and accelerations as differences
  /// turned into its axes. A null reference is the world.
  Vec3 getRelativePosition(const ObserverFrame* reference) const;
  Quat getRelativeRotation(const ObserverFrame* reference) const;
  Vec3 getRelativeVelocity(const ObserverFrame* reference) const;
  Vec3 getRelativeAngularVelocity(const ObserverFrame* reference) const;
  Vec3 getRelativeAcceleration(const ObserverFrame* reference) const;
  Vec3 getRelativeAngularAcceleration(const ObserverFrame* reference) const;

  /// Remembers the pose and velocities before a step.
  void storePose();
  /// Differences against the pose stored before a step of `dt` seconds.
  void update(double dt);

protected:
  ~ObserverFrame() override = default;

private:
  Vec3 toReference(const ObserverFrame* reference, const Vec3& worldVector) const;

  ref_ptr<Frame> mFrame;
  ref_ptr<RigidBody> mBody;
  bool mStepped = false;
  Vec3 mPrevPosition, mPrevVelocity, mPrevAngularVelocity;
  Quat mPrevRotation;
  Vec3 mVelocity, mAngularVelocity, mAcceleration, mAngularAcceleration;
};

using ObserverFrameRef = ref_ptr<ObserverFrame>;

}  // namespace zelk
