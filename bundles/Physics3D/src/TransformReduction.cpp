// The poses of a body and of a system in world coordinates: the frame that
// holds the outermost system of the chain of systems owning them.
#include <stdexcept>
#include <string>

#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>
#include <tavrin/Physics3D/System.h>

namespace tavrin::Physics3D {

namespace {

[[noreturn]] void refuse(const Core::Object& object, const char* what) {
  throw std::runtime_error("cannot reduce the transform of " + object.getName() + ": " + what);
}

// The object's own transform: a rigid body's kinematics local_transform, a
// system's local_transform, the identity for anything else.
std::shared_ptr<Math::AffineTransform> ownTransform(const Core::Object& object) {
  if (auto* body = tavrin::Core::as<Bodies::RigidBody>(&object)) {
    auto kinematics = body->kinematics();
    if (!kinematics) refuse(object, "it has no rigid-body kinematics");
    auto transform = kinematics->local_transform();
    if (!transform) refuse(object, "its kinematics has no local_transform");
    return transform;
  }
  if (auto* system = tavrin::Core::as<System>(&object)) {
    auto transform = system->local_transform();
    if (!transform) refuse(object, "it has no local_transform");
    return transform;
  }
  return Math::AffineTransform::create();
}

// The object's transform composed on the left with the local_transform of
// each owner, innermost first, while the owner is a Physics3D system. Without
// such an owner the result is the model's own transform object, not a copy.
// A model can make its owners a ring (a system held by its own member): a
// second pointer that follows the chain at half speed meets the first inside
// such a ring, which is refused instead of walked forever.
std::shared_ptr<Math::AffineTransform> reduce_object_to_root_system_transform(const Core::Object& object) {
  auto result = ownTransform(object);
  std::shared_ptr<const Core::Object> behind;
  bool stepBehind = false;
  for (auto owner = object.getOwner(); owner; owner = owner->getOwner()) {
    if (owner.get() == &object || owner == behind) refuse(object, "its owners form a cycle");
    auto* system = tavrin::Core::as<System>(owner.get());
    if (!system) break;
    auto outer = system->local_transform();
    if (!outer) refuse(*owner, "it has no local_transform");
    result = outer * result;
    if (stepBehind) behind = behind ? behind->getOwner() : object.getOwner();
    stepBehind = !stepBehind;
  }
  return result;
}

}  // namespace

std::shared_ptr<Math::AffineTransform> System::reduce_body_to_world_system_transform(
    std::shared_ptr<Bodies::RigidBody> body) const {
  if (!body) throw std::runtime_error("Physics3D::System::reduce_body_to_world_system_transform: no body");
  return reduce_object_to_root_system_transform(*body);
}

std::shared_ptr<Math::AffineTransform> System::reduce_to_world_system_transform() const {
  return reduce_object_to_root_system_transform(*this);
}

}  // namespace tavrin::Physics3D
