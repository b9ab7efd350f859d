// The entry and passes 1 to 3 over system trees: the assembly tree, the order
// in which sub-systems are mapped, systems reached twice, and roots of every
// kind.
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include <tavrin/Parser.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/Interactions/Hinge.h>
#include <tavrin/Physics3D/Interactions/Mate.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Simulation/CollisionGroup.h>
#include <zelkIO/ZelkIO.h>
#include <zelktavrin/MemberIndex.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics3D::Bodies::RigidBody;

// Names come out in the order the engine holds the assemblies, so a match with ElementsAre below
// settles order and count at once: an extra, missing or swapped assembly fails.
std::vector<std::string> namesOf(const zelk::Vector<zelk::ref_ptr<zelkSDK::Assembly>>& assemblies) {
  std::vector<std::string> names;
  for (const auto& assembly : assemblies) names.push_back(assembly->getName().str());
  return names;
}

// The model has two traps for the walk: a1 lies two levels down, and shared is a second name in
// Scene for the body a.mid. The first must not surface among the root's assemblies, and the second
// must not give the root a body of its own.
TEST(SceneWalkTest, AssemblyTreeMirrorsTheSystemTree) {
  MappedLoad load;
  auto root = load.map("Scene is Physics3D.System:\n"
                       "    a is Physics3D.System:\n        local_transform.position.x: 1\n"
                       "        a1 is Physics3D.System:\n            inner is Physics3D.Bodies.RigidBody:\n"
                       "                box is Physics3D.Charges.Box\n"
                       "        mid is Physics3D.Bodies.RigidBody:\n            box is Physics3D.Charges.Box\n"
                       "    b is Physics3D.System\n"
                       "    top is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "    shared is Physics3D.Bodies.RigidBody: a.mid\n");
  // ASSERT leaves the test here, so after a load with diagnostics the messages are printed and
  // root is not read.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_EQ(root->getName().str(), "Scene");
  // Sub-systems stand in declared order, and the assembly TavrinPowerLine, which no member of the
  // model names, comes after them. Scene.a.a1 is absent because the list holds direct children
  // only.
  EXPECT_THAT(namesOf(root->getAssemblies()), ::testing::ElementsAre("Scene.a", "Scene.b", "TavrinPowerLine"));
  auto* a = root->getAssemblies()[0].get();
  // Only x is given in the model, so y and z are expected to stay at 0.
  EXPECT_EQ(a->getFrame()->getLocalTranslate(), zelk::Vec3(1, 0, 0));
  EXPECT_THAT(namesOf(a->getAssemblies()), ::testing::ElementsAre("Scene.a.a1"));
  // Each body in its own system's assembly only, mapped once.
  ASSERT_EQ(root->getRigidBodies().size(), 1u);
  // Scene has two body members, top and shared, but only top is counted here. The body behind
  // shared is found below in a's assembly, under the name Scene.a.mid from the place where it is
  // declared.
  EXPECT_EQ(root->getRigidBodies()[0]->getName().str(), "Scene.top");
  ASSERT_EQ(a->getRigidBodies().size(), 1u);
  EXPECT_EQ(a->getRigidBodies()[0]->getName().str(), "Scene.a.mid");
  // The size is asserted before element 0 is read below; an empty list would otherwise be indexed
  // out of range.
  ASSERT_EQ(a->getAssemblies()[0]->getRigidBodies().size(), 1u);
  // The inner body stands in the world through both system frames.
  EXPECT_EQ(a->getAssemblies()[0]->getRigidBodies()[0]->getPosition(), zelk::Vec3(1, 0, 0));
  // A system without members still gets its assembly, with no bodies in it.
  EXPECT_TRUE(root->getAssemblies()[1]->getRigidBodies().empty());
}

// The engine materials reach the simulation in the order the geometries
// that use them are mapped.
TEST(SceneWalkTest, SubSystemContentIsMappedBeforeItsParents) {
  // Both the constants and the bodies are declared from the outside in: Top, Mid, Inner, and top
  // ahead of a. The expected order is the exact reverse, so a mapper that followed the
  // declarations could not pass.
  MappedLoad load;
  load.map("const Top is Physics.Charges.Material:\n    unique_name: \"top\"\n"
           "const Mid is Physics.Charges.Material:\n    unique_name: \"mid\"\n"
           "const Inner is Physics.Charges.Material:\n    unique_name: \"inner\"\n"
           "Scene is Physics3D.System:\n    top is Physics3D.Bodies.RigidBody:\n"
           "        box is Physics3D.Charges.Box:\n            material: Top\n"
           "    a is Physics3D.System:\n        mid is Physics3D.Bodies.RigidBody:\n"
           "            box is Physics3D.Charges.Box:\n                material: Mid\n"
           "        a1 is Physics3D.System:\n            inner is Physics3D.Bodies.RigidBody:\n"
           "                box is Physics3D.Charges.Box:\n                    material: Inner\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  std::vector<std::string> order;
  for (const auto& material : load.simulation->getMaterialManager()->getMaterialVector())
    order.push_back(material->getName().str());
  // The deepest system, a1, gives "inner", then its parent a gives "mid", and Scene's own body
  // gives "top" last. ElementsAre also rules out any further material in the manager.
  EXPECT_THAT(order, ::testing::ElementsAre("inner", "mid", "top"));
}

// A member that hands a system to its own sub-system closes the tree into a
// loop; a system listed by two parents belongs to the first.
TEST(SceneWalkTest, SystemReachedTwiceIsWalkedOnce) {
  // Without a record of the systems already walked, the loop through up would never end, and again
  // would give a second assembly for a.
  MappedLoad load;
  auto root = load.map("Scene is Physics3D.System:\n"
                       "    a is Physics3D.System:\n        body is Physics3D.Bodies.RigidBody:\n"
                       "            box is Physics3D.Charges.Box\n"
                       "            kinematics.initial_local_linear_velocity.x: 1\n"
                       "        up is Physics3D.System: this\n"
                       "    b is Physics3D.System:\n        again is Physics3D.System: a\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_THAT(namesOf(root->getAssemblies()), ::testing::ElementsAre("Scene.a", "Scene.b", "TavrinPowerLine"));
  // The member up adds no child to a, since the system it refers to has been reached already.
  EXPECT_TRUE(root->getAssemblies()[0]->getAssemblies().empty());
  // b keeps its own assembly but gets none for again: a was declared first in Scene and stays
  // there.
  EXPECT_TRUE(root->getAssemblies()[1]->getAssemblies().empty());
  // One body shows that a's content was not mapped again by way of up or again.
  ASSERT_EQ(root->getAssemblies()[0]->getRigidBodies().size(), 1u);
  EXPECT_EQ(root->getAssemblies()[0]->getRigidBodies()[0]->getVelocity(), zelk::Vec3(1, 0, 0));
}

TEST(SceneWalkTest, EmptySystemIsANamedAssemblyAtItsPose) {
  MappedLoad load;
  auto root = load.map("Scene is Physics3D.System:\n    local_transform.position.z: 2\n");
  EXPECT_EQ(root->getName().str(), "Scene");
  EXPECT_EQ(root->getFrame()->getLocalTranslate(), zelk::Vec3(0, 0, 2));
  // The power line's assembly is there even when the system has nothing to map, and is then the
  // only child.
  EXPECT_THAT(namesOf(root->getAssemblies()), ::testing::ElementsAre("TavrinPowerLine"));
  // Pointers are compared, not names: the mapper must hand out the very assembly that hangs in the
  // tree.
  EXPECT_EQ(load.mapper->getPowerLine().get(), root->getAssemblies()[0].get());
}

// left and right share the type Part and all its values, so only the instance tells them apart. A
// table keyed by type would give the same engine body for both.
TEST(SceneWalkTest, TablesAreKeyedByInstance) {
  MappedLoad load;
  load.map("Part is Physics3D.Bodies.RigidBody:\n    box is Physics3D.Charges.Box\n"
           "Scene is Physics3D.System:\n    left is Part\n    right is Part\n");
  auto left = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("left"));
  auto right = load.mapper->lookupZelkRigidBody(load.at<RigidBody>("right"));
  // Both must be found before they are compared, as a null on one side alone would also count as
  // not equal.
  ASSERT_TRUE(left && right);
  EXPECT_NE(left.get(), right.get());
  // A null key is a valid question and is answered with null.
  EXPECT_EQ(load.mapper->lookupZelkRigidBody(nullptr), nullptr);
}

TEST(SceneWalkTest, MapperBeforeMappingIsEmpty) {
  // Declared first and so destroyed last: the engine stays up until the mapper and the simulation
  // are gone.
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  TavrinToZelkMapper mapper(simulation.get(), "source");
  EXPECT_EQ(mapper.getPowerLine(), nullptr);
  EXPECT_EQ(mapper.getZelkCache(), nullptr);
  EXPECT_EQ(mapper.getErrorReporter()->getErrorCount(), 0u);
  EXPECT_TRUE(mapper.getEventListeners().empty());
  EXPECT_TRUE(mapper.getTracksMap().empty());
  EXPECT_EQ(mapper.getSimulation(), simulation.get());
}

// A system with bodies of every shape kind, a const material, a cached shape
// and a sub-system, written as an engine file and exported as model source.
TEST(SceneWalkTest, SceneGoesToAnEngineFileAndBackToSource) {
  // The cache is filled before the load, because the model text names the shape by the uuid it
  // gets here. The radius 0.75 is what identifies the shape again after the file is read back.
  auto cache = std::make_shared<ZelkCache>();
  zelk::ref_ptr<zelkCollide::Shape> cached = new zelkCollide::Sphere(0.75);
  cache->writeCollisionShape(cached);
  MappedLoad load({}, cache);
  load.map("const Steel is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7800\n"
           "Scene is Physics3D.System:\n"
           "    body is Physics3D.Bodies.RigidBody:\n"
           "        box is Physics3D.Charges.Box:\n            material: Steel\n"
           "        cylinder is Physics3D.Charges.Cylinder:\n            material: Steel\n"
           "        capsule is Physics3D.Charges.Capsule\n        sphere is Physics3D.Charges.Sphere\n"
           "        hull is Physics3D.Charges.ConvexMesh:\n"
           "            vertices: [Math.Vec3.from_xyz(0, 0, 0), Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
           "        mesh is Physics3D.Charges.TriMesh:\n"
           "            vertices: [Math.Vec3.X_AXIS(), Math.Vec3.Y_AXIS(), Math.Vec3.Z_AXIS()]\n"
           "            indices: [0, 1, 2]\n"
           "        from_cache is Physics3D.Charges.ContactGeometry:\n            .uuid: \"" + cached->getUuid().str() + "\"\n"
           "    arm is Physics3D.System:\n        link is Physics3D.Bodies.RigidBody:\n"
           "            box is Physics3D.Charges.Box\n");
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  load.simulation->add(load.assembly.get());
  const fs::path file = load.scratch.path() / "scene.azelk";
  ASSERT_TRUE(zelkIO::writeFile(file.string(), load.simulation.get(), load.assembly.get()));

  // The file is read into a new simulation and a new assembly, so nothing found below can be an
  // object left from the load.
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelk::ref_ptr<zelkSDK::Assembly> read = new zelkSDK::Assembly();
  ASSERT_TRUE(zelkIO::readFile(file.string(), simulation.get(), read.get()));
  // Either layout is accepted: Scene as a child of the assembly read into, or its content directly
  // in that assembly, in which case the lookup gives null and read itself is searched.
  auto* scene = read->getAssembly(zelk::Name("Scene"));
  const zelkSDK::Assembly* top = scene ? scene : read.get();
  ASSERT_TRUE(top->getAssembly(zelk::Name("Scene.arm")));
  ASSERT_TRUE(top->getAssembly(zelk::Name("TavrinPowerLine")));
  auto* body = top->getRigidBody(zelk::Name("Scene.body"));
  ASSERT_TRUE(body);
  // One geometry for each member of body: box, cylinder, capsule, sphere, hull, mesh and
  // from_cache.
  EXPECT_EQ(body->getGeometries().size(), 7u);
  auto* box = body->getGeometry(zelk::Name("Scene.body.box"));
  ASSERT_TRUE(box);
  EXPECT_EQ(box->getMaterial()->getName().str(), "steel");
  // The name alone would not show that the material's values were written; the density 7800 set on
  // Steel does.
  EXPECT_EQ(box->getMaterial()->getBulkMaterial()->getDensity(), 7800);
  auto* sphere = body->getGeometry(zelk::Name("Scene.body.from_cache"));
  // The left side guards the call through sphere, and the dynamic_cast proves the type that the
  // static_cast on the next line relies on.
  ASSERT_TRUE(sphere && dynamic_cast<zelkCollide::Sphere*>(sphere->getShape()));
  EXPECT_EQ(static_cast<zelkCollide::Sphere*>(sphere->getShape())->getRadius(), 0.75);

  // The export starts from the loaded simulation, not from the one read from the file. Its result
  // is only parsed, not mapped again, and is printed whole if there are errors.
  ZelkToTavrinMapper exporter(load.simulation.get(), ZelkToTavrinTrimeshMode::INLINE);
  const std::string source = exporter.assemblyToTavrin(load.assembly);
  tavrin::ErrorReporter errors;
  auto document = tavrin::Parser::parseDocument(source, "exported", errors);
  EXPECT_TRUE(document);
  EXPECT_EQ(errors.getErrorCount(), 0u) << source;
}

TEST(SceneWalkTest, PendulumMapsWithoutDiagnostics) {
  // The example is read from its place on disk and mapped as text, so a change to that model, such
  // as the name or mass of its rod, shows here.
  std::ifstream in(fs::path(TAVRIN_EXAMPLES_DIR) / "pendulum" / "Pendulum.tavrin");
  std::stringstream text;
  text << in.rdbuf();
  MappedLoad load;
  auto root = load.map(text.str());
  EXPECT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_EQ(root->getName().str(), "Pendulum");
  auto rod = root->getRigidBody(zelk::Name("Pendulum.rod"));
  ASSERT_TRUE(rod);
  EXPECT_EQ(rod->getMassProperties()->getMass(), 2.0);
}

}  // namespace
}  // namespace zelktavrin::test

