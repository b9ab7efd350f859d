// The visual mapper over loaded models: the engine geometry and viewer node
// each visual kind becomes, the shape cache path, diagnostic positions,
// bodies and terrains, and what is shown weighing nothing.

#include <array>
#include <cmath>
#include <numbers>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Visuals/Geometries/Box.h>
#include <tavrin/Visuals/Geometries/ConvexMesh.h>
#include <tavrin/Visuals/Geometries/ExternalTriMeshGeometry.h>
#include <tavrin/Visuals/Geometries/Geometry.h>
#include <zelkCollide/RenderData.h>
#include <zelkOSG/TerrainVoxelRenderer.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "LogCapture.h"
#include "ViewerTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::IsEmpty;

zelk::RigidBody* engineBody(MappedLoad& load, const std::string& path) {
  auto body = load.at<tavrin::Physics3D::Bodies::RigidBody>(path);
  return body ? load.mapper->lookupZelkRigidBody(body).get() : nullptr;
}

// Each visual kind, with its members, on one body: the engine geometry it
// becomes (name, shape, extents, placement, collisions off) and its node.
TEST(VisualMapperTest, VisualKinds) {
  MappedLoad load = viewerLoad();
  const fs::path obj = load.scratch.write("tetra.obj", kTetrahedronObj);
  load.map(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        box is Visuals.Geometries.Box:
            size: Math.Vec3.from_xyz(2, 4, 6)
            local_transform.position: Math.Vec3.from_xyz(1, 2, 3)
        ball is Visuals.Geometries.Sphere:
            radius: 0.25
        can is Visuals.Geometries.Cylinder:
            radius: 0.1
            height: 2
        hull is Visuals.Geometries.ConvexMesh:
            vertices: [Math.Vec3.from_xyz(0, 0, 0), Math.Vec3.from_xyz(1, 0, 0), Math.Vec3.from_xyz(0, 1, 0), Math.Vec3.from_xyz(0, 0, 1)]
        mesh is Visuals.Geometries.ExternalTriMeshGeometry:
            path: ")" + obj.string() + R"("
            scale: Math.Vec3.from_xyz(0.001, 0.001, 0.001)
        plain is Visuals.Geometries.Geometry
        tri is Visuals.Geometries.TriMeshGeometry
        nan_box is Visuals.Geometries.Box:
            size: Math.Vec3.from_xyz(1, Math.INF - Math.INF, 1)
        inf_ball is Visuals.Geometries.Sphere:
            radius: Math.INF
        nan_can is Visuals.Geometries.Cylinder:
            height: Math.INF - Math.INF
        nan_hull is Visuals.Geometries.ConvexMesh:
            vertices: [Math.Vec3.from_xyz(0, 0, 0), Math.Vec3.from_xyz(Math.INF, 0, 0), Math.Vec3.from_xyz(0, 1, 0), Math.Vec3.from_xyz(0, 0, 1)]
        nan_scale is Visuals.Geometries.ExternalTriMeshGeometry:
            path: ")" + obj.string() + R"("
            scale: Math.Vec3.from_xyz(1, Math.INF, 1)
        nan_placed is Visuals.Geometries.Sphere:
            local_transform.position: Math.Vec3.from_xyz(Math.INF - Math.INF, 0, 0)
)");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  VisualRun run(load, false);
  EXPECT_TRUE(run.ok);
  EXPECT_THAT(run.diagnostics(), IsEmpty());
  zelk::RigidBody* body = engineBody(load, "body");
  ASSERT_NE(body, nullptr);

  struct Row {
    const char* member;
    std::optional<std::string> shape;
    std::vector<double> extents;
  };
  const std::vector<Row> rows = {
      {"box", "Box", {1, 2, 3}},
      {"ball", "Sphere", {0.25}},
      {"can", "Cylinder", {0.1, 2}},
      {"hull", "Convex", {}},
      {"mesh", "Sphere", {0}},
      {"plain", std::nullopt, {}},
      {"tri", std::nullopt, {}},
      {"nan_box", std::nullopt, {}},
      {"inf_ball", std::nullopt, {}},
      {"nan_can", std::nullopt, {}},
      {"nan_hull", std::nullopt, {}},
      {"nan_scale", std::nullopt, {}},
      {"nan_placed", "Sphere", {0.5}},
  };
  std::vector<std::string> expectedNodes;
  for (const Row& row : rows) {
    const std::string name = "Scene.body." + std::string(row.member);
    SCOPED_TRACE(name);
    expectedNodes.push_back("geometry " + name);
    zelkCollide::Geometry* geometry = body->getGeometry(zelk::Name(name));
    ASSERT_NE(geometry, nullptr);
    EXPECT_FALSE(geometry->getEnableCollisions());
    EXPECT_FALSE(geometry->isSensor());
    const zelkOSG::VisualInfo* info = run.node(name);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->shape, row.shape);
    for (std::size_t i = 0; i < row.extents.size() && i < info->extents.size(); ++i)
      EXPECT_DOUBLE_EQ(info->extents[i], row.extents[i]);
    EXPECT_EQ(info->extents.size(), row.extents.size());
    EXPECT_FALSE(info->collisions);
  }
  EXPECT_THAT(run.nodes(), ElementsAreArray(expectedNodes));

  // Placement: the box at its local transform, the non-finite one at the identity.
  const zelk::Vec3 at = body->getGeometry(zelk::Name("Scene.body.box"))->getLocalTransform().getTranslate();
  EXPECT_EQ(at, zelk::Vec3(1, 2, 3));
  EXPECT_EQ(body->getGeometry(zelk::Name("Scene.body.nan_placed"))->getLocalTransform(), zelk::AffineMatrix4x4());

  // The hull from its vertices in order; the mesh scaled by 0.001 on a sphere of radius 0.
  auto* hull = dynamic_cast<zelkCollide::Convex*>(body->getGeometry(zelk::Name("Scene.body.hull"))->getShape());
  ASSERT_NE(hull, nullptr);
  EXPECT_NEAR(hull->getVolume(), 1.0 / 6.0, 1e-12);
  const zelkCollide::Shape* carrier = body->getGeometry(zelk::Name("Scene.body.mesh"))->getShape();
  ASSERT_NE(carrier->getRenderData(), nullptr);
  EXPECT_EQ(carrier->getRenderData()->indices.size(), 12u);
  EXPECT_EQ(carrier->getRenderData()->vertices[1], zelk::Vec3(0.001, 0, 0));
}

