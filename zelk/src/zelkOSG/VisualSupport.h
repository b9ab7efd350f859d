#pragma once

// Drawables and the follow callback shared by the viewer layer's own sources.
// Not part of the layer's surface: include Visual.h, ExampleApplication.h or
// TerrainVoxelRenderer.h instead.

#include <zelk/Math.h>
#include <zelk/Referenced.h>
#include <zelkCollide/Shape.h>

#include <osg/Geometry>
#include <osg/Group>
#include <osg/MatrixTransform>
#include <osg/NodeCallback>

#include <cstdint>
#include <optional>
#include <string>

namespace zelkOSG::detail {

/// The same matrix in OpenSceneGraph's type: both are row-vector matrices
/// with the translation in elements 12 to 14.
inline osg::Matrixd toOsg(const zelk::AffineMatrix4x4& m) { return osg::Matrixd(m.ptr()); }

bool isFinite(const zelk::AffineMatrix4x4& m);

/// Adds the drawables of `shape`, placed at its local transform, under
/// `parent`; `owner` names the geometry in warnings. Returns the path of the
/// texture drawn, if any.
std::optional<std::string> addShape(osg::Group& parent, const zelkCollide::Shape& shape, float detailRatio,
                                    const std::string& owner);

/// White triangles with smooth normals. Null with a warning naming `owner`
/// when an index does not fit the vertices or a vertex is not finite; null
/// without one when there is no triangle.
osg::ref_ptr<osg::Geometry> makeMesh(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                     const zelk::VectorPOD<std::uint32_t>& indices, const std::string& owner);

/// Red, green and blue lines from the origin along X, Y and Z, unlit.
osg::ref_ptr<osg::Geometry> makeAxes(float size, float lineWidth);

/// Copies `offset` × the world matrix of the watched object into the node in
/// every update traversal; the node stays put once the object is gone, and
/// while the matrix is not finite.
template <typename T>
class Follow : public osg::NodeCallback {
public:
  Follow(const T* object, const zelk::AffineMatrix4x4& offset, bool hasOffset)
      : mObject(object), mOffset(offset), mHasOffset(hasOffset) {}

  /// The matrix the node shows now; nothing once the object is gone or while
  /// its matrix is not finite.
  std::optional<osg::Matrixd> world() const {
    const T* object = mObject.get();
    if (!object) return std::nullopt;
    zelk::AffineMatrix4x4 m = object->getTransform();
    if (mHasOffset) m = zelk::AffineMatrix4x4::mult(mOffset, m);
    if (!isFinite(m)) return std::nullopt;
    return toOsg(m);
  }

  void operator()(osg::Node* node, osg::NodeVisitor* nv) override {
    if (auto m = world()) static_cast<osg::MatrixTransform*>(node)->setMatrix(*m);
    traverse(node, nv);
  }

private:
  zelk::observer_ptr<const T> mObject;
  zelk::AffineMatrix4x4 mOffset;
  bool mHasOffset;
};

/// Makes `node` follow `object`, and places it there at once so that its
/// bound is right before the first update traversal.
template <typename T>
void follow(osg::MatrixTransform& node, const T* object, const zelk::AffineMatrix4x4& offset = {},
            bool hasOffset = false) {
  osg::ref_ptr<Follow<T>> callback = new Follow<T>(object, offset, hasOffset);
  if (auto m = callback->world()) node.setMatrix(*m);
  node.setUpdateCallback(callback.get());
}

}  // namespace zelkOSG::detail
