/*
 * Keeps two records: which shapes a geometry holds, and which pairs of collision groups are
 * disabled. Each shape in a held tree points back to its geometry; adding sets that pointer, and
 * removal or destruction clears it. Shape and material changes raise a revision number, from which
 * a reader can tell that values computed earlier are stale. The space stores only disabled pairs,
 * so a pair it does not list is enabled.
 */
#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>

#include <algorithm>

namespace zelkCollide {
namespace {

void setGeometryOfTree(Shape* shape, Geometry* geometry) {
  shape->setGeometry(geometry);
  if (auto* group = dynamic_cast<Group*>(shape))
    for (const auto& child : group->getChildren()) setGeometryOfTree(child.get(), geometry);
}

// Depth first: each group tries its direct children before its nested groups, and the search ends
// at the first removal.
bool removeFromGroups(const zelk::Vector<ShapeRef>& shapes, Shape* shape) {
  for (const auto& s : shapes)
    if (auto* group = dynamic_cast<Group*>(s.get()))
      if (group->removeChild(shape) || removeFromGroups(group->getChildren(), shape)) return true;
  return false;
}

}  // namespace

Geometry::Geometry(const zelk::Name& name) : zelk::Object(name), mFrame(new zelk::Frame()) {}

// The result of `add` is dropped, so a refused shape leaves the geometry empty.
Geometry::Geometry(Shape* shape) : Geometry(zelk::Name()) { add(shape); }

Geometry::Geometry(Shape* shape, const zelk::AffineMatrix4x4& shapeTransform) : Geometry(zelk::Name()) {
  add(shape, shapeTransform);
}

Geometry::~Geometry() {
  for (const auto& s : mShapes) setGeometryOfTree(s.get(), nullptr);
}

bool Geometry::add(Shape* shape, const zelk::AffineMatrix4x4& m) {
  // Nested shapes carry the pointer too, so a child of a held group is refused here, before its
  // transform is touched.
  if (!shape || shape->getGeometry()) return false;
  shape->setLocalTransform(m);
  setGeometryOfTree(shape, this);
  mShapes.push_back(shape);
  ++mRevision;
  return true;
}

bool Geometry::remove(Shape* shape) {
  if (!shape) return false;
  // Erasing may drop the last other reference, and the shape is still used below.
  ShapeRef keep(shape);
  auto it = std::find(mShapes.begin(), mShapes.end(), keep);
  if (it != mShapes.end()) {
    mShapes.erase(it);
  } else if (!removeFromGroups(mShapes, shape)) {
    return false;
  }
  setGeometryOfTree(shape, nullptr);
  ++mRevision;
  return true;
}

zelk::Material* Geometry::getMaterial() const {
  return mMaterial ? mMaterial.get() : zelk::Material::getDefaultMaterial();
}

void Geometry::setRigidBody(zelk::RigidBody* body) {
  mBody = body;
  // With no parent, the unchanged local matrix places the geometry in the world.
  mFrame->setParent(body ? body->getFrame() : nullptr);
}

void Space::setEnablePair(const zelk::Name& a, const zelk::Name& b, bool enable) {
  // The key sorts the pair, so (2, 1) finds a stored (1, 2).
  auto k = key(a, b);
  auto it = std::find_if(mNamePairs.begin(), mNamePairs.end(), [&](const auto& p) { return key(p.first, p.second) == k; });
  if (enable && it != mNamePairs.end()) mNamePairs.erase(it);
  if (!enable && it == mNamePairs.end()) mNamePairs.emplace_back(a, b);
}

void Space::setEnablePair(std::uint32_t a, std::uint32_t b, bool enable) {
  auto k = key(a, b);
  auto it = std::find_if(mIdPairs.begin(), mIdPairs.end(), [&](const auto& p) { return key(p.first, p.second) == k; });
  if (enable && it != mIdPairs.end()) mIdPairs.erase(it);
  if (!enable && it == mIdPairs.end()) mIdPairs.emplace_back(a, b);
}

bool Space::getEnablePair(const zelk::Name& a, const zelk::Name& b) const {
  auto k = key(a, b);
  return std::none_of(mNamePairs.begin(), mNamePairs.end(), [&](const auto& p) { return key(p.first, p.second) == k; });
}

bool Space::getEnablePair(std::uint32_t a, std::uint32_t b) const {
  auto k = key(a, b);
  return std::none_of(mIdPairs.begin(), mIdPairs.end(), [&](const auto& p) { return key(p.first, p.second) == k; });
}

// Returns copies, which later changes to the space do not alter.
DisabledCollisionsState Space::findDisabledCollisionsState() const { return {mIdPairs, mNamePairs}; }

}  // namespace zelkCollide
