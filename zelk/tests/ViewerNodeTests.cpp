// Viewer nodes, read from the scene graph without a display: what each node
// records and draws, and that it follows its engine object.

#include <zelkOSG/ExampleApplication.h>
#include <zelkOSG/TerrainVoxelRenderer.h>
#include <zelkOSG/Visual.h>
#include <zelkSDK/Assembly.h>
#include <zelkUtil/TrimeshDeformer.h>
#include <zelkUtil/TrimeshReaderWriter.h>

#include <osg/ShapeDrawable>
#include <osg/Texture2D>

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <numbers>
#include <stdexcept>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using zelk::ref_ptr;
using zelk::Vec3;
using zelkCollide::GeometryRef;
using zelkOSG::VisualKind;

constexpr double NaN = std::numeric_limits<double>::quiet_NaN();

/// A folder of generated fixtures: a square OBJ (two triangles) and a 2×2 PPM image.
/// One folder per process: ctest runs the tests of this file side by side, and a
/// test must not read a file that another one is writing.
struct Fixtures {
  // The two paths below are built from this one, so it must stay the first member.
  fs::path dir = fs::path(::testing::TempDir()) / ("zelkosg_fixtures_" + std::to_string(::getpid()));
  std::string obj = (dir / "square.obj").string();
  std::string image = (dir / "checker.ppm").string();
  Fixtures() {
    fs::create_directories(dir);
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything reads it. The face lists four corners, which the reader turns into two triangles.
    std::ofstream(obj) << "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nf 1 2 3 4\n";
    // Binary mode keeps the pixel bytes as they are on platforms that translate line ends.
    std::ofstream ppm(image, std::ios::binary);
    ppm << "P6\n2 2\n255\n";
    // Four pixels of three bytes each: red, green, blue and white.
    const unsigned char pixels[] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 255, 255, 255};
    ppm.write(reinterpret_cast<const char*>(pixels), sizeof pixels);
  }
  ~Fixtures() {
    // The overload with an error code does not throw on file system errors, which matters in a
    // destructor. A folder that cannot be removed is left behind.
    std::error_code ignored;
    fs::remove_all(dir, ignored);
  }
};

// The files are written at the first call and removed when the process ends, so tests that need no
// files do not create them.
const Fixtures& fixtures() {
  static Fixtures f;
  return f;
}

GeometryRef geometryOf(zelkCollide::Shape* shape, const char* name = "g") {
  // A null shape gives a geometry with no shapes at all, which is a case of its own in the tests.
  GeometryRef g = shape ? new zelkCollide::Geometry(shape) : new zelkCollide::Geometry();
  g->setName(name);
  return g;
}

/// Render data read from the square OBJ, carried by a sphere of radius 0.
zelkCollide::Shape* meshCarrier(zelkCollide::RenderMaterial* material = nullptr) {
  // The fixture files must exist before the reader runs; calling fixtures() here sees to that.
  auto data = zelkUtil::TrimeshReaderWriter::createRenderData(fixtures().obj);
  EXPECT_TRUE(data.valid());
  if (material) data->setRenderMaterial(material);
  // A sphere of radius 0 has no size of its own, so whatever is drawn with a visible extent comes
  // from the render data. The sphere is returned without a reference; the geometry built from it
  // takes it over.
  auto* sphere = new zelkCollide::Sphere(0);
  sphere->setRenderData(data.get());
  return sphere;
}

// The material is returned as a plain pointer with no reference held, so the caller has to keep it
// in a ref_ptr.
zelkCollide::RenderMaterial* textured(const std::string& path) {
  auto* material = new zelkCollide::RenderMaterial();
  material->setTexturePath(path, 0);
  material->setDiffuseColor(zelk::Vec4f(1, 1, 1, 1));
  return material;
}

/// The drawables under a node, depth first.
std::vector<const osg::Drawable*> drawables(const osg::Node* node) {
  std::vector<const osg::Drawable*> out;
  // A drawable is a node in its own right, so the starting node may itself be the result. A
  // drawable reached through two parents is listed twice.
  if (const auto* d = node->asDrawable()) out.push_back(d);
  if (const auto* g = node->asGroup())
    for (unsigned i = 0; i < g->getNumChildren(); ++i)
      for (const auto* d : drawables(g->getChild(i))) out.push_back(d);
  return out;
}

