// Mate connectors as attachment frames of joints and as observer frames.
#include <zelktavrin/MappingSupport.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <cfloat>
#include <cmath>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Poses.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/Body.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/MateConnector.h>
#include <tavrin/Physics3D/Charges/RedirectedMateConnector.h>
#include <tavrin/Physics3D/System.h>

namespace zelktavrin {

namespace {

using Vec3Ptr = std::shared_ptr<tavrin::Math::Vec3>;

// The connector's members, with the bundle's defaults for axes the model
// left without a value: a missing axis would give no frame at all.
struct ConnectorAxes {
  Vec3Ptr position, mainAxis, normal;
};

ConnectorAxes axesOf(const tavrin::Physics3D::Charges::MateConnector& connector) {
  ConnectorAxes axes{connector.position(), connector.main_axis(), connector.normal()};
  if (!axes.position) {
    SPDLOG_WARN("position of {} is not set; the origin is used", connector.getName());
    axes.position = tavrin::Math::Vec3::from_xyz(0, 0, 0);
  }
  if (!axes.mainAxis) {
    SPDLOG_WARN("main_axis of {} is not set; (0, 0, 1) is used", connector.getName());
    axes.mainAxis = tavrin::Math::Vec3::Z_AXIS();
  }
  if (!axes.normal) {
    SPDLOG_WARN("normal of {} is not set; (1, 0, 0) is used", connector.getName());
    axes.normal = tavrin::Math::Vec3::X_AXIS();
  }
  return axes;
}

}  // namespace

// The rotation of a connector's frame, computed on the Math bundle's plain
// numbers: a joint's two connectors would otherwise make a dozen short-lived
// model vectors and quaternions each. The steps are the very functions the
// natives (Vec3.normal, Quat.from_to, Quat.rotate, Vec3.angle_between_vectors,
// Quat.angle_axis) compute through, so the result is the same to the bit.
zelk::Quat connectorRotation(const zelk::Vec3& mainAxis, const zelk::Vec3& normal, bool& parallel) {
  namespace pose = tavrin::Math::pose;
  const pose::Point z = pose::normal({mainAxis.x(), mainAxis.y(), mainAxis.z()});
  const pose::Point n{normal.x(), normal.y(), normal.z()};
  const double along = pose::dot(n, z);
  const pose::Point x = pose::normal({n.x - z.x * along, n.y - z.y * along, n.z - z.z * along});
  parallel = std::abs(pose::dot(pose::normal(n), z) - 1.0) < DBL_EPSILON;

  const pose::Rotation a = pose::fromTo({0, 0, 1}, z);
  const pose::Point xr = pose::rotate(a, {1, 0, 0});
  const pose::Rotation b = pose::angleAxis(pose::angleBetween(xr, x, z), z);
  return {a.w * b.x + b.w * a.x + b.y * a.z - b.z * a.y, a.w * b.y + b.w * a.y + b.z * a.x - b.x * a.z,
          a.w * b.z + b.w * a.z + b.x * a.y - b.y * a.x, a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z};
}

zelk::ref_ptr<zelk::Frame> TavrinToZelkMapper::systemFrameOf(const tavrin::Core::Object* object) const {
  if (!object) return nullptr;
  // The table is keyed by shared pointers; an aliasing pointer that owns
  // nothing looks the object up by its address.
  std::shared_ptr<tavrin::Core::Object> key(std::shared_ptr<tavrin::Core::Object>(),
                                            const_cast<tavrin::Core::Object*>(object));
  auto found = frameMap.find(key);
  return found == frameMap.end() ? nullptr : found->second;
}

zelk::ref_ptr<zelk::Frame> TavrinToZelkMapper::mapMateConnector(
    const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& connector) {
  zelk::ref_ptr<zelk::Frame> working = new zelk::Frame();

  auto owner = connector->getOwner();
  if (owner && !isA<tavrin::Physics3D::System>(owner) &&
      !isA<tavrin::Physics3D::Bodies::RigidBody>(owner))
    report(tavrin::zelkerror::MisplacedMateConnector, positionOf(*connector), connector->getName());
  std::shared_ptr<tavrin::Core::Object> parent = owner;
  if (isA<tavrin::Physics3D::Charges::RedirectedMateConnector>(connector))
    parent = static_cast<const tavrin::Physics3D::Charges::RedirectedMateConnector&>(*connector).redirected_parent();
  if (auto frame = systemFrameOf(parent.get())) working->setParent(frame.get());

  const ConnectorAxes axes = axesOf(*connector);
  bool positionOk = false;
  const zelk::Vec3 position = vec3Member(axes.position, *connector, "position", positionOk);
  if (positionOk) working->setLocalTranslate(position);

  bool parallel = false;
  const zelk::Vec3 mainAxis(axes.mainAxis->x(), axes.mainAxis->y(), axes.mainAxis->z());
  const zelk::Vec3 normal(axes.normal->x(), axes.normal->y(), axes.normal->z());
  const zelk::Quat rotation = connectorRotation(mainAxis, normal, parallel);
  if (parallel) report(tavrin::zelkerror::ParallelMateConnectorAxes, positionOf(*connector));
  if (std::isfinite(rotation.x()) && std::isfinite(rotation.y()) && std::isfinite(rotation.z()) &&
      std::isfinite(rotation.w()))
    working->setLocalRotate(rotation);
  else
    SPDLOG_WARN("The axes of {} are not finite; the frame keeps the identity rotation", connector->getName());

  zelk::ref_ptr<zelk::Frame> result = new zelk::Frame();
  const zelk::AffineMatrix4x4 world = working->getMatrix();
  result->setLocalTranslate(world.getTranslate());
  result->setLocalRotate(working->getRotate());
  return result;
}

zelk::ObserverFrame* TavrinToZelkMapper::mapMateConnectorToObserverFrame(
    const std::shared_ptr<tavrin::Physics3D::Charges::MateConnector>& connector) {
  std::shared_ptr<tavrin::Core::Object> holder = connector->getOwner();
  if (auto* redirected = as<tavrin::Physics3D::Charges::RedirectedMateConnector>(connector.get()))
    holder = redirected->redirected_parent();
  auto body = as<tavrin::Physics3D::Bodies::RigidBody>(holder);
  zelk::ref_ptr<zelk::RigidBody> engineBody = lookupZelkRigidBody(body);
  // A body refused with a diagnostic has said why it has no engine body.
  if (!engineBody && !(body && refusedBodies.count(body.get())))
    SPDLOG_WARN("Could not find ZELK rigid body for mate connector {}, creating a static ObserverFrame",
                connector->getName());

  const ConnectorAxes axes = axesOf(*connector);
  zelk::AffineMatrix4x4 placement;
  try {
    placement = mapTransform(*tavrin::Math::AffineTransform::from_axes(axes.mainAxis, axes.normal, axes.position));
  } catch (const std::exception& e) {
    SPDLOG_WARN("The placement of {} is the identity: {}", connector->getName(), e.what());
  }
  if (!finite(placement.getTranslate())) {
    SPDLOG_WARN("The placement of {} is not finite; the identity is used", connector->getName());
    placement = zelk::AffineMatrix4x4();
  }
  // A connector on a system is placed in that system's frame, which is where
  // the system's assembly stands now.
  if (!engineBody)
    if (auto frame = systemFrameOf(holder.get()))
      placement = zelk::AffineMatrix4x4::mult(placement, frame->getMatrix());

  auto* observer = new zelk::ObserverFrame(engineBody.get(), placement);
  observer->setName(zelk::Name(connector->getName()));
  return observer;
}

}  // namespace zelktavrin
