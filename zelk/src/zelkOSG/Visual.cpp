/*
 * Builds the scene nodes that stand for engine objects and adds them to the group the caller
 * gives. The creation functions share one order: refuse null arguments, fill a VisualInfo, build
 * the drawables as children, make the node follow its object, and add it to the group last, so a
 * call that returns null leaves the scene unchanged. A local ref pointer owns the node until the
 * group does, which is why a raw pointer can be returned. For a trimesh deformer the work is
 * split: the node follows the geometry's transform, while a step listener rewrites the vertices of
 * the mesh they share.
 */
#include <zelkOSG/Visual.h>
#include <zelkOSG/VisualSupport.h>

#include <zelkSDK/Simulation.h>
#include <zelkUtil/TrimeshDeformer.h>

#include <osgUtil/SmoothingVisitor>

#include <spdlog/spdlog.h>

#include <cmath>
#include <stdexcept>

namespace zelkOSG {
namespace {

// Takes the public function's name so that the message points at the call at fault, as in
// "zelkOSG::createAxes: group is null".
void require(const void* argument, const char* function, const char* name) {
  if (!argument) throw std::invalid_argument(fmt::format("zelkOSG::{}: {} is null", function, name));
}

/// The record of a geometry node: its first shape as the node draws it.
VisualInfo describe(const zelkCollide::Geometry& geometry) {
  VisualInfo info{.kind = VisualKind::Geometry, .name = geometry.getName().str()};
  info.collisions = geometry.getEnableCollisions();
  const zelkCollide::Shape* shape = geometry.getShape();
  if (!shape) return info;
  info.shape = shape->getTypeName();
  switch (shape->getType()) {
    case zelkCollide::Shape::BOX: {
      const zelk::Vec3& h = static_cast<const zelkCollide::Box*>(shape)->getHalfExtents();
      // Recorded as half extents, although the box is drawn at full size: {1, 2, 3} here stands
      // for a box of 2 × 4 × 6 m.
      info.extents = {h[0], h[1], h[2]};
      break;
    }
    case zelkCollide::Shape::SPHERE:
      info.extents = {static_cast<const zelkCollide::Sphere*>(shape)->getRadius()};
      break;
    case zelkCollide::Shape::CYLINDER: {
      const auto* c = static_cast<const zelkCollide::Cylinder*>(shape);
      info.extents = {c->getRadius(), c->getHeight()};
      break;
    }
    default:
      break;
  }
  // Three indices make a triangle, so 36 indices give 12. A trimesh or convex without render data
  // is still drawn from its own vertices, yet records 0 here.
  if (const zelkCollide::RenderData* data = shape->getRenderData()) info.triangles = data->indices.size() / 3;
  return info;
}

/// Axes as long as the node's drawn radius, at least 0.1 m.
void addOwnAxes(VisualNode& node) {
  // Must run after the drawables are added, since the length comes from the children. An empty
  // child has a bound radius of -1 in OpenSceneGraph; starting from 0 keeps it from counting.
  float radius = 0.0f;
  for (unsigned i = 0; i < node.getNumChildren(); ++i) radius = std::max(radius, node.getChild(i)->getBound().radius());
  node.addChild(detail::makeAxes(std::max(radius, 0.1f), 1.0f).get());
}

/// Draws the mesh of a trimesh deformer after each step, from its deformed vertices.
class VisualUpdater : public zelkSDK::StepEventListener {
public:
  VisualUpdater(zelkUtil::TrimeshDeformer* deformer, osg::Geometry* mesh)
      : zelkSDK::StepEventListener(LAST_STEP), mDeformer(deformer), mMesh(mesh) {}

  const char* getClassName() const override { return "zelkOSG::VisualUpdater"; }