// Empty members: no local transform is the identity, no scale is (1, 1, 1),
// no box size is no shape.
TEST(VisualMapperTest, EmptyMembers) {
  MappedLoad load = viewerLoad();
  const fs::path obj = load.scratch.write("tetra.obj", kTetrahedronObj);
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        contact is Physics3D.Charges.Box\n");
  // Made in code, as a caller may: every member empty.
  auto box = std::make_shared<tavrin::Visuals::Geometries::Box>();
  box->setName("box");
  auto mesh = std::make_shared<tavrin::Visuals::Geometries::ExternalTriMeshGeometry>();
  mesh->setName("mesh");
  mesh->setDynamic("path", tavrin::Core::Any(obj.string()));
  auto hull = std::make_shared<tavrin::Visuals::Geometries::ConvexMesh>();
  hull->setName("hull");
  tavrin::Core::Any::Array vertices;
  for (auto [x, y, z] : {std::array{0.0, 0.0, 0.0}, {1.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, {0.0, 0.0, 1.0}}) {
    vertices.push_back(tavrin::Core::Any(tavrin::Math::Vec3::from_xyz(x, y, z)));
  }
  hull->setDynamic("vertices", tavrin::Core::Any(std::move(vertices)));
  auto holder = load.at<tavrin::Core::Object>("body");
  for (const auto& visual : std::vector<std::shared_ptr<tavrin::Core::Object>>{box, mesh, hull})
    holder->setDynamic(visual->getName(), tavrin::Core::Any(visual));
  VisualRun run(load, false);
  zelk::RigidBody* body = engineBody(load, "body");
  EXPECT_EQ(run.node("box")->shape, std::nullopt);
  EXPECT_EQ(body->getGeometry(zelk::Name("box"))->getLocalTransform(), zelk::AffineMatrix4x4());
  const zelkCollide::Shape* carrier = body->getGeometry(zelk::Name("mesh"))->getShape();
  ASSERT_NE(carrier, nullptr);
  EXPECT_EQ(carrier->getRenderData()->vertices[1], zelk::Vec3(1, 0, 0));
  auto* convex = dynamic_cast<const zelkCollide::Convex*>(body->getGeometry(zelk::Name("hull"))->getShape());
  ASSERT_NE(convex, nullptr);
  EXPECT_NEAR(convex->getVolume(), 1.0 / 6.0, 1e-12);
}

// Mesh paths that cannot be read: a diagnostic at the visual's own line and
// column in the document that declares it, and a node without shape.
TEST(VisualMapperTest, DiagnosticPositions) {
  ScratchDir parts;
  parts.write("Parts/config.tavrin",
              "config is BundleConfig:\n    name: \"Parts\"\n    version: \"1.0\"\n"
              "    dependencies: [\"Math\", \"Physics\", \"Physics3D\", \"Visuals\"]\n");
  parts.write("Parts/Arm.tavrin",
              "Arm is Physics3D.Bodies.RigidBody:\n    contact is Physics3D.Charges.Box\n"
              "    skin is Visuals.Geometries.ExternalTriMeshGeometry:\n        path: \"arm.obj\"\n");
  MappedLoad load = viewerLoad(nullptr, {(parts.path() / "Parts").string()});
  load.map(R"(Holder is Physics3D.Bodies.RigidBody:
    contact is Physics3D.Charges.Box
    typed_mesh is Visuals.Geometries.ExternalTriMeshGeometry:
        path: "meshes/part.obj"
Sub is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        deep is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "/nonexistent/deep.obj"
Scene is Physics3D.System:
    holder is Holder
    inline is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        own is Visuals.Geometries.ExternalTriMeshGeometry:
            path: "/nonexistent/own.obj"
    sub is Sub
    arm is Parts.Arm
)");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  VisualRun run(load, false);
  const std::string arm = (parts.path() / "Parts/Arm.tavrin").string();
  // In walk order: the sub-system first, then the bodies in field order,
  // where initialisation put the reference body (the arm) first.
  const std::string missing = ": it cannot be opened (No such file or directory)";
  EXPECT_THAT(run.diagnostics(),
              ElementsAre("DIR/Model.tavrin:8:9 Invalid .obj file \"/nonexistent/deep.obj\" of Scene.sub.body.deep" +
                              missing,
                          arm + ":3:5 Path arm.obj is not absolute",
                          "DIR/Model.tavrin:3:5 Path meshes/part.obj is not absolute",
                          "DIR/Model.tavrin:14:9 Invalid .obj file \"/nonexistent/own.obj\" of Scene.inline.own" +
                              missing));
  for (const char* name : {"Scene.sub.body.deep", "Scene.holder.typed_mesh", "Scene.inline.own", "Scene.arm.skin"}) {
    const zelkOSG::VisualInfo* info = run.node(name);
    ASSERT_NE(info, nullptr) << name;
    EXPECT_EQ(info->shape, std::nullopt) << name;
  }
}

// An object that no assignment declares still gets its diagnostic, at the
// helper's fallback position.
TEST(VisualMapperTest, DiagnosticOfAnUndeclaredVisual) {
  MappedLoad load = viewerLoad();
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        contact is Physics3D.Charges.Box\n");
  auto visual = std::make_shared<tavrin::Visuals::Geometries::ExternalTriMeshGeometry>();
  visual->setDynamic("path", tavrin::Core::Any(std::string("relative.obj")));
  load.at<tavrin::Core::Object>("body")->setDynamic("loose", tavrin::Core::Any(visual));
  VisualRun run(load, false);
  ASSERT_EQ(run.diagnostics().size(), 1u);
  EXPECT_THAT(run.diagnostics()[0], ::testing::EndsWith("Path relative.obj is not absolute"));
}

// Texture materials: applied to render data (the mesh), a warning line for a
// shape without render data (a box), nothing for a relative path.
TEST(VisualMapperTest, TextureMaterials) {
  MappedLoad load = viewerLoad();
  const fs::path obj = load.scratch.write("tetra.obj", kTetrahedronObj);
  const std::string png = (load.scratch.path() / "skin.png").string();
  load.map(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        mesh is Visuals.Geometries.ExternalTriMeshGeometry:
            path: ")" + obj.string() + R"("
            material is Visuals.Materials.TextureMaterial:
                path: ")" + png + R"("
        box is Visuals.Geometries.Box:
            material is Visuals.Materials.TextureMaterial:
                path: ")" + png + R"("
        relative is Visuals.Geometries.ExternalTriMeshGeometry:
            path: ")" + obj.string() + R"("
            material is Visuals.Materials.TextureMaterial:
                path: "skin.png"
)");
  VisualRun run(load, false);
  zelk::RigidBody* body = engineBody(load, "body");
  const zelkCollide::RenderMaterial* material =
      body->getGeometry(zelk::Name("Scene.body.mesh"))->getShape()->getRenderData()->getRenderMaterial();
  ASSERT_NE(material, nullptr);
  EXPECT_EQ(material->getTexturePath(), png);
  EXPECT_EQ(material->getTextureMode(), 0);
  EXPECT_EQ(material->getDiffuseColor(), zelk::Vec4f(1, 1, 1, 1));
  EXPECT_EQ(body->getGeometry(zelk::Name("Scene.body.box"))->getShape()->getRenderData(), nullptr);
  EXPECT_EQ(body->getGeometry(zelk::Name("Scene.body.relative"))->getShape()->getRenderData()->getRenderMaterial(),
            nullptr);
}

// The shape cache: the first "uuid" annotation naming a cached shape with
// render data gives the visual a copy at the cached transform, and nothing
// else; other annotations are skipped.
TEST(VisualMapperTest, CachedShapes) {
  auto cache = std::make_shared<ZelkCache>();
  auto cachedShape = [&](bool withRenderData) {
    zelk::ref_ptr<zelkCollide::Shape> shape =
        new zelkCollide::Trimesh({zelk::Vec3(0, 0, 0), zelk::Vec3(1, 0, 0), zelk::Vec3(0, 1, 0)}, {0, 1, 2});
    shape->setLocalTransform(zelk::AffineMatrix4x4::translate(0, 0, 5));
    if (withRenderData) {
      zelk::ref_ptr<zelkCollide::RenderData> data = new zelkCollide::RenderData();
      data->vertices = {zelk::Vec3(0, 0, 0), zelk::Vec3(1, 0, 0), zelk::Vec3(0, 1, 0)};
      data->indices = {0, 1, 2};
      shape->setRenderData(data.get());
    }
    cache->writeCollisionShape(shape);
    return shape->getUuid().str();
  };
  const std::string drawn = cachedShape(true);
  const std::string bare = cachedShape(false);
  MappedLoad load = viewerLoad(cache);
  const std::string png = (load.scratch.path() / "skin.png").string();
  load.map(R"(Scene is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box:
            .uuid: "absent"
        cached is Visuals.Geometries.Box:
            .uuid: ")" + drawn + R"("
            material is Visuals.Materials.TextureMaterial:
                path: ")" + png + R"("
        second is Visuals.Geometries.Sphere
        not_string is Visuals.Geometries.Sphere:
            .uuid: 12
        no_render_data is Visuals.Geometries.Sphere:
            .uuid: ")" + bare + R"("
)");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  // Two "uuid" annotations on one visual, the first naming no cached shape.
  auto second = load.at<tavrin::Core::Object>("body.second");
  second->appendToAnnotations(load.at<tavrin::Core::Object>("body.contact")->findAnnotations("uuid").at(0));
  second->appendToAnnotations(load.at<tavrin::Core::Object>("body.cached")->findAnnotations("uuid").at(0));
  VisualRun run(load, false);
  zelk::RigidBody* body = engineBody(load, "body");
  for (const char* name : {"Scene.body.cached", "Scene.body.second"}) {
    SCOPED_TRACE(name);
    zelkCollide::Geometry* geometry = body->getGeometry(zelk::Name(name));
    ASSERT_NE(geometry, nullptr);
    ASSERT_EQ(geometry->getShapes().size(), 1u);
    EXPECT_STREQ(geometry->getShape()->getTypeName(), "Trimesh");
    EXPECT_EQ(geometry->getShape()->getLocalTransform().getTranslate(), zelk::Vec3(0, 0, 5));
    ASSERT_NE(geometry->getShape()->getRenderData(), nullptr);
    EXPECT_EQ(geometry->getShape()->getRenderData()->getRenderMaterial(), nullptr);
    EXPECT_FALSE(geometry->getEnableCollisions());
  }
  EXPECT_TRUE(cache->isConsumed(drawn));
  EXPECT_FALSE(cache->isConsumed(bare));
  EXPECT_EQ(run.node("Scene.body.not_string")->shape, "Sphere");
  EXPECT_EQ(run.node("Scene.body.no_render_data")->shape, "Sphere");
  // One node each.
  EXPECT_THAT(run.nodes(), ::testing::UnorderedElementsAre("geometry Scene.body.cached", "geometry Scene.body.second",
                                       "geometry Scene.body.not_string", "geometry Scene.body.no_render_data"));
}

// Bodies: one reached through two systems is mapped once; one that was not
// mapped is skipped; the marker only with the flag, as a non-colliding sensor.
TEST(VisualMapperTest, BodiesAndMarkers) {
  const std::string model = R"(Shared is Physics3D.System:
    body is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
        box is Visuals.Geometries.Box
Scene is Physics3D.System:
    left is Shared
    right is Physics3D.System:
        again is Physics3D.Bodies.RigidBody: left.body
    bare is Physics3D.Bodies.RigidBody:
        contact is Physics3D.Charges.Box
)";
  for (bool flag : {false, true}) {
    SCOPED_TRACE(flag);
    MappedLoad load = viewerLoad();
    load.map(model);
    VisualRun run(load, flag);
    EXPECT_TRUE(run.ok);
    std::vector<std::string> expected = {"geometry Scene.left.body.box"};
    if (flag) expected.insert(expected.begin(), "geometry ");  // the marker of `bare`, drawn as it is met
    EXPECT_THAT(run.nodes(), ::testing::UnorderedElementsAreArray(expected));
    zelk::RigidBody* bare = engineBody(load, "bare");
    ASSERT_EQ(bare->getGeometries().size(), flag ? 2u : 1u);
    if (flag) {
      const zelkCollide::Geometry* marker = bare->getGeometries().back().get();
      EXPECT_FALSE(marker->getEnableCollisions());
      EXPECT_TRUE(marker->isSensor());
      EXPECT_DOUBLE_EQ(static_cast<const zelkCollide::Sphere*>(marker->getShape())->getRadius(), 0.001);
    }
  }

  // An unmapped body: a scene that is only that body maps nothing.
  MappedLoad load = viewerLoad();
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        contact is Physics3D.Charges.Box\n        box is Visuals.Geometries.Box\n");
  auto stray = std::make_shared<tavrin::Physics3D::Bodies::RigidBody>();
  osg::ref_ptr<osg::Group> root = new osg::Group();
  TavrinToOsgMapper mapper(load.mapper, root.get(), std::make_shared<tavrin::ErrorReporter>(), true);
  EXPECT_FALSE(mapper.mapBody(stray));
  EXPECT_FALSE(mapper.mapBody(stray));  // not recorded: tried again
  EXPECT_FALSE(mapper.mapObject(std::make_shared<tavrin::Core::Object>()));
}

