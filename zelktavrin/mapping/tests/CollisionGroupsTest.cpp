// Collision groups and disabled pairs: which engine geometries a group's
// name reaches, the recursion over sub-systems, and the pairs the collision
// space disables, in order.
#include <gmock/gmock.h>

#include <zelkCollide/Geometry.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;

std::vector<std::string> groupsOf(MappedLoad& load, const std::string& path) {
  auto geometry = load.mapper->lookupZelkGeometry(load.root->getObject(path));
  if (!geometry) {
    ADD_FAILURE() << path << " has no engine geometry";
    return {};
  }
  std::vector<std::string> names;
  for (const auto& name : geometry->getGroupsSet().getNames()) names.push_back(name.str());
  return names;
}

std::vector<std::pair<std::string, std::string>> disabledPairs(MappedLoad& load) {
  std::vector<std::pair<std::string, std::string>> pairs;
  const auto state = load.simulation->getSpace()->findDisabledCollisionsState();
  for (const auto& [a, b] : state.getDisabledNames()) pairs.emplace_back(a.str(), b.str());
  return pairs;
}

MappedLoad simulationLoad() { return MappedLoad({(fs::path(TAVRIN_BUNDLES_DIR) / "Simulation").string()}); }

// A listed system reaches the geometries of its bodies and of its
// sub-systems' bodies, not its own loose geometries; a listed body reaches
// its geometries; a listed geometry only itself, and only on a body.
TEST(CollisionGroupsTest, GroupReachesTheGeometriesOfItsMembers) {
  MappedLoad load = simulationLoad();
  load.map("Scene is Physics3D.System:\n"
           "    a is Physics3D.System:\n"
           "        inner is Physics3D.System:\n"
           "            deep is Physics3D.Bodies.RigidBody:\n                box is Physics3D.Charges.Box\n"
           "        body is Physics3D.Bodies.RigidBody:\n"
           "            box is Physics3D.Charges.Box\n            ball is Physics3D.Charges.Sphere\n"
           "        loose is Physics3D.Charges.Box\n"
           "    other is Physics3D.Bodies.RigidBody:\n"
           "        box is Physics3D.Charges.Box\n        ball is Physics3D.Charges.Sphere\n"
           "    spare is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    g1 is Simulation.CollisionGroup:\n        systems: [a]\n"
           "    g2 is Simulation.CollisionGroup:\n"
           "        bodies: [other]\n        geometries: [a.loose, a.body.ball]\n"
           "    pair is Simulation.DisableCollisionPair:\n        group1: g1\n        group2: g2\n");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  EXPECT_THAT(groupsOf(load, "a.inner.deep.box"), ElementsAre("Scene.g1"));
  EXPECT_THAT(groupsOf(load, "a.body.box"), ElementsAre("Scene.g1"));
  EXPECT_THAT(groupsOf(load, "a.body.ball"), UnorderedElementsAre("Scene.g1", "Scene.g2"));
  EXPECT_THAT(groupsOf(load, "a.loose"), IsEmpty());
  EXPECT_THAT(groupsOf(load, "other.box"), ElementsAre("Scene.g2"));
  EXPECT_THAT(groupsOf(load, "other.ball"), ElementsAre("Scene.g2"));
  EXPECT_THAT(groupsOf(load, "spare.box"), IsEmpty());
  EXPECT_THAT(disabledPairs(load), ElementsAre(std::pair<std::string, std::string>("Scene.g1", "Scene.g2")));
}

// A sub-system's pairs come before its parent's; a pair of empty groups
// still disables its names; a system that lists its parent again is walked
// once, by the groups and by the pairs.
TEST(CollisionGroupsTest, PairsOfSubSystemsComeFirstAndLoopsAreWalkedOnce) {
  MappedLoad load = simulationLoad();
  load.map("Scene is Physics3D.System:\n"
           "    a is Physics3D.System:\n"
           "        up is Physics3D.System: this\n"
           "        body is Physics3D.Bodies.RigidBody:\n            box is Physics3D.Charges.Box\n"
           "        x is Simulation.CollisionGroup\n        y is Simulation.CollisionGroup\n"
           "        inner is Simulation.DisableCollisionPair:\n            group1: a.x\n            group2: a.y\n"
           "        all is Simulation.CollisionGroup:\n            systems: [this]\n"
           "    outer is Simulation.DisableCollisionPair:\n        group1: a.all\n        group2: a.x\n");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  EXPECT_THAT(groupsOf(load, "a.body.box"), ElementsAre("Scene.a.all"));
  EXPECT_THAT(disabledPairs(load), ElementsAre(std::pair<std::string, std::string>("Scene.a.x", "Scene.a.y"),
                                               std::pair<std::string, std::string>("Scene.a.all", "Scene.a.x")));
}

// A listed system reaches the track of a tracked-vehicle system below it.
TEST(CollisionGroupsTest, GroupReachesTracksOfItsSystems) {
  MappedLoad load({(fs::path(TAVRIN_BUNDLES_DIR) / "Simulation").string(),
                   (fs::path(TAVRIN_BUNDLES_DIR) / "Vehicles").string()});
  load.map("Left is Vehicles.Tracks.System:\n"
           "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n        link_count: 20\n"
           "    sprocket is Vehicles.Tracks.RigidCylindricalSprocket\n"
           "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n        local_transform.position.x: 3\n"
           "    road_wheels: [sprocket, idler]\n"
           "Scene is Physics3D.System:\n"
           "    vehicle is Physics3D.System:\n        left is Left\n"
           "    all is Simulation.CollisionGroup:\n        systems: [vehicle]\n");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  ASSERT_EQ(load.mapper->getTracksMap().size(), 1u);
  const auto& track = load.mapper->getTracksMap().begin()->second;
  std::vector<std::string> groups;
  for (const auto& name : track->getGroups()) groups.push_back(name.str());
  EXPECT_THAT(groups, ElementsAre("Scene.all"));
}

// A body root has no groups; nothing is disabled.
TEST(CollisionGroupsTest, BodyRootDisablesNothing) {
  MappedLoad load = simulationLoad();
  load.map("Body is Physics3D.Bodies.RigidBody:\n    box is Physics3D.Charges.Box\n");
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  EXPECT_THAT(disabledPairs(load), IsEmpty());
}


}  // namespace
}  // namespace zelktavrin::test
