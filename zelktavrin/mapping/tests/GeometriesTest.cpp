// Contact geometries: the dispatch order by kind, the shapes, the common
// settings, and geometries on shapes of the shape cache; the cache itself.
#include <gmock/gmock.h>

#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <zelkSDK/MaterialManager.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics3D::Bodies::RigidBody;

// Loads small models written as text, maps them, and checks the engine bodies, geometries and
// shapes that come out. Each mapping test calls map first and only then looks objects up by their
// model path, since the lookups need the mapped result. Geometry lists are compared by name, which
// checks both which geometries exist and their order. The later tests hand the mapping a cache of
// ready-made shapes keyed by uuid, and then exercise that cache alone, including how it takes
// shapes out of an engine scene.
std::vector<std::string> namesOf(const zelk::Vector<zelkCollide::GeometryRef>& geometries) {
  std::vector<std::string> names;
  for (const auto& geometry : geometries) names.push_back(geometry->getName().str());
  return names;
}

TEST(GeometryMappingTest, KindsInDispatchOrderWithTheirShapes) {
  MappedLoad load;
  // The members are declared as sphere, hull, mesh, capsule, box, cylinder, an order that differs
  // from the expected one, so plain declaration order cannot pass. Only the box sets a material, a
  // position and the collision flag, and only the cylinder sets the mass flag.
  load.map("const Steel is Physics.Charges.LinearElasticMaterial:\n    unique_name: \"steel\"\n    density: 7800\n"
           "    youngs_modulus: 2e11\n"
           "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        sphere is Physics3D.Charges.Sphere:\n            radius: 0.25\n"
           "        hull is Physics3D.Charges.ConvexMesh:\n"
           "            vertices: [Math.Vec3.from_xyz(0, 0, 0), Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
           "        mesh is Physics3D.Charges.TriMesh:\n"
           "            vertices: [Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
           "            indices: [0, 1, 2]\n"
           "        capsule is Physics3D.Charges.Capsule:\n            radius: 0.1\n            height: 0.5\n"
           "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(2, 4, 6)\n"
           "            material: Steel\n            enable_collisions: false\n"
           "            local_transform.position.z: 1.5\n"
           "        cylinder is Physics3D.Charges.Cylinder:\n            radius: 0.3\n            height: 2\n"
           "            include_in_mass_properties: false\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
  ASSERT_TRUE(body);
  // The order is box, cylinder, capsule, sphere, hull, mesh. The indices into g below rely on it,
  // so a change of the dispatch order moves them all.
  EXPECT_THAT(namesOf(body->getGeometries()),
              ::testing::ElementsAre("Scene.body.box", "Scene.body.cylinder", "Scene.body.capsule", "Scene.body.sphere",
                                     "Scene.body.hull", "Scene.body.mesh"));
  const auto& g = body->getGeometries();
  // The cast gives null for any other shape type, and the ASSERT stops the test before the pointer
  // is used.
  auto* box = dynamic_cast<zelkCollide::Box*>(g[0]->getShape());
  ASSERT_TRUE(box);
  // The model gives full edge lengths and the engine keeps half of them: size (2, 4, 6) becomes
  // (1, 2, 3).
  EXPECT_EQ(box->getHalfExtents(), zelk::Vec3(1, 2, 3));
  // The two flags are independent: the box has no collisions but still counts towards the mass,
  // while the cylinder below is left out of the mass.
  EXPECT_FALSE(g[0]->getEnableCollisions());
  EXPECT_TRUE(g[0]->getEnableMassProperties());
  EXPECT_EQ(g[0]->getLocalTransform().getTranslate(), zelk::Vec3(0, 0, 1.5));
  ASSERT_FALSE(g[0]->hasDefaultMaterial());
  // The name comes from unique_name, "steel", and not from the model's constant, Steel.
  EXPECT_EQ(g[0]->getMaterial()->getName().str(), "steel");
  EXPECT_EQ(g[0]->getMaterial()->getBulkMaterial()->getDensity(), 7800);
  EXPECT_EQ(g[0]->getMaterial()->getBulkMaterial()->getYoungsModulus(), 2e11);
  // Looking the name up in the simulation's material manager must give the same object the
  // geometry uses, not an equal copy.
  EXPECT_EQ(load.simulation->getMaterialManager()->getMaterial(zelk::Name("steel")), g[0]->getMaterial());
  auto* cylinder = dynamic_cast<zelkCollide::Cylinder*>(g[1]->getShape());
  ASSERT_TRUE(cylinder);
  EXPECT_EQ(cylinder->getRadius(), 0.3);
  EXPECT_EQ(cylinder->getHeight(), 2);
  EXPECT_FALSE(g[1]->getEnableMassProperties());
  // The cylinder names no material, so it must keep the default one and not pick up the box's
  // steel.
  EXPECT_TRUE(g[1]->hasDefaultMaterial());
  auto* capsule = dynamic_cast<zelkCollide::Capsule*>(g[2]->getShape());
  ASSERT_TRUE(capsule);
  EXPECT_EQ(capsule->getRadius(), 0.1);
  auto* sphere = dynamic_cast<zelkCollide::Sphere*>(g[3]->getShape());
  ASSERT_TRUE(sphere);
  EXPECT_EQ(sphere->getRadius(), 0.25);
  EXPECT_TRUE(dynamic_cast<zelkCollide::Convex*>(g[4]->getShape()));
  auto* trimesh = dynamic_cast<zelkCollide::Trimesh*>(g[5]->getShape());
  ASSERT_TRUE(trimesh);
  EXPECT_EQ(trimesh->getIndices().size(), 3u);
  // The options are pinned to the exact value, so a change in how trimeshes are created shows up
  // here.
  EXPECT_EQ(trimesh->getOptions(), 64u);
}

TEST(GeometryMappingTest, SharedGeometryIsMappedOnceForItsFirstHolder) {
  MappedLoad load;
  // b.borrowed refers to the object a.box and makes no new box. Both bodies hold it, but it may
  // become only one engine geometry.
  load.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                      "    b is Physics3D.Bodies.RigidBody:\n        borrowed is Physics3D.Charges.Box: a.box\n"
           "        own is Physics3D.Charges.Sphere\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto a = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("a"));
  auto b = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("b"));
  ASSERT_TRUE(a && b);
  // Body a comes first and gets the geometry, under the path where the box was declared. Body b
  // keeps only its own sphere, with no entry for the borrowed box.
  EXPECT_THAT(namesOf(a->getGeometries()), ::testing::ElementsAre("Scene.a.box"));
  EXPECT_THAT(namesOf(b->getGeometries()), ::testing::ElementsAre("Scene.b.own"));
}

