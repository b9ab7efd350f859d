/*
 * Collects collision shapes from an assembly tree into a map keyed by uuid text, and answers
 * lookups from it. The import walk writes a shape with its current local transform before
 * detaching it from its geometry, so the map's reference keeps the shape available afterwards.
 * Consumption is tracked in a separate set that neither lookups nor writes consult.
 */
#include <zelktavrin/ZelkCache.h>

#include <vector>

#include <spdlog/spdlog.h>

#include <zelk/RigidBody.h>

namespace zelktavrin {

void ZelkCache::writeCollisionShape(const zelk::ref_ptr<zelkCollide::Shape>& shape) {
  if (!shape) return;
  std::string key = shape->getUuid().str();
  SPDLOG_TRACE("Writing {} to shape cache", key);
  // The erase makes the newer shape win, since emplace would leave an existing entry untouched.
  if (shapeMap.erase(key) > 0) SPDLOG_WARN("Cache collision for shape uuid: {}", key);
  shapeMap.emplace(std::move(key), ShapeAndTransform(shape, shape->getLocalTransform()));
}

std::optional<zelk::ref_ptr<zelkCollide::Shape>> ZelkCache::readCollisionShape(const std::string& uuid) const {
  auto found = shapeMap.find(uuid);
  if (found == shapeMap.end()) return std::nullopt;
  return found->second.first;
}

std::optional<ZelkCache::ShapeAndTransform> ZelkCache::readCollisionShapeAndTransform(const std::string& uuid) const {
  auto found = shapeMap.find(uuid);
  if (found == shapeMap.end()) return std::nullopt;
  return found->second;
}

// Accepts a uuid that was never cached, and the flag stays when a shape is later written again
// under that uuid.
void ZelkCache::flagAsConsumed(const std::string& uuid) { consumedSet.insert(uuid); }

bool ZelkCache::isConsumed(const std::string& uuid) const { return consumedSet.contains(uuid); }

void ZelkCache::cacheShapes(const zelk::ref_ptr<zelkSDK::Assembly>& assembly) {
  if (!assembly) return;
  for (const auto& body : assembly->getRigidBodies()) {
    for (const auto& geometry : body->getGeometries()) {
      zelk::ref_ptr<zelkCollide::Shape> shape = geometry->getShape();
      if (!shape) continue;
      if (shape->getType() != zelkCollide::Shape::GROUP) {
        writeCollisionShape(shape);
        geometry->remove(shape.get());
        continue;
      }
      // The children are written first and removed afterwards, so that the
      // group's list is not changed while it is walked.
      std::vector<zelk::ref_ptr<zelkCollide::Shape>> children;
      // Only one level is opened: a child that is itself a group is stored whole, under its own
      // uuid.
      for (const auto& child : static_cast<zelkCollide::Group*>(shape.get())->getChildren()) {
        writeCollisionShape(child);
        children.push_back(child);
      }
      for (const auto& child : children) geometry->remove(child.get());
    }
  }
  for (const auto& sub : assembly->getAssemblies()) cacheShapes(sub);
}

}  // namespace zelktavrin