bool hasTexture(const osg::Drawable* d) {
  // A drawable may have no state set, which means no texture. Only the drawable's own state is
  // looked at, not what it would inherit from nodes above.
  const osg::StateSet* s = d->getStateSet();
  return s && s->getTextureAttribute(0, osg::StateAttribute::TEXTURE);
}

TEST(GeometryVisual, RecordsAndDrawsEachKindOfShape) {
  // The five points span a unit cube, which gives the drawn size of 1 along each axis. The cases
  // use clones, so this hull stays with the test.
  auto hull = zelkUtil::ConvexReaderWriter::createConvex(
      {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0), Vec3(0, 0, 1), Vec3(1, 1, 1)});
  struct Case {
    const char* what;
    std::function<zelkCollide::Shape*()> shape;
    std::optional<std::string> type;
    std::vector<double> extents;
    std::size_t triangles;
    const char* drawnAs;  // "primitive", "mesh" or nothing
    osg::Vec3 drawnSize;  // of the drawable's bounding box
  };
  // Boxes are given by half extents, so 1, 2, 3 is drawn as 2 by 4 by 6. Spheres and cylinders
  // double their radius: 0.5 gives 1 and 0.2 gives 0.4. The capsule's caps add a radius at each
  // end, 1 + 2 × 0.1 = 1.2 along Y. The triangle count comes from render data, so it is 0 for the
  // hull although a mesh is drawn.
  const Case cases[] = {
      {"box", [] { return new zelkCollide::Box(1, 2, 3); }, "Box", {1, 2, 3}, 0, "primitive", {2, 4, 6}},
      {"sphere", [] { return new zelkCollide::Sphere(0.5); }, "Sphere", {0.5}, 0, "primitive", {1, 1, 1}},
      // The engine's cylinder stands along Y.
      {"cylinder", [] { return new zelkCollide::Cylinder(0.2, 1); }, "Cylinder", {0.2, 1}, 0, "primitive",
       {0.4f, 1, 0.4f}},
      {"capsule", [] { return new zelkCollide::Capsule(0.1, 1); }, "Capsule", {}, 0, "primitive", {0.2f, 1.2f, 0.2f}},
      {"convex hull", [&] { return hull->clone().release(); }, "Convex", {}, 0, "mesh", {1, 1, 1}},
      {"mesh on a zero sphere", [] { return meshCarrier(); }, "Sphere", {0}, 2, "mesh", {1, 1, 0}},
      {"no shape", [] { return nullptr; }, std::nullopt, {}, 0, nullptr, {}},
      {"box of NaN size", [] { return new zelkCollide::Box(1, NaN, 1); }, "Box", {1, NaN, 1}, 0, nullptr, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The root owns the nodes; createVisual hands back a plain pointer that is valid only while
    // the root or another reference holds the node.
    osg::ref_ptr<osg::Group> root = new osg::Group();
    GeometryRef g = geometryOf(c.shape(), c.what);
    // A geometry that does not collide is still drawn, and the flag shows up in the record.
    g->setEnableCollisions(false);
    zelkOSG::VisualNode* node = zelkOSG::createVisual(g.get(), root.get(), 1.0f, false, true);
    ASSERT_NE(node, nullptr);
    ASSERT_EQ(root->getNumChildren(), 1u);
    EXPECT_EQ(root->getChild(0), node);
    const zelkOSG::VisualInfo* info = zelkOSG::getVisualInfo(node);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->kind, VisualKind::Geometry);
    EXPECT_EQ(info->name, c.what);
    // Without a shape the type is absent, not an empty string.
    EXPECT_EQ(info->shape, c.type);
    ASSERT_EQ(info->extents.size(), c.extents.size());
    // NaN is unequal even to itself, so it cannot be compared here. The size check above still
    // makes sure that an entry was recorded for it.
    for (std::size_t i = 0; i < c.extents.size(); ++i)
      if (!std::isnan(c.extents[i])) {
        EXPECT_DOUBLE_EQ(info->extents[i], c.extents[i]);
      }
    EXPECT_FALSE(info->collisions);
    EXPECT_EQ(info->triangles, c.triangles);
    EXPECT_EQ(info->texture, std::nullopt);
    auto drawn = drawables(node);
    // A node that draws nothing may have an invalid bound; one that draws something may not.
    EXPECT_TRUE(node->getBound().valid() || drawn.empty());
    // Shapes that cannot be drawn still get a node and a full record, only without a drawable.
    if (!c.drawnAs) {
      EXPECT_TRUE(drawn.empty());
      continue;
    }
    ASSERT_EQ(drawn.size(), 1u);
    // Primitives are drawn as an osg::ShapeDrawable and everything else as a plain mesh, so the
    // class of the drawable tells the two apart.
    EXPECT_EQ(dynamic_cast<const osg::ShapeDrawable*>(drawn[0]) != nullptr, std::string(c.drawnAs) == "primitive");
    const osg::BoundingBox& box = drawn[0]->getBoundingBox();
    // Only the size is compared, not the position, with a tolerance for the float coordinates.
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(box._max[i] - box._min[i], c.drawnSize[i], 1e-3) << "axis " << i;
  }
  EXPECT_STREQ(zelkOSG::toString(VisualKind::Updater), "updater");
}

