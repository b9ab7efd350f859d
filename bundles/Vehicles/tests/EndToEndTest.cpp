// Models through the language context: the tracked excavator example, with
// every class of the four bundles that the mapping reads, evaluates into the
// native classes with their type lists and entry orders; and the defaults of
// the track classes keep a model that does not set them mappable.
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>

#include <tavrin/Simulation/Bundle.h>
#include <tavrin/Terrain/Bundle.h>
#include <tavrin/Vehicles/Bundle.h>
#include <tavrin/Visuals/Bundle.h>

#include "BundleTesting.h"
#include "LoadTesting.h"

namespace tavrin::bundletest {
namespace {

namespace Tracks = tavrin::Vehicles::Tracks;
using ::testing::ElementsAre;

// A file that cannot be opened gives an empty string and no error at this point, so a wrong
// examples directory shows up in the tests that use the text.
std::string exampleText() {
  std::ifstream in(std::filesystem::path(TAVRIN_EXAMPLES_DIR) / "excavator" / "Excavator.tavrin");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class ExcavatorTest : public ::testing::Test {
 protected:
  // `load` is a member and so is already built when SetUp runs. A fatal failure here keeps the
  // test body from running, so the tests need not check the diagnostics again. Each test gets its
  // own load of the example.
  void SetUp() override { ASSERT_EQ(load.diagnostics(), ""); }
  Load load{exampleText()};
};

TEST_F(ExcavatorTest, TheTrackHasABeltOfVariedBoxLinksAndRigidWheels) {
  auto track = load.at<Tracks::System>("left_track");
  ASSERT_TRUE(track);
  // The last name in a type list is the class itself, so back() pins the exact class where a cast
  // would accept a derived one too.
  EXPECT_EQ(track->getTypeList().back(), "tavrin::Vehicles::Tracks::System");
  EXPECT_EQ(track->initial_distance_tension(), 0.01);
  // The track may also hold a plain Belt, which has no link count, so the cast is part of what is
  // checked.
  auto belt = std::dynamic_pointer_cast<Tracks::FixedLinkCountBelt>(track->belt());
  ASSERT_TRUE(belt);
  EXPECT_EQ(belt->link_count(), 90);
  auto link = std::dynamic_pointer_cast<Tracks::BoxLinkDescription>(belt->link_description());
  ASSERT_TRUE(link);
  EXPECT_EQ(link->width(), 0.5);
  EXPECT_EQ(link->height(), 0.06);
  ASSERT_TRUE(link->contact_geometry()) << "a box the mapping sizes per link";
  ASSERT_TRUE(link->variation());
  // The two directions vary independently: the height follows a sine with a real period, the width
  // a pulse whose period is a whole number of links.
  auto sine = std::dynamic_pointer_cast<Tracks::SinusoidalVariation>(link->variation()->height_variation());
  auto pulse = std::dynamic_pointer_cast<Tracks::DiscretePulseVariation>(link->variation()->width_variation());
  ASSERT_TRUE(sine && pulse);
  EXPECT_EQ(sine->period(), 0.4);
  EXPECT_EQ(pulse->discrete_period(), 3);
  EXPECT_EQ(entryNames(*link),
            (Names{"contact_geometry", "height", "inertia", "local_cm_transform", "variation", "width"}));

  // The order of the wheels in the model is kept: sprocket, roller and, at the end, idler.
  const auto wheels = track->road_wheels();
  ASSERT_EQ(wheels.size(), 4u);
  EXPECT_EQ(wheels[0]->getTypeList().back(), "tavrin::Vehicles::Tracks::RigidCylindricalSprocket");
  EXPECT_EQ(wheels[1]->getTypeList().back(), "tavrin::Vehicles::Tracks::RigidCylindricalRoller");
  EXPECT_EQ(wheels[3]->getTypeList().back(), "tavrin::Vehicles::Tracks::RigidCylindricalIdler");
  auto sprocket = std::dynamic_pointer_cast<Tracks::RigidCylindricalSprocket>(wheels[0]);
  ASSERT_TRUE(sprocket);
  EXPECT_EQ(sprocket->radius(), 0.4);
  ASSERT_TRUE(sprocket->body()) << "each rigid wheel has a body of its own";
  EXPECT_TRUE(sprocket->body()->geometry());
  // The rigid sprocket lists the same eight names as the other cylindrical wheels in the class
  // table.
  EXPECT_EQ(entryNames(*sprocket), (Names{"body", "center_connector", "kinematically_controlled",
                                          "local_center_axis", "local_transform", "radius", "reference_body",
                                          "width"}));
}

TEST_F(ExcavatorTest, TerrainShovelGroupsAndVisuals) {
  auto ground = load.at<tavrin::Terrain::Terrain>("ground");
  ASSERT_TRUE(ground && ground->material());
  EXPECT_EQ(ground->num_elements_x(), 120);
  EXPECT_EQ(ground->material()->getTypeList().back(), "tavrin::Terrain::MaterialLibrary::dirt_1");
  // Both flags are computed by the model while it is evaluated and kept as dynamic fields of the
  // root, so they are read by name: the ground's soil differs from the default, the stock material
  // does not.
  EXPECT_EQ(load.root->getDynamic("soil_is_default"), tavrin::Core::Any(false));
  EXPECT_EQ(load.root->getDynamic("stock_is_default"), tavrin::Core::Any(true));

  auto digger = load.at<tavrin::Terrain::Shovel>("digger");
  ASSERT_TRUE(digger);
  // Compares pointers: the shovel refers to the very bucket of the model and not to a copy. The
  // group and pair checks below rely on the same identity.
  EXPECT_EQ(digger->body(), load.at("bucket"));
  EXPECT_EQ(entryNames(*digger), (Names{"body", "cutting_direction", "cutting_edge", "top_edge"}));

  auto machine = load.at<tavrin::Simulation::CollisionGroup>("machine");
  auto tool = load.at<tavrin::Simulation::CollisionGroup>("tool");
  ASSERT_TRUE(machine && tool);
  // A group sorts its members by kind: the machine holds a body and a whole track system, the tool
  // a single geometry inside the bucket.
  EXPECT_THAT(machine->bodies(), ElementsAre(load.at("chassis")));
  EXPECT_THAT(machine->systems(), ElementsAre(load.at("left_track")));
  EXPECT_THAT(tool->geometries(), ElementsAre(load.at("bucket.blade")));
  auto pair = load.at<tavrin::Simulation::DisableCollisionPair>("no_self_digging");
  ASSERT_TRUE(pair);
  // Fatal checks above have shown that both groups exist, so equality here cannot come from two
  // null pointers.
  EXPECT_EQ(pair->group1(), machine);
  EXPECT_EQ(pair->group2(), tool);

  auto look = load.at<tavrin::Visuals::Geometries::Box>("chassis.look");
  ASSERT_TRUE(look);
  // ElementsAre demands the complete list in this order, so the visual box must not carry any
  // further base.
  EXPECT_THAT(look->getTypeList(), ElementsAre("tavrin::Core::Object", "tavrin::Visuals::Geometries::Geometry",
                                               "tavrin::Visuals::Geometries::Box"));
  auto cab = load.at<tavrin::Visuals::Geometries::Cylinder>("chassis.cab");
  ASSERT_TRUE(cab);
  EXPECT_EQ(entryNames(*cab), (Names{"height", "local_transform", "material", "radius"}));
}

// What an untouched model gets: counts and periods the mapping can use, box
// links of a real size, and a plain belt, which makes no track.
TEST(TrackDefaults, KeepAModelThatSetsNothingUsable) {
  // Nothing is set on any member, so the values checked below are the defaults that evaluation
  // through the language gives. An object made straight from the factory can differ: TracksTest
  // finds no belt on such a System.
  Load load(R"(Defaults is Physics3D.System:
    track is Vehicles.Tracks.System
    belt is Vehicles.Tracks.FixedLinkCountBelt
    box is Vehicles.Tracks.BoxLinkDescription
    sine is Vehicles.Tracks.SinusoidalVariation
    pulse is Vehicles.Tracks.DiscretePulseVariation
    wheel is Vehicles.Tracks.RigidCylindricalRoller
)");
  ASSERT_EQ(load.diagnostics(), "");
  auto track = load.at<Tracks::System>("track");
  ASSERT_TRUE(track && track->belt());
  // A track without a belt of its own gets the base class, which has no link count.
  EXPECT_EQ(track->belt()->getTypeList().back(), "tavrin::Vehicles::Tracks::Belt") << "documented in the source";
  auto belt = load.at<Tracks::FixedLinkCountBelt>("belt");
  ASSERT_TRUE(belt);
  EXPECT_GE(belt->link_count(), 1);
  EXPECT_TRUE(belt->link_description());
  auto box = load.at<Tracks::BoxLinkDescription>("box");
  ASSERT_TRUE(box);
  // The sizes, counts and periods are checked against bounds and not exact numbers, so a default
  // may change as long as it stays usable.
  EXPECT_GT(box->width(), 0.0);
  EXPECT_GT(box->height(), 0.0);
  EXPECT_TRUE(box->contact_geometry() && box->variation());
  EXPECT_GT(load.at<Tracks::SinusoidalVariation>("sine")->period(), 0.0);
  EXPECT_GE(load.at<Tracks::DiscretePulseVariation>("pulse")->discrete_period(), 1);
  auto wheel = load.at<Tracks::RigidCylindricalRoller>("wheel");
  ASSERT_TRUE(wheel && wheel->local_center_axis());
  EXPECT_GT(wheel->radius(), 0.0);
  EXPECT_GT(wheel->width(), 0.0);
  EXPECT_TRUE(wheel->body());
  // The one number pinned exactly: an untouched wheel turns about its local y axis.
  EXPECT_EQ(wheel->local_center_axis()->y(), 1.0);
}

}  // namespace
}  // namespace tavrin::bundletest