// The member index the passes read systems through answers each kind with
// exactly what Object::getValues and Object::getEntries give: the same
// objects in the same order, an object under two names once among the values
// and at each of its names among the entries, base classes included.
namespace zelktavrin::test {
namespace {

namespace member_index {

// Reduces the values to addresses, so that comparing two lists asks for the same objects, not for
// equal ones. The pointers own nothing; the holder must outlive the result.
template <typename T>
std::vector<const tavrin::Core::Object*> identities(const std::vector<std::shared_ptr<T>>& values) {
  std::vector<const tavrin::Core::Object*> result;
  for (const auto& value : values) result.push_back(value.get());
  return result;
}

// The overload for entries keeps each name beside the address, so an object under two names gives
// two distinct pairs.
template <typename T>
std::vector<std::pair<std::string, const tavrin::Core::Object*>> identities(
    const std::vector<std::pair<std::string, std::shared_ptr<T>>>& entries) {
  std::vector<std::pair<std::string, const tavrin::Core::Object*>> result;
  for (const auto& [name, value] : entries) result.emplace_back(name, value.get());
  return result;
}

// The index is held against the object itself, and then against a count given by the caller.
// Without the count, two empty lists would agree and prove nothing.
template <typename T>
void expectSameAsObject(MemberIndex& index, const tavrin::Core::Object& holder, const char* kind,
                        std::size_t values) {
  SCOPED_TRACE(kind);
  EXPECT_EQ(identities(index.values<T>(holder)), identities(holder.getValues<T>()));
  EXPECT_EQ(identities(index.entries<T>(holder)), identities(holder.getEntries<T>()));
  EXPECT_EQ(index.values<T>(holder).size(), values);
}

}  // namespace member_index

// again and also_a are second names for h and a. So Scene has three body names but two bodies, and
// two hinge names but one hinge; inner belongs to sub and is not counted for Scene.
TEST(SceneWalkTest, MemberIndexReadsEachKindAsTheObjectDoes) {
  using namespace member_index;
  MappedLoad load;
  auto root = load.load("Scene is Physics3D.System:\n"
                        "    sub is Physics3D.System:\n        inner is Physics3D.Bodies.RigidBody\n"
                        "    a is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                        "    b is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                        "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                        "    again is Physics3D.Interactions.Hinge: h\n"
                        "    also_a is Physics3D.Bodies.RigidBody: a\n"
                        "    p is Physics3D.Interactions.Prismatic:\n        charges: [b.c, a.c]\n"
                        "    box is Physics3D.Charges.Box\n");
  // load gives the model's own object, which the index reads, where map in the tests above gives
  // an engine assembly.
  ASSERT_TRUE(root && !load.context.hasErrors());
  MemberIndex index;
  // Twice each: the second read comes from what the index keeps.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    expectSameAsObject<tavrin::Physics3D::System>(index, *root, "systems", 1);
    expectSameAsObject<RigidBody>(index, *root, "bodies", 2);
    expectSameAsObject<tavrin::Physics3D::Interactions::Hinge>(index, *root, "hinges", 1);
    // The two mates are h and p: a hinge and a prismatic are both found when their common base is
    // asked for.
    expectSameAsObject<tavrin::Physics3D::Interactions::Mate>(index, *root, "mates", 2);
    expectSameAsObject<tavrin::Physics3D::Charges::ContactGeometry>(index, *root, "geometries", 1);
    // The count comes from the object here, so for this widest kind only the agreement of the two
    // is tested.
    expectSameAsObject<tavrin::Core::Object>(index, *root, "objects", root->getValues<tavrin::Core::Object>().size());
    // A kind with no member must read as empty on the second pass too.
    expectSameAsObject<tavrin::Simulation::CollisionGroup>(index, *root, "groups", 0);
    // A second holder in the same index: its one body must not be mixed with the two kept for
    // Scene.
    expectSameAsObject<RigidBody>(index, *root->getObject("sub"), "bodies of a sub-system", 1);
  }
  // The names h and again give two entries, against the single value counted above.
  EXPECT_EQ(index.entries<tavrin::Physics3D::Interactions::Hinge>(*root).size(), 2u);
}

// What an index learns of the classes outlives the mapping: a later mapping,
// with classes met before and new ones, asking kinds before asked and new
// ones, reads each kind as the objects do.
TEST(SceneWalkTest, MemberIndexReadsEachKindAsTheObjectDoesInALaterMapping) {
  using namespace member_index;
  // The first load meets the class Hinge through h, but only bodies are asked for. Hinges and
  // mates are therefore new questions about a known class later on.
  MappedLoad first;
  auto bodies = first.load("Scene is Physics3D.System:\n"
                           "    a is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                           "    b is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                           "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n");
  ASSERT_TRUE(bodies && !first.context.hasErrors());
  MemberIndex index;
  expectSameAsObject<RigidBody>(index, *bodies, "bodies of the first mapping", 2);
  // Stands between the two mappings: the answers below must name objects of the second load, which
  // the comparison by address checks.
  index.clear();

  MappedLoad second;
  auto root = second.load("Scene is Physics3D.System:\n"
                          "    sub is Physics3D.System:\n        inner is Physics3D.Bodies.RigidBody\n"
                          "    a is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                          "    b is Physics3D.Bodies.RigidBody:\n        c is Physics3D.Charges.MateConnector\n"
                          "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, b.c]\n"
                          "    p is Physics3D.Interactions.Prismatic:\n        charges: [b.c, a.c]\n"
                          "    box is Physics3D.Charges.Box\n");
  ASSERT_TRUE(root && !second.context.hasErrors());
  // Asked first, because it joins both cases: the class of h was met in the first load, that of p
  // was not, and the kind itself is new.
  expectSameAsObject<tavrin::Physics3D::Interactions::Mate>(index, *root, "mates", 2);
  expectSameAsObject<tavrin::Physics3D::Interactions::Hinge>(index, *root, "hinges", 1);
  // The one kind asked before the clear. The count is 2 in both loads, so only the addresses can
  // tell a stale answer from a right one.
  expectSameAsObject<RigidBody>(index, *root, "bodies", 2);
  expectSameAsObject<tavrin::Physics3D::Charges::ContactGeometry>(index, *root, "geometries", 1);
  expectSameAsObject<tavrin::Physics3D::System>(index, *root, "systems", 1);
  expectSameAsObject<RigidBody>(index, *root->getObject("sub"), "bodies of a sub-system", 1);
  // A holder without a T among its objects has no entry of T either.
  expectSameAsObject<tavrin::Physics3D::Interactions::Hinge>(index, *root->getObject("sub"), "no hinges", 0);
}

}  // namespace
}  // namespace zelktavrin::test