TEST(GeometryVisual, RenderMaterialsAreDrawnAndUnreadableImagesSkipped) {
  // No file is ever written under this name, so reading it must fail.
  const std::string missing = (fixtures().dir / "missing.png").string();
  struct Case {
    const char* what;
    zelkCollide::RenderMaterial* material;
    std::optional<std::string> texture;
  };
  // The expected value is what gets drawn, not what was asked for: an image that cannot be read is
  // left out of the record.
  const Case cases[] = {
      {"readable", textured(fixtures().image), fixtures().image},
      {"unreadable", textured(missing), std::nullopt},
      {"colour only", new zelkCollide::RenderMaterial(), std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The table holds plain pointers, so this reference keeps the material alive for the rest of
    // the pass.
    ref_ptr<zelkCollide::RenderMaterial> keep = c.material;
    osg::ref_ptr<osg::Group> root = new osg::Group();
    GeometryRef g = geometryOf(meshCarrier(c.material));
    auto* node = zelkOSG::createVisual(g.get(), root.get());
    EXPECT_EQ(node->getInfo().texture, c.texture);
    auto drawn = drawables(node);
    // A missing image costs only the texture; the mesh is still drawn.
    ASSERT_EQ(drawn.size(), 1u);
    EXPECT_EQ(hasTexture(drawn[0]), c.texture.has_value());
  }
}

TEST(GeometryVisual, MalformedRenderDataIsNotDrawn) {
  struct Case {
    const char* what;
    zelk::VectorPOD<Vec3> vertices;
    zelk::VectorPOD<std::uint32_t> indices;
  };
  // Three vertices allow indices 0 to 2, so 3 is one past the end, and two indices do not make a
  // triangle. In the last case the indices are fine and only a coordinate is bad.
  const Case cases[] = {
      {"index past the vertices", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1, 3}},
      {"not whole triangles", {Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 1, 0)}, {0, 1}},
      {"NaN vertex", {Vec3(0, 0, 0), Vec3(NaN, 0, 0), Vec3(0, 1, 0)}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ref_ptr<zelkCollide::RenderData> data = new zelkCollide::RenderData();
    data->vertices = c.vertices;
    data->indices = c.indices;
    // The box could be drawn by itself, so an empty result proves that refused render data does
    // not fall back to the shape.
    auto* box = new zelkCollide::Box(1, 1, 1);
    box->setRenderData(data.get());
    osg::ref_ptr<osg::Group> root = new osg::Group();
    GeometryRef g = geometryOf(box);
    auto* node = zelkOSG::createVisual(g.get(), root.get());
    EXPECT_TRUE(drawables(node).empty());  // render data wins over the type, and is refused
    // Nothing drawn also means nothing added to the bounds, so no NaN can reach the root.
    EXPECT_FALSE(root->getBound().valid());
  }
}

