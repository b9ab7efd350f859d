// The frame records: default poses, composing poses up the frame tree,
// writing poses back into the model, and finding a connector's frame.
#include <stdexcept>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/PoseObjects.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/Charges/World.h>
#include <tavrin/Physics3D/Interactions/Cylindrical.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Prismatic.h>
#include <tavrin/Physics3D/System.h>

#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

namespace {

// The operations whose refusals the pose walks repeat.
constexpr const char* kProduct = "Math.AffineTransform * Math.AffineTransform";
constexpr const char* kInverse = "Math::AffineTransform::inverse";

bool allDefault(const Core::Object& object, std::initializer_list<const char*> members) {
  for (const char* member : members) {
    if (!object.isDefault(member)) return false;
  }
  return true;
}

// The frames from frame's parent up to (not including) ancestor, nearest
// first; the whole chain when ancestor is not on it.
std::vector<const SnapFrame*> chainTo(const SnapFrame& frame, const SnapFrame* ancestor) {
  std::vector<const SnapFrame*> chain;
  for (const SnapFrame* f = frame.m_parent.get(); f && f != ancestor; f = f->m_parent.get()) chain.push_back(f);
  return chain;
}

}  // namespace

SnapFrame::SnapFrame(Transform transform)
    : m_transform(std::move(transform)), m_transformIsDefault(transformIsDefault(m_transform)) {}

bool SnapFrame::transformIsDefault(Transform transform) {
  if (!transform) return true;
  auto position = transform->position();
  auto rotation = transform->rotation();
  if (position && !allDefault(*position, {"x", "y", "z"})) return false;
  return !rotation || allDefault(*rotation, {"x", "y", "z", "w"});
}

Transform SnapFrame::reduceTo(const std::shared_ptr<SnapFrame>& ancestor) const {
  if (ancestor.get() == this) return Math::AffineTransform::create();
  if (!m_parent || m_parent == ancestor) return m_transform;
  return Math::pose::transformOf(reducePoseTo(ancestor.get()));
}

Transform SnapFrame::reduceInverseTo(const std::shared_ptr<SnapFrame>& ancestor) const {
  return Math::pose::transformOf(reduceInversePoseTo(ancestor.get()));
}

// Each step is the transform product of the object form (a new pose from
// the 4×4 matrices), so both give the same numbers.
Pose SnapFrame::reducePoseTo(const SnapFrame* ancestor) const {
  if (ancestor == this) return {};
  Pose result = Math::pose::poseOf(m_transform, kProduct);
  for (const SnapFrame* f : chainTo(*this, ancestor)) {
    result = Math::pose::compose(Math::pose::poseOf(f->m_transform, kProduct), result);
  }
  return result;
}

Pose SnapFrame::reduceInversePoseTo(const SnapFrame* ancestor) const {
  if (ancestor == this) return {};
  auto chain = chainTo(*this, ancestor);
  Pose result;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    result = Math::pose::compose(Math::pose::inverse(Math::pose::poseOf((*it)->m_transform, kInverse)), result);
  }
  return Math::pose::compose(Math::pose::inverse(Math::pose::poseOf(m_transform, kInverse)), result);
}

std::string SnapFrame::ownerName() const {
  auto owner = m_transform ? m_transform->getOwner() : nullptr;
  return owner ? owner->getName() : std::string();
}

void SnapFrame::updateTransform(const Transform& transform) {
  storePose(transform->position(), transform->rotation());
}

void SnapFrame::updateTransform(const Pose& pose) {
  storePose(Math::pose::vec3(pose.position), Math::pose::quat(pose.rotation));
}

void SnapFrame::storePose(std::shared_ptr<Math::Vec3> position, std::shared_ptr<Math::Quat> rotation) {
  m_transform->setDynamic("position", Core::Any(std::shared_ptr<Core::Object>(position)));
  m_transform->setDynamic("rotation", Core::Any(std::shared_ptr<Core::Object>(rotation)));
  TAVRIN_SNAP_TRACE("updateTransform", "Updating transform of {}: {} {} {} {} {} {} {}", ownerName(),
                    position ? position->x() : 0.0, position ? position->y() : 0.0, position ? position->z() : 0.0,
                    rotation ? rotation->x() : 0.0, rotation ? rotation->y() : 0.0, rotation ? rotation->z() : 0.0,
                    rotation ? rotation->w() : 1.0);
}

void SnapFrame::translate(const Vec& offset) {
  auto current = m_transform->position();
  auto position = (current ? current : Math::Vec3::from_xyz(0, 0, 0)) + offset;
  m_transform->setDynamic("position", Core::Any(std::shared_ptr<Core::Object>(position)));
  TAVRIN_SNAP_TRACE("translate", "Updating transform of {}: {} {} {}", ownerName(), position->x(), position->y(),
                    position->z());
}

Snap::SnapFramePtr Snap::frameOf(const Core::Object* object) const {
  const auto* frame = m_frames.find(object);
  return frame ? *frame : nullptr;
}

Snap::SnapFramePtr Snap::findConnectorFrame(const Connector& connector, bool ownOwner) const {
  if (!connector) return nullptr;
  if (!ownOwner) {
    if (const auto* redirected = classAs<Charges::RedirectedMateConnector>(connector.get())) {
      return frameOf(redirected->redirected_parent().get());
    }
  }
  // A connector no body or system holds has a frame only as the world's.
  auto owner = connector->getOwner();
  return owner ? frameOf(owner.get()) : frameOf(connector.get());
}

Snap::SnapFramePtr Snap::worldFrame(const Connector& connector) {
  if (!connector || connector->getOwner() || !classAs<Charges::World>(connector.get())) return nullptr;
  if (auto frame = frameOf(connector.get())) return frame;
  // The world in the root system's coordinates: a frame held below the
  // root's, placed by the inverse of the root's transform, so that the world
  // connector lies at the world's origin wherever the root stands, as the
  // mapping places it, and a mate to it has the root as common ancestor, as
  // one to a connector of the root system has.
  auto root = frameOf(m_system);
  if (!root) return nullptr;
  Transform transform;
  try {
    transform = Math::pose::transformOf(Math::pose::inverse(Math::pose::poseOf(root->m_transform, kInverse)));
  } catch (const std::exception&) {
    return nullptr;  // the root's transform is refused wherever it is used
  }
  auto frame = std::make_shared<SnapFrame>(transform);
  frame->m_parent = root;
  frame->m_fixed = frame->m_snapped = true;
  m_frames.insert(connector.get(), frame);
  return frame;
}

Snap::SnapFramePtr Snap::connectorFrame(const Connector& connector, bool ownOwner) const {
  auto frame = findConnectorFrame(connector, ownOwner);
  if (!frame) throw std::logic_error("Every mate connector must have a corresponding frame, otw implementation error.");
  return frame;
}

std::shared_ptr<SnapFrame> findCommonAncestor(const std::shared_ptr<SnapFrame>& a, const std::shared_ptr<SnapFrame>& b) {
  const SnapFrame* x = a.get();
  const SnapFrame* y = b.get();
  while (x && y && x != y) {
    if (x->m_depth == y->m_depth) {
      x = x->m_parent.get();
      y = y->m_parent.get();
    } else if (x->m_depth > y->m_depth) {
      x = x->m_parent.get();
    } else {
      y = y->m_parent.get();
    }
  }
  if (!x || !y) return nullptr;
  return const_cast<SnapFrame*>(x)->shared_from_this();
}

}  // namespace tavrin::Physics3D::Snap
