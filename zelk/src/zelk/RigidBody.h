#pragma once

#include <zelk/Frame.h>
#include <zelk/Math.h>
#include <zelk/Object.h>
#include <zelk/Vector.h>
#include <zelkCollide/Geometry.h>
#include <zelkStream/Serializable.h>

#include <cstdint>
#include <vector>

namespace zelk {

/// Mass, centre-of-mass offset and inertia of a body. A bit of the
/// auto-generate mask lets the engine compute that quantity from the
/// geometries: 1 the mass, 2 the centre of mass, 4 the inertia tensor (about
/// the centre of mass, in the axes of the body's centre-of-mass frame). A
/// quantity the mask does not name, or one with no geometry volume to compute
/// it from, is the one last set.
class MassProperties {
public:
  enum AutoGenerateFlags { MASS = 1, CM_OFFSET = 2, INERTIA = 4 };

  MassProperties() = default;
  MassProperties(const MassProperties&) = default;
  /// Assigning sets everything anew.
  MassProperties& operator=(const MassProperties& other);

  /// `autoGenerate` false takes the mass out of the auto-generate mask.
  void setMass(double mass, bool autoGenerate = false);
  double getMass() const { return mMass; }
  void setInertiaTensor(const SPDMatrix3x3& tensor, bool autoGenerate = false);
  const SPDMatrix3x3& getInertiaTensor() const { return mInertia; }
  void setAutoGenerateMask(unsigned mask) {
    mAutoGenerateMask = mask;
    ++mRevision;
  }
  unsigned getAutoGenerateMask() const { return mAutoGenerateMask; }

private:
  friend class RigidBody;

  // What is read: the value set, or the one computed in its place.
  double mMass = 1.0;
  SPDMatrix3x3 mInertia;
  double mSetMass = 1.0;
  SPDMatrix3x3 mSetInertia;
  unsigned mAutoGenerateMask = MASS | CM_OFFSET | INERTIA;
  std::uint64_t mRevision = 0;
};

/// A rigid body: a pose frame, a centre-of-mass frame that is its child,
/// velocities, motion control, mass properties and geometries.
class RigidBody : public Object, public zelkStream::Serializable {
public:
  enum MotionControl { STATIC = 1, KINEMATICS = 2, DYNAMICS = 3 };

  explicit RigidBody(const Name& name = {});

  Frame* getFrame() const { return mFrame.get(); }
  /// Centre-of-mass frame, relative to the body frame; its origin is
  /// computed when the auto-generate mask asks for it.
  Frame* getCmFrame() const {
    updateMassProperties();
    return mCmFrame.get();
  }

  void setLocalMatrix(const AffineMatrix4x4& m) { mFrame->setLocalMatrix(m); }
  const AffineMatrix4x4& getLocalMatrix() const { return mFrame->getLocalMatrix(); }
  void setLocalPosition(const Vec3& p) { mFrame->setLocalTranslate(p); }
  void setLocalRotation(const Quat& q) { mFrame->setLocalRotate(q); }
  Vec3 getLocalPosition() const { return mFrame->getLocalTranslate(); }
  Quat getLocalRotation() const { return mFrame->getLocalRotate(); }
  /// World pose through the frame's parent chain.
  AffineMatrix4x4 getTransform() const { return mFrame->getMatrix(); }
  Vec3 getPosition() const { return mFrame->getTranslate(); }
  Quat getRotation() const { return mFrame->getRotate(); }
  void setPosition(const Vec3& p);
  void setRotation(const Quat& q);

  /// World linear velocity (m/s) of the body origin.
  void setVelocity(const Vec3& v) { mVelocity = v; }
  const Vec3& getVelocity() const { return mVelocity; }
  /// World angular velocity (rad/s).
  void setAngularVelocity(const Vec3& w) { mAngularVelocity = w; }
  const Vec3& getAngularVelocity() const { return mAngularVelocity; }

  void setMotionControl(int control) { mMotionControl = control; }
  int getMotionControl() const { return mMotionControl; }

  /// The mass properties, with what the auto-generate mask names computed
  /// from the geometries as they are now (see updateMassProperties). A read
  /// costs a glance at what they were computed from.
  MassProperties* getMassProperties() {
    updateMassProperties();
    return &mMassProperties;
  }
  const MassProperties* getMassProperties() const {
    updateMassProperties();
    return &mMassProperties;
  }
  /// Computes what the auto-generate mask names from the geometries whose
  /// mass properties are enabled, each of its material's density: a box,
  /// sphere, cylinder, capsule, convex or closed trimesh as the solid it
  /// bounds; a mesh whose volume cancels out (each face matched by one turned
  /// the other way) bounds none. Computed again only once something it
  /// depends on has changed: the geometries, their shapes, placements and
  /// materials' densities, the mask, the mass, tensor or centre-of-mass frame
  /// set.
  void updateMassProperties() const;

  /// Attaches a geometry; its frame follows the body from then on. A null
  /// geometry or one another body holds is refused (false).
  /// `incrementalMassUpdate` is accepted for callers that pass it.
  bool add(zelkCollide::Geometry* geometry, bool incrementalMassUpdate = false);
  /// The same, with the geometry placed at `localTransform` relative to the
  /// body (its frame's local matrix, read back with `getLocalTransform`).
  /// A refused geometry keeps its transform.
  bool add(zelkCollide::Geometry* geometry, const AffineMatrix4x4& localTransform, bool incrementalMassUpdate = false);
  bool remove(zelkCollide::Geometry* geometry);
  const Vector<ref_ptr<zelkCollide::Geometry>>& getGeometries() const { return mGeometries; }
  /// The first geometry of that name, or null.
  zelkCollide::Geometry* getGeometry(const Name& name) const;

  /// Moves the body by its velocities over `dt` seconds.
  void integrate(double dt);
  /// The same with the world matrix of the frame's parent, and its inverse,
  /// already known (the simulation shares them between sibling bodies).
  void integrate(double dt, const AffineMatrix4x4& parentWorld, const AffineMatrix4x4& parentWorldInverse);

protected:
  ~RigidBody() override;

private:
  // Calls `visit` with the revision of everything the computed mass
  // properties depend on, in an order fixed by the body's structure.
  template <typename Visit>
  void visitMassInputs(Visit&& visit) const;
  void computeMassProperties() const;

  ref_ptr<Frame> mFrame;
  ref_ptr<Frame> mCmFrame;
  Vec3 mVelocity, mAngularVelocity;
  int mMotionControl = DYNAMICS;
  // Computed quantities are refreshed by the const getters.
  mutable MassProperties mMassProperties;
  Vector<ref_ptr<zelkCollide::Geometry>> mGeometries;
  std::uint64_t mGeometriesRevision = 0;
  // The revisions the mass properties were last computed from; empty before
  // the first computation.
  mutable std::vector<std::uint64_t> mMassInputs;
  // The centre of mass set on the centre-of-mass frame (its translation as
  // last set from outside), and the frame's revision and translation as the
  // computation last left them.
  mutable Vec3 mSetCmOffset;
  mutable Vec3 mCmOffsetLeft;
  mutable std::uint64_t mCmRevisionLeft = 0;
};

using RigidBodyRef = ref_ptr<RigidBody>;
using RigidBodyRefVector = Vector<RigidBodyRef>;

}  // namespace zelk