TEST(GeometryVisual, ShapesAreDrawnAtTheirLocalTransform) {
  GeometryRef g = new zelkCollide::Geometry(new zelkCollide::Box(0.5, 0.5, 0.5), zelk::AffineMatrix4x4::translate(0, 0, 2));
  // The sphere sits inside a group shape, so its offset is the group's child transform and not one
  // set on the geometry. Both levels have to be applied.
  zelk::ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
  group->addChild(new zelkCollide::Sphere(0.25), zelk::AffineMatrix4x4::translate(3, 0, 0));
  g->add(group.get());
  osg::ref_ptr<osg::Group> root = new osg::Group();
  auto* node = zelkOSG::createVisual(g.get(), root.get());
  // The group itself adds no drawable; its child does.
  EXPECT_EQ(drawables(node).size(), 2u);
  osg::BoundingSphere bound = node->getBound();
  // The box spans z 1.5 to 2.5 and the sphere -0.25 to 0.25, so the middle is near 1.1. If the
  // offsets were ignored it would be 0. Along X the two reach from -0.5 to 3.25, a half width of
  // about 1.9, hence the radius check.
  EXPECT_NEAR(bound.center().z(), 1.0, 0.5);  // the box sits above, the sphere beside
  EXPECT_GT(bound.radius(), 1.5);
  // With more than one shape, the record describes the first one.
  EXPECT_EQ(node->getInfo().shape, "Box");
}

TEST(GeometryVisual, SensorsAreSkippedOnlyWhenAsked) {
  osg::ref_ptr<osg::Group> root = new osg::Group();
  GeometryRef marker = geometryOf(new zelkCollide::Sphere(0.001), "marker");
  marker->setSensor(true, false);
  // The last argument decides whether sensors are drawn. A skipped sensor is no error: the result
  // is null and the group is left as it was.
  EXPECT_EQ(zelkOSG::createVisual(marker.get(), root.get(), 1.0f, false, false), nullptr);
  EXPECT_EQ(root->getNumChildren(), 0u);
  EXPECT_NE(zelkOSG::createVisual(marker.get(), root.get(), 1.0f, false, true), nullptr);
  // Asking for axes adds one drawable next to the sphere.
  auto* withAxes = zelkOSG::createVisual(marker.get(), root.get(), 1.0f, true, true);
  EXPECT_EQ(drawables(withAxes).size(), 2u);
}

TEST(Visuals, NullArgumentsAreRefusedBeforeAnythingIsMade) {
  osg::ref_ptr<osg::Group> root = new osg::Group();
  GeometryRef g = geometryOf(nullptr);
  zelk::RigidBodyRef body = new zelk::RigidBody("b");
  ref_ptr<zelkTerrain::Terrain> terrain = new zelkTerrain::Terrain(2, 2, 1, 1);
  ref_ptr<zelkSDK::StepEventListener> listener = new zelkSDK::StepEventListener();
  // Each call passes a single null, so the message has to name the right argument. The casts
  // choose between the geometry and body overloads, which a bare nullptr would leave ambiguous.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"createVisual: geometry is null", [&] { zelkOSG::createVisual(static_cast<zelkCollide::Geometry*>(nullptr), root.get()); }},
      {"createVisual: group is null", [&] { zelkOSG::createVisual(g.get(), nullptr); }},
      {"createVisual: body is null", [&] { zelkOSG::createVisual(static_cast<zelk::RigidBody*>(nullptr), root.get()); }},
      {"createVisual: group is null", [&] { zelkOSG::createVisual(body.get(), nullptr); }},
      {"createAxes: body is null", [&] { zelkOSG::createAxes(nullptr, {}, root.get()); }},
      {"createAxes: group is null", [&] { zelkOSG::createAxes(body.get(), {}, nullptr); }},
      {"createVisualUpdater: listener is null", [&] { zelkOSG::createVisualUpdater(nullptr, root.get()); }},
      {"createVisualUpdater: group is null", [&] { zelkOSG::createVisualUpdater(listener.get(), nullptr); }},
      {"TerrainVoxelRenderer: terrain is null", [&] { ref_ptr<zelkOSG::TerrainVoxelRenderer> r = new zelkOSG::TerrainVoxelRenderer(nullptr, root.get()); }},
      {"TerrainVoxelRenderer: group is null", [&] { ref_ptr<zelkOSG::TerrainVoxelRenderer> r = new zelkOSG::TerrainVoxelRenderer(terrain.get(), nullptr); }},
  };
  for (const auto& [message, call] : calls) {
    SCOPED_TRACE(message);
    // The exception is caught by hand because its text matters, not just its type.
    try {
      call();
      ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
      EXPECT_EQ(std::string(e.what()), std::string("zelkOSG::") + message);
    }
    // The arguments are checked before any node is attached, so a refused call leaves the group
    // empty.
    EXPECT_EQ(root->getNumChildren(), 0u);
  }
  // A listener of another kind is not a mistake by the caller: the result is null without an
  // exception, and no node is made.
  EXPECT_EQ(zelkOSG::createVisualUpdater(listener.get(), root.get()), nullptr);  // not a deformer
  EXPECT_EQ(root->getNumChildren(), 0u);
}