// Within a kind, geometries reach the engine in the order the model declares
// them, whatever order the evaluation made them in: the exporter writes the
// engine's order, so this keeps an export, load and map a fixpoint.
TEST(GeometryMappingTest, GeometriesOfOneKindInTheOrderTheyAreDeclared) {
  MappedLoad load;
  // In the inline body a sphere stands between two boxes, to show that kind sorts before
  // declaration. The derived body changes a size of the inherited link and adds a box of its own,
  // to show that neither disturbs the inherited order.
  load.map("Link is Physics3D.Bodies.RigidBody:\n"
           "    link is Physics3D.Charges.Box\n"
           "    arrow is Physics3D.Charges.Box:\n        size.x: 0.01\n"
           "Scene is Physics3D.System:\n"
           "    inline is Physics3D.Bodies.RigidBody:\n"
           "        first is Physics3D.Charges.Box\n"
           "        ball is Physics3D.Charges.Sphere\n"
           "        second is Physics3D.Charges.Box:\n            size.x: 2\n"
           "        third is Physics3D.Charges.Box\n"
           "    derived is Link:\n"
           "        link.size.x: 2\n"
           "        extra is Physics3D.Charges.Box\n"
           "    left is Physics3D.Charges.Sphere\n"
           "    right is Physics3D.Charges.Sphere:\n        radius: 2\n");
  ASSERT_THAT(load.diagnostics(), ::testing::IsEmpty());
  const struct {
    const char* body;
    // Expected order. For inline, the three boxes keep their order and the ball moves behind them,
    // although it was declared second. For derived, the inherited link and arrow come before
    // extra.
    std::vector<std::string> geometries;
  } cases[] = {
      {"inline", {"Scene.inline.first", "Scene.inline.second", "Scene.inline.third", "Scene.inline.ball"}},
      {"derived", {"Scene.derived.link", "Scene.derived.arrow", "Scene.derived.extra"}},
  };
  for (const auto& c : cases) {
    auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>(c.body));
    ASSERT_TRUE(body) << c.body;
    EXPECT_EQ(namesOf(body->getGeometries()), c.geometries) << c.body;
  }
  // Geometries declared directly in the system belong to no body and are found in the assembly,
  // under the same ordering rule.
  EXPECT_THAT(namesOf(load.assembly->getGeometries()), ::testing::ElementsAre("Scene.left", "Scene.right"));
}

