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

/// How an attachment frame is placed, as inBody takes it: by its own local
/// matrix (`own`, for a frame on its own beside its body) and then by the
/// frames from `start` up (a frame's local matrix places it in its parent);
/// no `start` is the world.
struct Placing {
  explicit Placing(const Attachment& attachment) {
    const Frame* frame = attachment.getFrame();
    const RigidBody* body = attachment.getRigidBody();
    start = frame;
    if (!body) return;
    if (!frame) {
      start = body->getFrame();
    } else if (frame != body->getFrame() && !frame->getParent()) {
      own = &frame->getLocalMatrix();
      start = body->getFrame();
    }
  }
  const AffineMatrix4x4* own = nullptr;
  const Frame* start = nullptr;
};

int depthOf(const Frame* frame) {
  int depth = 0;
  for (; frame; frame = frame->getParent()) ++depth;
  return depth;
}

/// The first `Count` axes (X, Y, Z) and the origin of an attachment frame,
/// in the coordinates of the frame it has been carried up to.
template <int Count>
struct Carried {
  explicit Carried(const AffineMatrix4x4* own) {
    for (int i = 0; i < Count; ++i) {
      axes[i] = Vec3();
      axes[i][i] = 1;
      if (own) axes[i] = own->transform3x3(axes[i]);
    }
    if (own) origin = own->getTranslate();
  }
  /// Carries them up into the parent of `frame`, which becomes `frame`.
  void up(const Frame*& frame) {
    const AffineMatrix4x4& local = frame->getLocalMatrix();
    for (auto& axis : axes) axis = local.transform3x3(axis);
    origin = local.preMult(origin);
    frame = frame->getParent();
  }
  Vec3 axes[Count];
  Vec3 origin;
};

}  // namespace

FramesStanding::FramesStanding(const AttachmentPair& pair) {
  const Placing firstPlacing(*pair.getAttachment1()), secondPlacing(*pair.getAttachment2());
  Carried<1> first(firstPlacing.own);
  Carried<3> second(secondPlacing.own);
  const Frame *a = firstPlacing.start, *b = secondPlacing.start;
  int depthA = depthOf(a), depthB = depthOf(b);
  for (; depthA > depthB; --depthA) first.up(a);
  for (; depthB > depthA; --depthB) second.up(b);
  while (a != b) {
    first.up(a);
    second.up(b);
  }
  // The first frame's X axis and origin in the second's coordinates: by the
  // inverse of the second's axes, whose columns are their cross products
  // over their determinant (the axes themselves for a rigid frame).
  const Vec3* axes = second.axes;
  const Vec3 acrossX = axes[1] ^ axes[2], acrossY = axes[2] ^ axes[0], acrossZ = axes[0] ^ axes[1];
  const double det = axes[0] * acrossX;
  if (det == 0) return;  // a frame without axes stands nowhere: the coordinates stay 0
  const Vec3& x = first.axes[0];
  mAngle = std::atan2((x * acrossY) / det, (x * acrossX) / det);
  mSlide = ((first.origin - second.origin) * acrossZ) / det;
}

JointFrames::JointFrames(const AttachmentPair& pair)
    : FramesStanding(pair),
      relative(AffineMatrix4x4::mult(worldPoseOf(pair.getAttachment1()->getRigidBody()),
                                     worldPoseOf(pair.getAttachment2()->getRigidBody()).inverse())),
      axis(inBody(*pair.getAttachment2())),
      axisInverse(axis.inverse()) {}

}  // namespace zelk