/// A moving, turning body in an application's simulation, with a geometry
/// placed on it.
class Following : public ::testing::Test {
protected:
  // The body moves and turns at once, and the geometry sits 1 above its origin. A node that
  // followed only the position, or took the body's transform for the geometry's, would therefore
  // be found out.
  void SetUp() override {
    app->getSimulation()->setTimeStep(0.5);
    body->setVelocity(Vec3(1, 2, 0));
    body->setAngularVelocity(Vec3(0, 0, 1));
    body->add(geometry.get(), zelk::AffineMatrix4x4::translate(0, 0, 1), false);
    assembly->add(body.get());
    app->getSimulation()->add(assembly.get());
    app->setAutoStepping(true, false);
  }
  /// The node's matrix is the engine's, element for element, and maps points as the engine does.
  static void expectShows(const osg::MatrixTransform* node, const zelk::AffineMatrix4x4& world) {
    const osg::Matrixd& m = node->getMatrix();
    // The comparison is exact on purpose: the matrix has to be copied, not rebuilt from a position
    // and a rotation.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(m.ptr()[i], world.ptr()[i]) << "element " << i;
    // Both libraries put the vector on the left of the matrix, so the elements can be copied in
    // order without transposing.
    Vec3 engine = Vec3(1, 0, 0) * world;
    osg::Vec3d shown = osg::Vec3d(1, 0, 0) * m;
    for (int i = 0; i < 3; ++i) EXPECT_DOUBLE_EQ(shown[i], engine[i]);
  }

  ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("scene");
  zelk::RigidBodyRef body = new zelk::RigidBody("mover");
  GeometryRef geometry = geometryOf(new zelkCollide::Box(0.5, 0.5, 0.5), "block");
};

TEST_F(Following, NodesFollowTheirEngineObjectsAfterAStep) {
  auto* root = app->getRoot();
  auto* geometryNode = zelkOSG::createVisual(geometry.get(), root);
  auto* bodyNode = zelkOSG::createVisual(body.get(), root, 1.0f, false);
  // The axes get an offset of their own, so their node must differ from the body's.
  auto offset = zelk::AffineMatrix4x4::translate(0.5, 0, 0);
  auto* axesNode = zelkOSG::createAxes(body.get(), offset, root, 0.1f, 3.0f);
  expectShows(geometryNode, geometry->getTransform());  // placed when made
  app->frame();
  app->frame();
  ASSERT_EQ(app->getSimulation()->getStepCount(), 2u);
  // This guards the checks below: if the body had not moved, nodes that never update would pass
  // them.
  EXPECT_NE(body->getPosition(), Vec3());
  expectShows(geometryNode, geometry->getTransform());
  expectShows(bodyNode, body->getTransform());
  // With vectors on the left, the offset comes first in the product and the body's transform after
  // it.
  expectShows(axesNode, zelk::AffineMatrix4x4::mult(offset, body->getTransform()));

  EXPECT_EQ(bodyNode->getInfo().kind, VisualKind::Body);
  EXPECT_EQ(bodyNode->getInfo().name, "mover");
  // The fourth argument was false, so no axes are drawn with the body.
  EXPECT_EQ(drawables(bodyNode).size(), 1u);  // the body's one geometry, at its place on the body
  EXPECT_EQ(axesNode->getInfo().kind, VisualKind::Axes);
  EXPECT_EQ(axesNode->getInfo().name, "mover");
  auto axes = drawables(axesNode);
  ASSERT_EQ(axes.size(), 1u);
  // Three lines with two ends each make six vertices.
  EXPECT_EQ(axes[0]->asGeometry()->getVertexArray()->getNumElements(), 6u);
  // The axes are as long as the size passed in, 0.1.
  EXPECT_NEAR(axes[0]->getBoundingBox().xMax(), 0.1, 1e-6);

  // An object that dies leaves its node where it was; a NaN pose is not shown.
  osg::Matrixd last = geometryNode->getMatrix();
  // The body holds a reference too, so the geometry dies only after it is removed here and the
  // test's pointer is reset.
  body->remove(geometry.get());
  geometry.reset();
  // The next step gives the body a NaN position, which the body and axes nodes must not take over.
  body->setVelocity(Vec3(NaN, 0, 0));
  app->frame();
  EXPECT_EQ(geometryNode->getMatrix(), last);
  // A group's bound is built from its children, so a NaN matrix in any of the nodes would spoil
  // the root's. One check covers them all.
  EXPECT_TRUE(root->getBound().valid());
  EXPECT_FALSE(std::isnan(root->getBound().radius()));
}