// A NaN size is a diagnostic at the shape (the sizes table of the
// diagnostics tests has the texts); other NaN members warn. None reaches the
// engine.
TEST(GeometryMappingTest, NaNMembersDoNotReachTheEngine) {
  MappedLoad load;
  // The square root of -1 is NaN. It is put into two shape sizes and into two members of the
  // body's kinematics.
  load.map("Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody:\n"
           "        ball is Physics3D.Charges.Sphere:\n            radius: Math.Functions.sqrt(-1)\n"
           "        box is Physics3D.Charges.Box:\n            size.x: Math.Functions.sqrt(-1)\n"
           "        kinematics.local_transform.position.x: Math.Functions.sqrt(-1)\n"
           "        kinematics.initial_local_linear_velocity.y: Math.Functions.sqrt(-1)\n");
  // The radius and size.x give one diagnostic each; the position and the velocity add none to this
  // list.
  EXPECT_EQ(load.diagnostics().size(), 2u) << ::testing::PrintToString(load.diagnostics());
  auto body = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("body"));
  ASSERT_TRUE(body);
  // NaN compares unequal to everything, itself included, so this equality would fail if the value
  // had come through.
  EXPECT_EQ(body->getLocalPosition(), zelk::Vec3(0, 0, 0));
  EXPECT_EQ(body->getVelocity(), zelk::Vec3(0, 0, 0));
  ASSERT_EQ(body->getGeometries().size(), 2u);
  // Both geometries still exist on the body, only without a shape. Code that walks a mapped body's
  // geometries must therefore expect a null shape.
  for (const auto& geometry : body->getGeometries()) EXPECT_EQ(geometry->getShape(), nullptr);
}

// A cache with two boxes under known uuids, as the engine-file import fills it.
std::shared_ptr<ZelkCache> cacheOfTwoBoxes(std::string& first, std::string& second) {
  // The uuids are read from the shapes and handed back through the two parameters, so that a test
  // can write them into its model text. The local references end here, and the cache keeps the
  // shapes alive.
  auto cache = std::make_shared<ZelkCache>();
  zelk::ref_ptr<zelkCollide::Shape> a = new zelkCollide::Box(zelk::Vec3(1, 1, 1));
  zelk::ref_ptr<zelkCollide::Shape> b = new zelkCollide::Box(zelk::Vec3(2, 2, 2));
  cache->writeCollisionShape(a);
  cache->writeCollisionShape(b);
  first = a->getUuid().str();
  second = b->getUuid().str();
  return cache;
}

