#include <zelk/JointFrames.h>

#include <cmath>

namespace zelk {
namespace {

/// An attachment frame in its body's coordinates; for the world, its world pose.
AffineMatrix4x4 inBody(const Attachment& attachment) {
  const Frame* frame = attachment.getFrame();
  const RigidBody* body = attachment.getRigidBody();
  if (!frame) return {};
  if (!body) return frame->getMatrix();
  if (frame == body->getFrame()) return {};
  // A frame parented into the scene is placed through its parents; one on its
  // own holds its place relative to the body, as the joint constructors take it.
  if (frame->getParent()) return AffineMatrix4x4::mult(frame->getMatrix(), body->getTransform().inverse());
  return frame->getLocalMatrix();
}

AffineMatrix4x4 worldPoseOf(const RigidBody* body) { return body ? body->getTransform() : AffineMatrix4x4(); }

}  // namespace

JointFrames::JointFrames(const AttachmentPair& pair)
    : relative(AffineMatrix4x4::mult(worldPoseOf(pair.getAttachment1()->getRigidBody()),
                                     worldPoseOf(pair.getAttachment2()->getRigidBody()).inverse())),
      axis(inBody(*pair.getAttachment2())),
      axisInverse(axis.inverse()),
      mFirstInSecond(
          AffineMatrix4x4::mult(AffineMatrix4x4::mult(inBody(*pair.getAttachment1()), relative), axisInverse)) {}

double JointFrames::coordinate(Angle::Type type) const {
  if (type != Angle::ROTATIONAL) return mFirstInSecond.getTranslate()[2];
  const Vec3 x = mFirstInSecond.transform3x3(Vec3::X_AXIS());
  return std::atan2(x[1], x[0]);
}

}  // namespace zelk