// What the viewer adds weighs nothing: each body keeps the mass, tensor and
// centre of mass the model gives or its contact geometries make, through a
// plain run and a second run with the debug view (the range's spiral pieces
// on the crate, the marker on the bare body), and a save of the scene shown
// is the save of the scene not shown.
TEST(VisualMapperTest, WhatIsShownWeighsNothingAndIsNotSaved) {
  MappedLoad load = viewerLoad();
  load.map(R"(const Wood is Physics.Charges.LinearElasticMaterial:
    density: 600
Scene is Physics3D.System:
    crate is Physics3D.Bodies.RigidBody:
        inertia.mass: 0
        shell is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(1, 1, 1)
            material: Wood
        look is Visuals.Geometries.Box:
            size: Math.Vec3.from_xyz(3, 3, 3)
        lamp is Visuals.Geometries.Sphere:
            radius: 1
        hub is Physics3D.Charges.MateConnector
    post is Physics3D.Bodies.RigidBody:
        inertia.mass: 5
        kinematics.local_transform.position: Math.Vec3.from_xyz(3, 0, 0)
        core is Physics3D.Charges.Cylinder:
            radius: 0.1
            height: 0.4
        pole is Visuals.Geometries.Cylinder:
            radius: 1
            height: 3
        c is Physics3D.Charges.MateConnector
    block is Physics3D.Bodies.RigidBody:
        inertia.mass: 2
        inertia.tensor.e00: 1
        inertia.tensor.e11: 2
        inertia.tensor.e22: 3
        kinematics.local_transform.position: Math.Vec3.from_xyz(6, 0, 0)
        body is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.2, 0.2, 0.2)
        above is Visuals.Geometries.Box:
            local_transform.position: Math.Vec3.from_xyz(0, 0, 0.5)
    ghost is Physics3D.Bodies.RigidBody:
        inertia.mass: 3
        inertia.tensor.e00: 1
        inertia.tensor.e11: 1
        inertia.tensor.e22: 1
        kinematics.local_transform.position: Math.Vec3.from_xyz(9, 0, 0)
        up is Visuals.Geometries.Sphere:
            local_transform.position: Math.Vec3.from_xyz(0, 0, 1)
    bare is Physics3D.Bodies.RigidBody:
        kinematics.local_transform.position: Math.Vec3.from_xyz(12, 0, 0)
        box is Physics3D.Charges.Box:
            size: Math.Vec3.from_xyz(0.5, 0.5, 0.5)
    turn is Physics3D.Interactions.Hinge:
        charges: [crate.hub, post.c]
        enable_snap: false
    swing is Physics3D.Interactions.RotationalRange:
        charges: [crate.hub, post.c]
        start: -7
        end: 7
)");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  load.simulation->add(load.assembly.get());
  struct Mass {
    double mass;
    std::array<double, 3> diagonal;  // of the tensor, whose other entries stay 0
    std::array<double, 3> centre;
  };
  auto massOf = [&](const std::string& path) {
    const zelk::RigidBody* body = engineBody(load, path);
    const zelk::MassProperties* properties = body->getMassProperties();
    const zelk::Vec3 centre = body->getCmFrame()->getLocalTranslate();
    Mass m{properties->getMass(), {}, {centre.x(), centre.y(), centre.z()}};
    for (int i = 0; i < 3; ++i) {
      m.diagonal[i] = properties->getInertiaTensor()(i, i);
      for (int j = 0; j < 3; ++j)
        if (i != j) {
          EXPECT_EQ(properties->getInertiaTensor()(i, j), 0.0) << path;
        }
    }
    return m;
  };
  // By hand: the crate's 1 m box of density 600; the post's given 5 kg over
  // its cylinder of radius 0.1 and height 0.4 along Y; the tensors given.
  const double post = 5 * (3 * 0.01 + 0.16) / 12;
  const std::vector<std::pair<std::string, Mass>> expected = {
      {"crate", {600, {100, 100, 100}, {0, 0, 0}}},
      {"post", {5, {post, 5 * 0.01 / 2, post}, {0, 0, 0}}},
      {"block", {2, {1, 2, 3}, {0, 0, 0}}},
      {"ghost", {3, {1, 1, 1}, {0, 0, 0}}},
      {"bare", massOf("bare")},
  };
  tavrin::testing::LogCapture log;  // the save's warnings
  ZelkToTavrinMapper exporter(load.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 17);
  const std::string unshown = exporter.assemblyToTavrin(load.assembly);
  const std::size_t crateGeometries = engineBody(load, "crate")->getGeometries().size();
  for (bool debugFrames : {false, true}) {
    SCOPED_TRACE(debugFrames ? "then with the debug view" : "shown");
    VisualRun run(load, debugFrames);
    ASSERT_TRUE(run.ok);
    for (const auto& [path, want] : expected) {
      SCOPED_TRACE(path);
      const Mass got = massOf(path);
      EXPECT_NEAR(got.mass, want.mass, 1e-9 * want.mass);
      for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(got.diagonal[i], want.diagonal[i], 1e-9 * want.diagonal[i]) << i;
        EXPECT_EQ(got.centre[i], want.centre[i]) << i;
      }
    }
    EXPECT_EQ(exporter.assemblyToTavrin(load.assembly), unshown);
  }
  // Two visuals a run, and the range's five pieces with the debug view.
  EXPECT_EQ(engineBody(load, "crate")->getGeometries().size(), crateGeometries + 2 + 2 + 5);
  EXPECT_EQ(engineBody(load, "bare")->getGeometries().size(), 2u);
}

