// The Simulation bundle's two classes: their table, lists that keep a place
// for every element, values of the wrong kind, registration, and where the
// standard registration puts the four bundles that build on Physics.
#include <fstream>
#include <sstream>

#include <tavrin/Simulation/Bundle.h>

#include "BundleTesting.h"
#include "Simulation_internal.h"

namespace tavrin::bundletest {
namespace {

using tavrin::Simulation::CollisionGroup;
using tavrin::Simulation::DisableCollisionPair;

class SimulationTest : public BundleTest {};

TEST_F(SimulationTest, ClassTable) {
  const ClassRow rows[] = {
      {"Simulation::CollisionGroup", {"tavrin::Simulation::CollisionGroup"}, {"bodies", "geometries", "systems"}, {}},
      {"Simulation::DisableCollisionPair",
       {"tavrin::Simulation::DisableCollisionPair"},
       {"group1", "group2"},
       {"group1", "group2"}},
  };
  for (const auto& row : rows) checkRow(row);
  auto group = make("Simulation::CollisionGroup");
  EXPECT_EQ(group->getDynamic("systems"), Any(Any::Array{})) << "an empty list reads as an empty array";
}

// Each list keeps one place per element, empty where the element is of
// another class; the element classes are the generic Physics ones.
TEST_F(SimulationTest, ListsKeepAPlaceForEveryElement) {
  auto group = make<CollisionGroup>("Simulation::CollisionGroup");
  auto system = make("Physics3D::System");
  auto track = make("Vehicles::Tracks::System");
  auto plainBody = make("Physics::Bodies::Body");
  auto rigid = make("Physics3D::Bodies::RigidBody");
  auto terrain = make("Terrain::Terrain");
  auto box = make("Physics3D::Charges::Box");
  auto visual = make("Visuals::Geometries::Box");

  group->setDynamic("systems", Any(Any::Array{Any(system), Any(rigid), Any(track)}));
  group->setDynamic("bodies", Any(Any::Array{Any(system), Any(plainBody), Any(rigid), Any(terrain)}));
  group->setDynamic("geometries", Any(Any::Array{Any(visual), Any(box)}));
  EXPECT_EQ(group->getDynamic("systems"), Any(Any::Array{Any(system), Any(), Any(track)}));
  EXPECT_EQ(group->getDynamic("bodies"), Any(Any::Array{Any(), Any(plainBody), Any(rigid), Any(terrain)}));
  EXPECT_EQ(group->getDynamic("geometries"), Any(Any::Array{Any(), Any(box)}));
  ASSERT_EQ(group->bodies().size(), 4u);
  EXPECT_FALSE(group->bodies()[0]);
  EXPECT_EQ(group->geometries()[1], box);
  EXPECT_TRUE(objectFields(*group).empty()) << "list members are no object fields";
}

TEST_F(SimulationTest, ValuesOfTheWrongKind) {
  auto group = make<CollisionGroup>("Simulation::CollisionGroup");
  auto body = make("Physics::Bodies::Body");
  group->setDynamic("bodies", Any(Any::Array{Any(body)}));
  EXPECT_EQ(failure([&] { group->setDynamic("bodies", Any(1.5)); }), "Any does not represent an Array");
  EXPECT_TRUE(group->bodies().empty()) << "emptied before the value is read";
  EXPECT_EQ(failure([&] { group->setDynamic("bodies", Any(Any::Array{Any(body), Any(2L), Any(body)})); }),
            "Any does not represent an Object");
  EXPECT_EQ(group->bodies().size(), 1u) << "the entries before the bad element stay";
  // A name that differs in case is a field of its own.
  group->setDynamic("Bodies", Any(3L));
  EXPECT_EQ(group->bodies().size(), 1u);
  EXPECT_EQ(group->getDynamic("Bodies"), Any(3L));

  auto pair = make<DisableCollisionPair>("Simulation::DisableCollisionPair");
  EXPECT_TRUE(pair->getDynamic("group1").isUndefined());
  pair->setDynamic("group1", Any(std::shared_ptr<Object>(group)));
  EXPECT_EQ(failure([&] { pair->setDynamic("group1", Any(1L)); }), "Any does not represent an Object");
  EXPECT_EQ(pair->group1(), group) << "the group stays";
  pair->setDynamic("group1", Any(body));
  EXPECT_FALSE(pair->group1()) << "an object of another class empties it";
  EXPECT_TRUE(pair->callDynamic("group1", {}).isUndefined());
}

TEST_F(SimulationTest, Registration) {
  checkRegistration(&Simulation_register_factories,
                    {"Simulation::CollisionGroup", "Simulation::DisableCollisionPair"});
  EXPECT_TRUE(tavrin::Simulation::Simulation__CollisionGroup__methodMap.empty());
  EXPECT_TRUE(tavrin::Simulation::Simulation__DisableCollisionPair__methodMap.empty());
}

// The standard registration calls the four after Physics3D (and Robotics,
// when built) in the order Simulation, Vehicles, Terrain, Visuals.
TEST(StandardRegistration, OrderOfTheFourBundles) {
  std::ifstream in(TAVRIN_STANDARD_BUNDLES_INC);
  ASSERT_TRUE(in) << TAVRIN_STANDARD_BUNDLES_INC;
  std::stringstream text;
  text << in.rdbuf();
  const std::string lines = text.str();
  auto at = [&](const std::string& name) { return lines.find("TAVRIN_STANDARD_BUNDLE(" + name + ")"); };
  const std::string order[] = {"Physics3D", "Simulation", "Vehicles", "Terrain", "Visuals"};
  for (std::size_t i = 0; i < std::size(order); ++i) {
    ASSERT_NE(at(order[i]), std::string::npos) << order[i];
    if (i > 0) {
      EXPECT_LT(at(order[i - 1]), at(order[i])) << order[i - 1] << " before " << order[i];
    }
  }
  if (at("Robotics") != std::string::npos) {
    EXPECT_LT(at("Robotics"), at("Simulation"));
  }
}

}  // namespace
}  // namespace tavrin::bundletest
