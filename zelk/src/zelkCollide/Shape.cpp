/*
 * Keeps shape trees, their geometry link and the revision counter in step: edits to children or
 * vertices call changed(), so that values computed from a shape can be renewed. Copies share the
 * render data and start outside any geometry.
 */
#include <zelkCollide/Geometry.h>
#include <zelkCollide/Shape.h>

#include <algorithm>

namespace zelkCollide {

Shape::Shape(const Shape& o)
    : zelk::Referenced(), zelkStream::Serializable(), mType(o.mType), mLocalTransform(o.mLocalTransform),
      mRenderData(o.mRenderData) {}

Shape::~Shape() = default;

void Shape::setGeometry(Geometry* geometry) { mGeometry = geometry; }

ShapeRef Group::clone() const {
  zelk::ref_ptr<Group> copy = new Group();
  copy->setLocalTransform(getLocalTransform());
  copy->setRenderData(getRenderData());
  // Children are cloned too, so the copy shares none of them with this group.
  for (const auto& child : mChildren) copy->addChild(child->clone(), child->getLocalTransform());
  return copy;
}

void Group::addChild(Shape* shape, const zelk::AffineMatrix4x4& m) {
  if (!shape || shape == this) return;
  shape->setLocalTransform(m);
  shape->setGeometry(getGeometry());
  mChildren.push_back(shape);
  changed();
}

bool Group::removeChild(Shape* shape) {
  // A null shape is not found, since addChild() refuses null.
  auto it = std::find(mChildren.begin(), mChildren.end(), ShapeRef(shape));
  if (it == mChildren.end()) return false;
  shape->setGeometry(nullptr);
  mChildren.erase(it);
  changed();
  return true;
}

bool Trimesh::setVertex(std::size_t i, const zelk::Vec3& p) {
  if (i >= mVertices.size()) return false;
  mVertices[i] = p;
  changed();
  return true;
}

double Convex::getVolume() const {
  // Divergence theorem over the outward-wound hull triangles.
  double volume = 0;
  for (std::size_t t = 0; t + 2 < mIndices.size(); t += 3) {
    const auto& a = mVertices[mIndices[t]];
    const auto& b = mVertices[mIndices[t + 1]];
    const auto& c = mVertices[mIndices[t + 2]];
    // Each term is six times a signed tetrahedron from the origin: corners (1,0,0), (0,1,0),
    // (0,0,1) give 1, hence 1/6.
    volume += a * (b ^ c);
  }
  return std::abs(volume) / 6.0;
}

}  // namespace zelkCollide
