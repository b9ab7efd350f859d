#pragma once

#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include <zelk/Math.h>
#include <zelk/Referenced.h>
#include <zelkCollide/Shape.h>
#include <zelkSDK/Assembly.h>

namespace zelktavrin {

/// Engine collision shapes kept in memory by the text of their engine UUID,
/// each with the local transform it had when written, so that a model can
/// name a shape by a "uuid" annotation instead of describing it. Filled by
/// the engine-file import; read by the mapper and the viewer layer. A shape
/// whose uuid is consumed has been built on once; later users take clones.
class ZelkCache {
 public:
  using ShapeAndTransform = std::pair<zelk::ref_ptr<zelkCollide::Shape>, zelk::AffineMatrix4x4>;

  /// Stores the shape under its uuid; an entry of the same uuid is replaced.
  void writeCollisionShape(const zelk::ref_ptr<zelkCollide::Shape>& shape);
  std::optional<zelk::ref_ptr<zelkCollide::Shape>> readCollisionShape(const std::string& uuid) const;
  std::optional<ShapeAndTransform> readCollisionShapeAndTransform(const std::string& uuid) const;
  void flagAsConsumed(const std::string& uuid);
  bool isConsumed(const std::string& uuid) const;
  /// Moves the shapes of every rigid-body geometry of the assembly tree into
  /// the cache; a group's children are moved one by one.
  void cacheShapes(const zelk::ref_ptr<zelkSDK::Assembly>& assembly);

 private:
  std::unordered_map<std::string, ShapeAndTransform> shapeMap;
  std::set<std::string> consumedSet;
};

}  // namespace zelktavrin
