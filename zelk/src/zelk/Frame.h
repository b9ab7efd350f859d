#pragma once

#include <zelk/Math.h>
#include <zelk/Object.h>
#include <zelkStream/Serializable.h>

#include <cstdint>

namespace zelk {

class RigidBody;

/// A coordinate frame with an optional parent. The local matrix places the
/// frame in its parent; world queries walk the parent chain at call time, so
/// a frame follows its parent without any update step.
class Frame : public Referenced, public zelkStream::Serializable {
public:
  Frame() = default;

  /// Re-parents the frame, keeping its local matrix. A parent that would make
  /// a cycle is refused (false).
  bool setParent(Frame* parent);
  Frame* getParent() const { return mParent.get(); }

  void setLocalMatrix(const AffineMatrix4x4& m) {
    mLocal = m;
    ++mRevision;
  }
  const AffineMatrix4x4& getLocalMatrix() const { return mLocal; }
  void setLocalTranslate(const Vec3& t) {
    mLocal.setTranslate(t);
    ++mRevision;
  }
  void setLocalTranslate(double x, double y, double z) {
    mLocal.setTranslate(x, y, z);
    ++mRevision;
  }
  Vec3 getLocalTranslate() const { return mLocal.getTranslate(); }
  void setLocalRotate(const Quat& q) {
    mLocal.setRotate(q);
    ++mRevision;
  }
  Quat getLocalRotate() const { return mLocal.getRotate(); }
  /// Kept for callers that finish a change of the local matrix with it; world
  /// transforms are computed on demand, so there is nothing to do.
  void postTransformUpdate() {}

  /// World matrix: local × parent's world matrix.
  AffineMatrix4x4 getMatrix() const;
  Vec3 getTranslate() const { return getMatrix().getTranslate(); }
  Quat getRotate() const { return getMatrix().getRotate(); }
  /// Sets the world matrix by adjusting the local one.
  void setMatrix(const AffineMatrix4x4& world);

  /// A point or direction of this frame in world coordinates.
  Vec3 transformPointToWorld(const Vec3& p) const { return p * getMatrix(); }
  Vec3 transformVectorToWorld(const Vec3& d) const { return getMatrix().transform3x3(d); }

  /// The body whose own frame (pose or centre of mass) this is; null for any
  /// other frame, also one parented to a body (a geometry's, an attachment's).
  RigidBody* getRigidBody() const { return mBody.get(); }
  void setRigidBody(RigidBody* body);

#if ZELK_STANDIN_EXTRAS
  /// Grows whenever the local matrix is set, so that what is computed from
  /// it can tell when it must be computed again.
  std::uint64_t getRevision() const { return mRevision; }
#endif

protected:
  ~Frame() override = default;

private:
  ref_ptr<Frame> mParent;
  AffineMatrix4x4 mLocal;
  observer_ptr<RigidBody> mBody;  // the frame may outlive its body
  std::uint64_t mRevision = 0;
};

using FrameRef = ref_ptr<Frame>;

}  // namespace zelk
