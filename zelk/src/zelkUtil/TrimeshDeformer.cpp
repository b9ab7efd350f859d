/*
 * Stretches a mesh along an axis after each step, by the translation one frame has gained relative
 * to another. Activation keeps the frames, the axis and their relative transform as the zero
 * state; post() then works out each vertex from the rest copy taken at construction, so offsets do
 * not add up from step to step.
 */
#include <zelkUtil/TrimeshDeformer.h>

#include <algorithm>
#include <limits>

namespace zelkUtil {

TrimeshDeformer::TrimeshDeformer(zelkCollide::Trimesh* trimesh, zelkCollide::Geometry* geometry)
    : zelkSDK::StepEventListener(POST_STEP), mTrimesh(trimesh), mGeometry(geometry) {
  if (trimesh) mRest = mDeformed = trimesh->getVertices();
}

void TrimeshDeformer::activateDualFrameInterapolation(zelk::Frame* start, zelk::Frame* end, const zelk::Vec3& axis) {
  mStart = start;
  mEnd = end;
  mAxis = axis;
  if (mAxis.normalize() == 0.0) mAxis = zelk::Vec3::Z_AXIS();
  if (start && end) mRestRelative = zelk::AffineMatrix4x4::mult(end->getMatrix(), start->getMatrix().inverse());
}

void TrimeshDeformer::post(const zelk::TimeStamp&) {
  if (!mTrimesh || !mStart || !mEnd || mRest.empty()) return;
  double lo = std::numeric_limits<double>::infinity(), hi = -lo;
  for (const auto& v : mRest) {
    lo = std::min(lo, v * mAxis);
    hi = std::max(hi, v * mAxis);
  }
  double span = hi - lo;
  // How far the end frame moved relative to the start frame since activation.
  zelk::AffineMatrix4x4 relative = zelk::AffineMatrix4x4::mult(mEnd->getMatrix(), mStart->getMatrix().inverse());
  zelk::Vec3 offset = relative.getTranslate() - mRestRelative.getTranslate();
  for (std::size_t i = 0; i < mRest.size(); ++i) {
    // Heights from 0 to 2 give a vertex at 0.5 a quarter of the offset; a span of 0 would divide
    // by zero.
    double fraction = span > 0.0 ? (mRest[i] * mAxis - lo) / span : 0.0;
    mDeformed[i] = mRest[i] + offset * fraction;
  }
  if (mUpdateCollisionGeometry)
    for (std::size_t i = 0; i < mDeformed.size(); ++i) mTrimesh->setVertex(i, mDeformed[i]);
}

}  // namespace zelkUtil