  void last(const zelk::TimeStamp&) override {
    const zelkUtil::TrimeshDeformer* deformer = mDeformer.get();
    if (!deformer) {
      // Its deformer is gone for good: nothing is left to draw from, so the
      // updater leaves rather than stay in the simulation with every load
      // that came and went.
      if (zelkSDK::Simulation* simulation = getSimulation()) simulation->remove(this);
      return;
    }
    // There is no mesh when the deformer had no trimesh or makeMesh refused it; the listener then
    // only waits for the deformer to go.
    if (!mMesh) return;
    const auto& deformed = deformer->getDeformedVertices();
    auto* points = static_cast<osg::Vec3Array*>(mMesh->getVertexArray());
    // The points are overwritten by index and the triangles refer to them by number, so a list of
    // another length, an empty one included, leaves the drawing as it is.
    if (deformed.size() != points->size()) return;
    // Checks the whole list before writing any of it: in a single pass, a NaN at vertex 500 would
    // leave the 500 before it already moved.
    for (std::size_t i = 0; i < deformed.size(); ++i) {
      const zelk::Vec3& v = deformed[i];
      if (!std::isfinite(v[0]) || !std::isfinite(v[1]) || !std::isfinite(v[2])) return;  // keep the last sound shape
    }
    for (std::size_t i = 0; i < deformed.size(); ++i)
      (*points)[i].set(float(deformed[i][0]), float(deformed[i][1]), float(deformed[i][2]));
    // Writing into the array is not noticed by itself: dirty() has the buffer sent again,
    // dirtyBound() has the bound worked out anew for culling, and the normals must be recomputed
    // from the moved points.
    points->dirty();
    mMesh->dirtyBound();
    osgUtil::SmoothingVisitor::smooth(*mMesh);
  }

protected:
  ~VisualUpdater() override = default;

private:
  // Only observed, so the updater does not keep the deformer alive and last() can tell when it has
  // gone.
  zelk::observer_ptr<zelkUtil::TrimeshDeformer> mDeformer;
  // Owned, so the vertices stay valid to write to even after the node has been taken out of the
  // scene.
  osg::ref_ptr<osg::Geometry> mMesh;
};

}  // namespace

const char* toString(VisualKind kind) {
  switch (kind) {
    case VisualKind::Geometry: return "geometry";
    case VisualKind::Body: return "body";
    case VisualKind::Axes: return "axes";
    case VisualKind::Terrain: return "terrain";
    case VisualKind::Updater: return "updater";
  }
  // Reached only by a value outside the enum. The switch has no default, which lets compilers warn
  // when a new kind lacks a name.
  return "unknown";
}

const VisualInfo* getVisualInfo(const osg::Node* node) {
  const auto* visual = dynamic_cast<const VisualNode*>(node);
  return visual ? &visual->getInfo() : nullptr;
}

VisualNode* createVisual(const zelkCollide::Geometry* geometry, osg::Group* group, float detailRatio, bool createAxes,
                         bool evenIfSensor) {
  require(geometry, "createVisual", "geometry");
  require(group, "createVisual", "group");
  if (!evenIfSensor && (geometry->isSensor() || !geometry->getEnableCollisions())) return nullptr;
  VisualInfo info = describe(*geometry);
  // The shapes are collected in a temporary group because a VisualNode takes its record at
  // construction and cannot change it, while the texture path is known only once the first shape
  // has been drawn.
  osg::ref_ptr<osg::Group> drawn = new osg::Group();
  const auto& shapes = geometry->getShapes();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    auto texture = detail::addShape(*drawn, *shapes[i], detailRatio, geometry->getName().str());
    if (i == 0) info.texture = std::move(texture);  // the record tells of the first shape
  }
  osg::ref_ptr<VisualNode> node = new VisualNode(std::move(info));
  for (unsigned i = 0; i < drawn->getNumChildren(); ++i) node->addChild(drawn->getChild(i));
  if (createAxes) addOwnAxes(*node);
  detail::follow(*node, geometry);
  group->addChild(node.get());
  return node.get();
}