TEST(CachedShapeTest, FirstUseTakesTheCachedShapeLaterUsesClones) {
  std::string first, second;
  auto cache = cacheOfTwoBoxes(first, second);
  // Taken before the mapping so that identity can be compared afterwards. Reading a shape does not
  // count as its first use: body a must still receive this very object.
  auto cachedFirst = *cache->readCollisionShape(first);
  MappedLoad load({}, cache);
  // a.shape and b.shape name the same uuid, so one of them must get a clone. The remaining members
  // try a uuid the cache does not hold, a uuid that is a number, and a geometry outside any body.
  load.map("Scene is Physics3D.System:\n"
           "    a is Physics3D.Bodies.RigidBody:\n        shape is Physics3D.Charges.Box:\n"
           "            .uuid: \"" + first + "\"\n"
           "    b is Physics3D.Bodies.RigidBody:\n        shape is Physics3D.Charges.ContactGeometry:\n"
           "            .uuid: \"" + first + "\"\n"
           "        other is Physics3D.Charges.ContactGeometry:\n            .uuid: \"missing\"\n"
           "        odd is Physics3D.Charges.Sphere:\n            .uuid: 3\n"
           "    floor is Physics3D.Charges.ContactGeometry:\n        .uuid: \"" + second + "\"\n");
  // A uuid that is not in the cache, or is not a string, is not reported as a diagnostic.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  auto a = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("a"));
  auto b = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("b"));
  ASSERT_TRUE(a && b);
  // The box with a uuid gets the cached shape and is skipped by the dispatch.
  ASSERT_EQ(a->getGeometries().size(), 1u);
  // Pointers are compared here: the first use gets the cached object itself.
  EXPECT_EQ(a->getGeometries()[0]->getShape(), cachedFirst.get());
  // The sphere whose uuid is not a string goes through the dispatch.
  ASSERT_EQ(b->getGeometries().size(), 2u);
  // Three members give two geometries. "other" names a uuid the cache lacks and is a plain
  // ContactGeometry with no shape of its own, so nothing is made for it. The cached shape comes
  // before the dispatched sphere.
  EXPECT_EQ(b->getGeometries()[1]->getName().str(), "Scene.b.odd");
  // The second use must not share the object already given to body a. The clone keeps the real
  // type, Box, although the model declares only a ContactGeometry.
  EXPECT_NE(b->getGeometries()[0]->getShape(), cachedFirst.get());
  EXPECT_EQ(b->getGeometries()[0]->getShape()->getTypeName(), std::string("Box"));
  // The system's own geometry, in the system's assembly, on a clone.
  ASSERT_EQ(load.assembly->getGeometries().size(), 1u);
  EXPECT_EQ(load.assembly->getGeometries()[0]->getName().str(), "Scene.floor");
  EXPECT_TRUE(cache->isConsumed(first));
  EXPECT_TRUE(cache->isConsumed(second));
  // A failed lookup must not leave a flag behind.
  EXPECT_FALSE(cache->isConsumed("missing"));
  // The table keeps the first geometry of an object.
  EXPECT_EQ(load.mapper->lookupZelkGeometry(load.at<tavrin::Core::Object>("a.shape")), a->getGeometries()[0]);
}

TEST(CachedShapeTest, WithoutCacheUuidsAreNotLookedAt) {
  MappedLoad load;
  // With no cache given, a uuid changes nothing: the box goes through the ordinary dispatch and
  // gets a newly built shape.
  load.map("Scene is Physics3D.System:\n    a is Physics3D.Bodies.RigidBody:\n        shape is Physics3D.Charges.Box:\n"
           "            .uuid: \"anything\"\n");
  auto a = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("a"));
  ASSERT_TRUE(a);
  ASSERT_EQ(a->getGeometries().size(), 1u);
  EXPECT_TRUE(dynamic_cast<zelkCollide::Box*>(a->getGeometries()[0]->getShape()));
}

