#pragma once

// Viewer nodes of engine objects.
//
// Each function here adds one node under the group it is given and returns
// it. The node is a `VisualNode`: a transform that follows its engine object
// and records what it shows, so that tests and tools read the scene graph
// without a display.
//
// Choices of this stand-in:
//   - A node follows its object through an update callback that copies the
//     object's world matrix in every update traversal. The engine's matrices
//     use OpenSceneGraph's convention (row vectors, translation in elements 12
//     to 14), so the copy is element for element. The node watches the object
//     through an observer: when the object dies, the node stays where it was.
//   - A geometry is drawn shape by shape, each at its local transform: from
//     the shape's render data when it has some, else from its type (box,
//     sphere, cylinder and capsule along their Y axis as the engine has them,
//     convex hull, trimesh, and a group's children). A geometry without a
//     shape gets an empty node.
//   - What cannot be drawn soundly is left out with a warning naming the
//     geometry: a size or vertex that is not finite (one NaN in a bound would
//     blind the camera's home position for the whole scene), a negative size,
//     render-data indices that do not fit its vertices, a shape of another type.
//   - A render material colours the drawable with its diffuse colour, and its
//     texture is read with osgDB::readImageFile and placed by object-linear
//     texture coordinates (render data carries none). An image that cannot be
//     read logs a warning with its path, and the drawable stays untextured.
//   - `createVisual`'s `detailRatio` scales the tessellation of round shapes;
//     `createAxes` adds axes at the node's origin, as long as the node's
//     radius; `evenIfSensor` false makes no node (null) for a geometry that
//     is a sensor or has collisions disabled.
//   - A null object or group is refused with std::invalid_argument naming the
//     function and the argument, before anything is made.

#include <zelk/Math.h>
#include <zelk/RigidBody.h>
#include <zelkCollide/Geometry.h>
#include <zelkSDK/EventListener.h>

#include <osg/Group>
#include <osg/MatrixTransform>

#include <optional>
#include <string>
#include <vector>

namespace zelkOSG {

enum class VisualKind { Geometry, Body, Axes, Terrain, Updater };

/// "geometry", "body", "axes", "terrain" or "updater".
const char* toString(VisualKind kind);

/// What a node made here shows.
struct VisualInfo {
  VisualKind kind = VisualKind::Geometry;
  /// The name of the engine object (for axes, of the body they sit on).
  std::string name{};

  // Geometry nodes only, as the node was built.
  /// The type name of the geometry's first shape; empty when it has none.
  std::optional<std::string> shape{};
  /// A box's half extents, [radius] for a sphere, [radius, height] for a
  /// cylinder, [] for anything else.
  std::vector<double> extents{};
  bool collisions = false;
  /// Triangles of the first shape's render data (0 without render data).
  std::size_t triangles = 0;
  /// The path of the texture drawn on the first shape; empty when none is.
  std::optional<std::string> texture{};
};

/// A transform that follows an engine object and records what it shows.
class VisualNode : public osg::MatrixTransform {
public:
  explicit VisualNode(VisualInfo info) : mInfo(std::move(info)) {}
  const VisualInfo& getInfo() const { return mInfo; }

protected:
  ~VisualNode() override = default;

private:
  VisualInfo mInfo;
};

/// The record of a node made here; null for any other node.
const VisualInfo* getVisualInfo(const osg::Node* node);

/// A node that follows the geometry and draws its shapes (kind "geometry").
/// Null, and nothing added, for a sensor or a non-colliding geometry when
/// `evenIfSensor` is false.
VisualNode* createVisual(const zelkCollide::Geometry* geometry, osg::Group* group, float detailRatio = 1.0f,
                         bool createAxes = false, bool evenIfSensor = true);

/// A node that follows the body and draws the shapes of all its geometries,
/// as they are now (kind "body").
VisualNode* createVisual(const zelk::RigidBody* body, osg::Group* group, float detailRatio = 1.0f,
                         bool createAxes = false);

/// X, Y and Z axes (red, green, blue) of `size` metres, drawn `lineWidth`
/// pixels wide, at `transform` relative to the body; they follow the body
/// (kind "axes").
VisualNode* createAxes(const zelk::RigidBody* body, const zelk::AffineMatrix4x4& transform, osg::Group* group,
                       float size = 1.0f, float lineWidth = 1.0f);

/// For a trimesh deformer: a node that draws the deformed mesh, following the
/// deformer's geometry (kind "updater"), and the listener that moves the
/// node's vertices after each step once it is added to the simulation. Null,
/// and nothing added, for any other listener.
zelk::ref_ptr<zelkSDK::StepEventListener> createVisualUpdater(zelkSDK::EventListener* listener, osg::Group* group);

}  // namespace zelkOSG
