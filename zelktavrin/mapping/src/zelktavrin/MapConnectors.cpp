// Mate connectors as attachment frames of joints and as observer frames.
#include <zelktavrin/MappingSupport.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include <cfloat>
#include <cmath>

#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Math/AffineTransform.h>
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

// The rotation of a connector's frame, computed on plain values: a joint's
// two connectors would otherwise make a dozen short-lived model vectors and
// quaternions each. Every step is the Math bundle's own (Vec3.normal,
// Quat.from_to, Quat.rotate, Vec3.angle_between_vectors, Quat.angle_axis),
// with the same operations in the same order, so that the result is the
// same to the bit, degenerate and non-finite axes included.
namespace {

struct V3 {
  double x, y, z;
};

// The shortest axes and vectors the Math bundle gives a direction.
constexpr double kTinyAxis = 2.220446049250313e-16;
constexpr double kShortVector = 1.4901161193847656e-8;

double length(const V3& v) { return std::sqrt((v.x * v.x + v.y * v.y) + v.z * v.z); }
double dot(const V3& a, const V3& o) { return (a.x * o.x + a.y * o.y) + a.z * o.z; }
V3 cross(const V3& a, const V3& o) { return {a.y * o.z - a.z * o.y, a.z * o.x - a.x * o.z, a.x * o.y - a.y * o.x}; }

V3 normalOf(const V3& v) {
  const double l = length(v);
  if (l == 0.0) return v;
  const double r = 1.0 / l;
  return {v.x * r, v.y * r, v.z * r};
}

V3 orthogonalUnit(const V3& v) {
  const double ax = std::abs(v.x), ay = std::abs(v.y), az = std::abs(v.z);
  V3 axis;
  if (ay > ax) axis = az > ax ? V3{1, 0, 0} : V3{0, 0, 1};
  else axis = az > ay ? V3{0, 1, 0} : V3{0, 0, 1};
  return normalOf(cross(v, axis));
}

zelk::Quat angleAxis(double angle, const V3& n) {
  const double l = length(n);
  if (l < kTinyAxis) return {0, 0, 0, 1};
  const double k = 1.0 / l;
  const double s = std::sin(angle * 0.5), c = std::cos(angle * 0.5);
  return {n.x * s * k, n.y * s * k, n.z * s * k, c};
}

zelk::Quat fromTo(const V3& a, const V3& b) {
  const double la = length(a);
  const double lb = length(b);
  const V3 n = cross(a, b);
  const double d = dot(a, b);
  if (length(n) < kTinyAxis) {
    if (d > 0) return {0, 0, 0, 1};
    const V3 o = orthogonalUnit(a);
    return {o.x, o.y, o.z, 0};
  }
  double cosine = d / (la * lb);
  if (cosine < -1.0) cosine = -1.0;
  if (cosine > 1.0) cosine = 1.0;
  return angleAxis(std::acos(cosine), n);
}

V3 rotate(const zelk::Quat& q, const V3& p) {
  const double x_ = q.x(), y_ = q.y(), z_ = q.z(), w_ = q.w();
  const double tw = -(x_ * p.x + y_ * p.y + z_ * p.z);
  const double tx = w_ * p.x + y_ * p.z - z_ * p.y;
  const double ty = w_ * p.y + z_ * p.x - x_ * p.z;
  const double tz = w_ * p.z + x_ * p.y - y_ * p.x;
  return {-tw * x_ + tx * w_ - ty * z_ + tz * y_, -tw * y_ + tx * z_ + ty * w_ - tz * x_,
          -tw * z_ - tx * y_ + ty * x_ + tz * w_};
}

double angleBetween(const V3& a, const V3& b, const V3& n) {
  if (length(a) < kShortVector || length(b) < kShortVector) return 0.0;
  const V3 an = normalOf(a);
  const V3 bn = normalOf(b);
  double d = dot(an, bn);
  d = d < -1.0 ? -1.0 : d > 1.0 ? 1.0 : d;
  double angle = std::acos(d);
  const V3 c = cross(an, bn);
  if (((c.x * n.x + c.y * n.y) + c.z * n.z) < 0) angle = -angle;
  return angle;
}

}  // namespace

zelk::Quat connectorRotation(const zelk::Vec3& mainAxis, const zelk::Vec3& normal, bool& parallel) {
  const V3 z = normalOf({mainAxis.x(), mainAxis.y(), mainAxis.z()});
  const V3 n{normal.x(), normal.y(), normal.z()};
  const double along = dot(n, z);
  const V3 x = normalOf({n.x - z.x * along, n.y - z.y * along, n.z - z.z * along});
  parallel = std::abs(dot(normalOf(n), z) - 1.0) < DBL_EPSILON;

  const zelk::Quat a = fromTo({0, 0, 1}, z);
  const V3 xr = rotate(a, {1, 0, 0});
  const zelk::Quat b = angleAxis(angleBetween(xr, x, z), z);
  return {a.w() * b.x() + b.w() * a.x() + b.y() * a.z() - b.z() * a.y(),
          a.w() * b.y() + b.w() * a.y() + b.z() * a.x() - b.x() * a.z(),
          a.w() * b.z() + b.w() * a.z() + b.x() * a.y() - b.y() * a.x(),
          a.w() * b.w() - a.x() * b.x() - a.y() * b.y() - a.z() * b.z()};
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
  if (owner && !members.isA<tavrin::Physics3D::System>(owner) &&
      !members.isA<tavrin::Physics3D::Bodies::RigidBody>(owner))
    report(tavrin::zelkerror::MisplacedMateConnector, positionOf(*connector), connector->getName());
  std::shared_ptr<tavrin::Core::Object> parent = owner;
  if (members.isA<tavrin::Physics3D::Charges::RedirectedMateConnector>(connector))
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
  if (auto* redirected = dynamic_cast<const tavrin::Physics3D::Charges::RedirectedMateConnector*>(connector.get()))
    holder = redirected->redirected_parent();
  auto body = std::dynamic_pointer_cast<tavrin::Physics3D::Bodies::RigidBody>(holder);
  zelk::ref_ptr<zelk::RigidBody> engineBody = lookupZelkRigidBody(body);
  if (!engineBody)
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