// Terrains: a mapped terrain gets a renderer; one the mapping did not map is
// logged and gets none, while the system still maps through the other.
TEST(VisualMapperTest, UnmappedTerrain) {
  MappedLoad load = viewerLoad();
  load.map("Scene is Physics3D.System:\n    ground is Terrain.Terrain:\n        num_elements_x: 2\n"
           "        num_elements_y: 2\n");
  auto stray = std::make_shared<tavrin::Terrain::Terrain>();
  stray->setName("stray");
  load.root->setDynamic("stray", tavrin::Core::Any(stray));
  tavrin::testing::LogCapture log;
  VisualRun run(load, false);
  EXPECT_TRUE(run.ok);
  EXPECT_THAT(run.nodes(), ElementsAre("terrain Scene.ground"));
  EXPECT_THAT(log.lines(), ::testing::Contains("error zelkTerrain not found for TavRIN terrain named stray"));
}

// The same scene gives the same graph, node for node, on every mapping.
TEST(VisualMapperTest, SameSceneSameGraph) {
  std::string model = "Scene is Physics3D.System:\n";
  for (int b = 0; b < 8; ++b) {
    model += "    body" + std::to_string(b) + " is Physics3D.Bodies.RigidBody:\n";
    model += "        contact is Physics3D.Charges.Box\n";
    for (int v = 0; v < 6; ++v) model += "        v" + std::to_string(v) + " is Visuals.Geometries.Sphere\n";
  }
  std::vector<std::string> first;
  for (int run = 0; run < 3; ++run) {
    MappedLoad load = viewerLoad();
    load.map(model);
    VisualRun visuals(load, false);
    if (run == 0) first = visuals.nodes();
    else EXPECT_EQ(visuals.nodes(), first);
  }
  ASSERT_EQ(first.size(), 48u);
  EXPECT_EQ(first.front(), "geometry Scene.body0.v0");
  EXPECT_EQ(first.back(), "geometry Scene.body7.v5");
}

}  // namespace
}  // namespace zelktavrin::test
