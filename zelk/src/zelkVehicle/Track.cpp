/*
 * Turns a link count and a set of wheels into a straight row of link bodies, and keeps their
 * geometries on one material and in the same collision groups. Wheels have to be added before
 * initialize, which reads them once to size the links. Material and groups may come before or
 * after, because they are stored here and handed to the link geometries that exist at that point.
 */
#include <zelkVehicle/Track.h>

#include <algorithm>
#include <numbers>

namespace zelkVehicle {

Track::Track(std::size_t numberOfNodes, double width, double thickness, double initialDistanceTension)
    : mNumberOfNodes(numberOfNodes), mWidth(width), mThickness(thickness), mTension(initialDistanceTension) {}

bool Track::add(TrackWheel* wheel) {
  if (!wheel) return false;
  TrackWheelRef ref(wheel);
  if (std::find(mWheels.begin(), mWheels.end(), ref) != mWheels.end()) return false;
  mWheels.push_back(ref);
  return true;
}

bool Track::initialize(const NodeCallback& onNode) {
  if (!mNodes.empty() || mNumberOfNodes == 0) return false;
  double radius = 0.0, spread = 0.0;
  for (const auto& w : mWheels) {
    radius = std::max(radius, w->getRadius());
    for (const auto& other : mWheels)
      if (w->getRigidBody() && other->getRigidBody())
        spread = std::max(spread, (w->getRigidBody()->getPosition() - other->getRigidBody()->getPosition()).length());
  }
  double n = static_cast<double>(mNumberOfNodes);
  // Ten links around two wheels of radius 0.5 whose bodies are 2 apart give (3.1416 + 4) / 10,
  // about 0.714 each.
  double length = mWheels.empty() ? 0.1 : (2.0 * std::numbers::pi * radius + 2.0 * spread) / n;
  zelk::Vec3 halfExtents(0.5 * mThickness, 0.5 * mWidth, 0.5 * length);
  for (std::size_t i = 0; i < mNumberOfNodes; ++i) {
    zelk::RigidBodyRef body = new zelk::RigidBody(zelk::Name(getName().str() + "_node_" + std::to_string(i)));
    body->setLocalPosition(zelk::Vec3(0.0, 0.0, length * double(i)));
    Assembly::add(body.get());
    mNodes.push_back(new TrackNode(body.get(), length, halfExtents));
  }
  // The callback runs before groups and material are applied, so geometries it attaches to a link
  // body receive both.
  if (onNode)
    for (const auto& node : mNodes) onNode(*node);
  for (const auto& name : mGroups)
    for (const auto& node : mNodes)
      for (const auto& g : node->getRigidBody()->getGeometries()) g->addGroup(name);
  if (mMaterial) setMaterial(mMaterial.get());
  return true;
}

void Track::setMaterial(zelk::Material* material) {
  mMaterial = material;
  for (const auto& node : mNodes)
    for (const auto& g : node->getRigidBody()->getGeometries()) g->setMaterial(material);
}

void Track::addGroup(const zelk::Name& name) {
  if (std::find(mGroups.begin(), mGroups.end(), name) == mGroups.end()) mGroups.push_back(name);
  for (const auto& node : mNodes)
    for (const auto& g : node->getRigidBody()->getGeometries()) g->addGroup(name);
}

}  // namespace zelkVehicle