TEST_F(Following, AnUpdaterShowsTheDeformedMesh) {
  // The third vertex, at z = 1, is the top one; the other two lie at z = 0.
  auto trimesh = zelkUtil::TrimeshReaderWriter::createTrimesh({Vec3(0, 0, 0), Vec3(1, 0, 0), Vec3(0, 0, 1)}, {0, 1, 2});
  GeometryRef bent = new zelkCollide::Geometry(trimesh.get());
  bent->setName("hose");
  body->add(bent.get(), false);
  ref_ptr<zelk::Frame> start = new zelk::Frame(), end = new zelk::Frame();
  end->setLocalTranslate(0, 0, 1);
  ref_ptr<zelkUtil::TrimeshDeformer> deformer = new zelkUtil::TrimeshDeformer(trimesh.get(), bent.get());
  // The deformer is activated while the end frame is still at (0, 0, 1), level with the top
  // vertex, so moving that frame later reads as a bend.
  deformer->activateDualFrameInterapolation(start.get(), end.get(), Vec3(0, 0, 1));
  auto updater = zelkOSG::createVisualUpdater(deformer.get(), app->getRoot());
  ASSERT_TRUE(updater.valid());
  app->getSimulation()->add(deformer.get(), 50);
  app->getSimulation()->add(updater.get(), 50);
  // The updater's node is the first child because nothing else has been added to the root; the
  // cast relies on that.
  auto* node = static_cast<zelkOSG::VisualNode*>(app->getRoot()->getChild(0));
  EXPECT_EQ(node->getInfo().kind, VisualKind::Updater);
  EXPECT_EQ(node->getInfo().name, "hose");

  end->setLocalTranslate(2, 0, 1);  // the far end moves 2 along X: the top vertex follows
  app->frame();
  auto drawn = drawables(node);
  ASSERT_EQ(drawn.size(), 1u);
  const auto* points = static_cast<const osg::Vec3Array*>(drawn[0]->asGeometry()->getVertexArray());
  // The vertex at the far end takes the full shift, from (0, 0, 1) to (2, 0, 1). The one at the
  // start frame, which did not move, stays at the origin.
  EXPECT_EQ((*points)[2], osg::Vec3(2, 0, 1));
  EXPECT_EQ((*points)[0], osg::Vec3(0, 0, 0));
  // The bend is in the vertices and the motion of the body is in the node's matrix, so the two
  // must not be mixed.
  expectShows(node, bent->getTransform());

  // A second updater for the same deformer draws a second node.
  EXPECT_TRUE(zelkOSG::createVisualUpdater(deformer.get(), app->getRoot()).valid());
  EXPECT_EQ(app->getRoot()->getNumChildren(), 2u);

  // Once the deformer is gone for good, its updater leaves the simulation at
  // the next step, and its node stays where it was last drawn.
  const osg::Vec3 top = (*points)[2];
  // Removing the deformer from the simulation is not enough to end it: the test still holds a
  // reference, so the updater stays for the next frame.
  app->getSimulation()->remove(deformer.get());
  app->frame();
  EXPECT_EQ(app->getSimulation()->getEventListeners().size(), 1u);  // the updater, while its deformer lives
  deformer.reset();
  app->frame();
  EXPECT_EQ(app->getSimulation()->getEventListeners().size(), 0u);
  // The test's own reference keeps the updater object alive, so it can still be asked which
  // simulation it is in.
  EXPECT_EQ(updater->getSimulation(), nullptr);
  EXPECT_EQ((*points)[2], top);
}