VisualNode* createVisual(const zelk::RigidBody* body, osg::Group* group, float detailRatio, bool createAxes) {
  require(body, "createVisual", "body");
  require(group, "createVisual", "group");
  osg::ref_ptr<VisualNode> node = new VisualNode(VisualInfo{.kind = VisualKind::Body, .name = body->getName().str()});
  for (const auto& geometry : body->getGeometries()) {
    // The node carries only the body's matrix, so each geometry gets a transform of its own. It is
    // read once, here: moving a geometry within its body later does not move its drawing.
    const zelk::AffineMatrix4x4& local = geometry->getLocalTransform();
    if (!detail::isFinite(local)) {
      SPDLOG_WARN("Geometry \"{}\" of body \"{}\" is not drawn: its transform is not finite", geometry->getName(),
                  body->getName());
      continue;
    }
    osg::ref_ptr<osg::MatrixTransform> at = new osg::MatrixTransform(detail::toOsg(local));
    for (const auto& shape : geometry->getShapes()) detail::addShape(*at, *shape, detailRatio, geometry->getName());
    node->addChild(at.get());
  }
  if (createAxes) addOwnAxes(*node);
  detail::follow(*node, body);
  group->addChild(node.get());
  return node.get();
}

VisualNode* createAxes(const zelk::RigidBody* body, const zelk::AffineMatrix4x4& transform, osg::Group* group,
                       float size, float lineWidth) {
  require(body, "createAxes", "body");
  require(group, "createAxes", "group");
  if (!std::isfinite(size) || !detail::isFinite(transform)) {
    SPDLOG_WARN("Axes on body \"{}\" are not drawn: their size or transform is not finite", body->getName());
    // Zero size skips the lines below, but the caller still gets a node. With a transform that is
    // not finite, follow() never sets a matrix on it.
    size = 0.0f;
  }
  osg::ref_ptr<VisualNode> node = new VisualNode(VisualInfo{.kind = VisualKind::Axes, .name = body->getName().str()});
  if (size > 0.0f) node->addChild(detail::makeAxes(size, lineWidth).get());
  detail::follow(*node, body, transform, true);
  group->addChild(node.get());
  return node.get();
}

zelk::ref_ptr<zelkSDK::StepEventListener> createVisualUpdater(zelkSDK::EventListener* listener, osg::Group* group) {
  require(listener, "createVisualUpdater", "listener");
  require(group, "createVisualUpdater", "group");
  auto* deformer = dynamic_cast<zelkUtil::TrimeshDeformer*>(listener);
  if (!deformer) return nullptr;
  const zelkCollide::Geometry* geometry = deformer->getGeometry();
  const zelkCollide::Trimesh* trimesh = deformer->getTrimesh();
  std::string name = geometry ? geometry->getName().str() : deformer->getName().str();
  osg::ref_ptr<VisualNode> node = new VisualNode(VisualInfo{.kind = VisualKind::Updater, .name = name});
  osg::ref_ptr<osg::Geometry> mesh;
  if (trimesh) {
    const auto& deformed = deformer->getDeformedVertices();
    // Before the first deformation the list may be empty, and the undeformed vertices stand in.
    // Their count fixes how many deformed vertices the updater will accept later.
    mesh = detail::makeMesh(deformed.empty() ? trimesh->getVertices() : deformed, trimesh->getIndices(), name);
  }
  if (mesh) {
    // Marks the mesh as changing, so that a threaded viewer finishes drawing it before the next
    // frame's update goes ahead.
    mesh->setDataVariance(osg::Object::DYNAMIC);
    node->addChild(mesh.get());
  }
  if (geometry) {
    // The vertices are in the trimesh's own frame, so its local transform is applied before the
    // geometry's world matrix.
    zelk::AffineMatrix4x4 placement = trimesh ? trimesh->getLocalTransform() : zelk::AffineMatrix4x4();
    detail::follow(*node, geometry, placement, true);
  }
  group->addChild(node.get());
  return new VisualUpdater(deformer, mesh.get());
}

}  // namespace zelkOSG