TEST(ZelkCacheTest, WriteReadReplaceAndFlags) {
  ZelkCache cache;
  zelk::ref_ptr<zelkCollide::Shape> shape = new zelkCollide::Sphere(1);
  zelk::AffineMatrix4x4 placement;
  placement.setTranslate(zelk::Vec3(1, 2, 3));
  shape->setLocalTransform(placement);
  const std::string uuid = shape->getUuid().str();
  // A uuid that was not written gives an empty result, not an error.
  EXPECT_FALSE(cache.readCollisionShape(uuid));
  // Flags are kept apart from the shapes: a uuid can be flagged before any shape is stored under
  // it, and the flag alone does not make a read succeed.
  cache.flagAsConsumed(uuid);
  EXPECT_TRUE(cache.isConsumed(uuid));
  EXPECT_FALSE(cache.readCollisionShapeAndTransform(uuid));
  cache.writeCollisionShape(shape);
  EXPECT_EQ(cache.readCollisionShape(uuid)->get(), shape.get());
  auto both = cache.readCollisionShapeAndTransform(uuid);
  ASSERT_TRUE(both);
  EXPECT_EQ(both->first.get(), shape.get());
  // The transform handed back is the one set on the shape before it was written.
  EXPECT_EQ(both->second.getTranslate(), zelk::Vec3(1, 2, 3));
  // A second shape with the same uuid replaces the first; the flag stays.
  zelk::ref_ptr<zelkCollide::Shape> twin = new zelkCollide::Sphere(2);
  // The cache files a shape under the uuid the shape carries when it is written, so giving the
  // twin the same uuid makes the two collide.
  twin->setUuid(shape->getUuid());
  cache.writeCollisionShape(twin);
  EXPECT_EQ(cache.readCollisionShape(uuid)->get(), twin.get());
  EXPECT_TRUE(cache.isConsumed(uuid));
}

TEST(ZelkCacheTest, CacheShapesMovesBodyShapesAndGroupChildren) {
  // Declared first and therefore destroyed last, after the scene's references and the cache have
  // let go of their objects.
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Assembly> root = new zelkSDK::Assembly();
  zelk::ref_ptr<zelkSDK::Assembly> sub = new zelkSDK::Assembly();
  // The body sits one level down, in sub, so the cache has to walk nested assemblies to find it.
  root->add(sub.get());
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody();
  zelk::ref_ptr<zelkCollide::Group> group = new zelkCollide::Group();
  zelk::ref_ptr<zelkCollide::Shape> left = new zelkCollide::Box(zelk::Vec3(1, 1, 1));
  zelk::ref_ptr<zelkCollide::Shape> right = new zelkCollide::Sphere(1);
  group->addChild(left.get());
  group->addChild(right.get());
  // The body's only geometry holds a group, not a single shape, so its two children have to be
  // reached through the group.
  zelk::ref_ptr<zelkCollide::Geometry> grouped = new zelkCollide::Geometry(group.get());
  body->add(grouped.get());
  sub->add(body.get());
  zelk::ref_ptr<zelkCollide::Shape> loose = new zelkCollide::Sphere(3);
  zelk::ref_ptr<zelkCollide::Geometry> outside = new zelkCollide::Geometry(loose.get());
  // This geometry hangs directly on the root with no body around it, as the counterpart to the
  // grouped one.
  root->add(outside.get());

  ZelkCache cache;
  cache.cacheShapes(root);
  EXPECT_EQ(cache.readCollisionShape(left->getUuid().str())->get(), left.get());
  EXPECT_EQ(cache.readCollisionShape(right->getUuid().str())->get(), right.get());
  // The group itself is not stored; its children are, each under its own uuid.
  EXPECT_FALSE(cache.readCollisionShape(group->getUuid().str()));
  // Only shapes that belong to a body are taken, so the loose sphere is not in the cache.
  EXPECT_FALSE(cache.readCollisionShape(loose->getUuid().str()));
  // Caching changes the scene passed in: the children are taken out of their group. A caller that
  // still needs the grouped shapes in place must not rely on that scene afterwards.
  EXPECT_TRUE(group->getChildren().empty());
  // The geometry outside any body keeps its shape untouched.
  EXPECT_EQ(outside->getShape(), loose.get());
}

}  // namespace
}  // namespace zelktavrin::test