TEST(TerrainRenderer, RecordsItsSettingsAndShowsWhileInASimulation) {
  ref_ptr<zelkTerrain::Terrain> terrain = new zelkTerrain::Terrain(4, 2, 0.5, 1);
  terrain->setName("ground");
  // The lowered geometry lets the test see whether the node takes its place from the terrain.
  terrain->getGeometry()->setLocalTransform(zelk::AffineMatrix4x4::translate(0, 0, -1));
  ref_ptr<zelkSDK::Simulation> sim = new zelkSDK::Simulation();
  osg::ref_ptr<osg::Group> root = new osg::Group();
  ref_ptr<zelkOSG::TerrainVoxelRenderer> renderer = new zelkOSG::TerrainVoxelRenderer(terrain.get(), root.get());
  // The settings are given before the renderer joins a simulation and can be read back at once.
  renderer->setRenderHeights(false, zelk::Range<double>(-1.25, 1.25));
  renderer->setRenderSoilParticlesMesh(true);
  EXPECT_FALSE(renderer->getRenderHeights());
  EXPECT_EQ(renderer->getRenderHeightsRange(), zelk::Range<double>(-1.25, 1.25));
  EXPECT_TRUE(renderer->getRenderSoilParticlesMesh());
  EXPECT_EQ(renderer->getTerrain(), terrain.get());

  ASSERT_EQ(root->getNumChildren(), 1u);
  auto* node = renderer->getNode();
  EXPECT_EQ(root->getChild(0), node);
  EXPECT_EQ(node->getInfo().kind, VisualKind::Terrain);
  EXPECT_EQ(node->getInfo().name, "ground");
  // A node mask of 0 hides the node from traversals. The node is in the group from the start but
  // shows only while the renderer is in a simulation.
  EXPECT_EQ(node->getNodeMask(), 0u);
  EXPECT_TRUE(sim->add(renderer.get(), 50));
  EXPECT_NE(node->getNodeMask(), 0u);
  EXPECT_EQ(node->getMatrix().getTrans(), osg::Vec3d(0, 0, -1));  // on the terrain's surface
  auto drawn = drawables(node);
  ASSERT_EQ(drawn.size(), 1u);
  const osg::BoundingBox& box = drawn[0]->getBoundingBox();
  // The grid has 4 by 2 elements of 0.5, so it is drawn 2 wide along X and 1 along Y.
  EXPECT_FLOAT_EQ(box.xMax() - box.xMin(), 2.0f);  // 4 elements of 0.5
  EXPECT_FLOAT_EQ(box.yMax() - box.yMin(), 1.0f);
  EXPECT_FLOAT_EQ(box.zMax() - box.zMin(), 0.0f);  // flat
  EXPECT_TRUE(sim->remove(renderer.get()));
  // Leaving the simulation hides the node again by its mask.
  EXPECT_EQ(node->getNodeMask(), 0u);
}

TEST(TerrainRenderer, AFineGridIsDrawnWithBoundedLines) {
  // 100000 elements of 0.01 make a strip 1000 long and only 3 elements wide. One line for each
  // element edge would take 100001 lines, or 200002 vertices, in the long direction alone.
  ref_ptr<zelkTerrain::Terrain> terrain = new zelkTerrain::Terrain(100000, 3, 0.01, 1);
  osg::ref_ptr<osg::Group> root = new osg::Group();
  ref_ptr<zelkOSG::TerrainVoxelRenderer> renderer = new zelkOSG::TerrainVoxelRenderer(terrain.get(), root.get());
  auto drawn = drawables(renderer->getNode());
  ASSERT_EQ(drawn.size(), 1u);
  unsigned vertices = drawn[0]->asGeometry()->getVertexArray()->getNumElements();
  // With two vertices to a line, this allows 1025 lines one way and 4 the other, the edges of 3
  // elements. The limit comes to 2062 vertices.
  EXPECT_LE(vertices, 4u + 2 * (1025 + 4));
  // Leaving lines out must not shrink the drawing: the grid is centred, so its edge stays at half
  // of 1000.
  EXPECT_NEAR(drawn[0]->getBoundingBox().xMax(), 500.0, 1e-3);
}

}  // namespace
