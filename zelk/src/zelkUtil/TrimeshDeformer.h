#pragma once

#include <zelk/Frame.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/EventListener.h>

namespace zelkUtil {

/// Bends a trimesh between two frames after each step. With dual-frame
/// interpolation active, a vertex at height h along the axis (in the mesh's
/// rest pose, from the lowest vertex to the highest) follows the end frame
/// by the fraction h/H of the frames' relative offset. The collision mesh
/// itself is changed only with collision-geometry update on; the deformed
/// vertices are always readable.
class TrimeshDeformer : public zelkSDK::StepEventListener {
public:
  TrimeshDeformer(zelkCollide::Trimesh* trimesh, zelkCollide::Geometry* geometry);

  void setEnableUpdateCollisionGeometry(bool enable) { mUpdateCollisionGeometry = enable; }
  bool getEnableUpdateCollisionGeometry() const { return mUpdateCollisionGeometry; }
  /// The name is spelled as the engine spells it.
  void activateDualFrameInterapolation(zelk::Frame* start, zelk::Frame* end, const zelk::Vec3& axis);
  bool getDualFrameInterpolationActive() const { return mStart.valid() && mEnd.valid(); }
  zelk::Frame* getStartFrame() const { return mStart.get(); }
  zelk::Frame* getEndFrame() const { return mEnd.get(); }
  const zelk::Vec3& getAxis() const { return mAxis; }

  zelkCollide::Trimesh* getTrimesh() const { return mTrimesh.get(); }
  zelkCollide::Geometry* getGeometry() const { return mGeometry.get(); }
  const zelk::VectorPOD<zelk::Vec3>& getDeformedVertices() const { return mDeformed; }

  const char* getClassName() const override { return "zelkUtil::TrimeshDeformer"; }
  void post(const zelk::TimeStamp& t) override;

protected:
  ~TrimeshDeformer() override = default;

private:
  zelk::ref_ptr<zelkCollide::Trimesh> mTrimesh;
  zelk::observer_ptr<zelkCollide::Geometry> mGeometry;
  zelk::ref_ptr<zelk::Frame> mStart, mEnd;
  zelk::Vec3 mAxis{0, 0, 1};
  zelk::VectorPOD<zelk::Vec3> mRest, mDeformed;
  zelk::AffineMatrix4x4 mRestRelative;
  bool mUpdateCollisionGeometry = true;
};

}  // namespace zelkUtil
