// Terrain models through the language context: the defaults the sources
// give, the library materials against the engine's terrain-material
// library, the native called from a model, and values of the wrong kind.
#include <algorithm>

#include <gmock/gmock.h>

#include <tavrin/Math/Line.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Terrain/Bundle.h>
#include <zelkTerrain/Terrain.h>

#include "LoadTesting.h"

namespace tavrin::bundletest {
namespace {

using tavrin::Core::Any;
using tavrin::Terrain::TerrainMaterial;

// The order of the calls list matters: TheNativeAnswersFromTheFinalName compares its six answers
// position by position, so a new entry needs its answer at the same place there. The entry named
// is a plain material given the name "default", and renamed is the default library material given
// the name "sand_1"; together they show that the answer follows the name and not the class.
const char* kSite = R"(Site is Physics3D.System:
    ground is Terrain.Terrain
    bucket is Terrain.Shovel
    plain is Terrain.TerrainMaterial
    named is Terrain.TerrainMaterial:
        unique_name: "default"
    default_soil is Terrain.MaterialLibrary.defaultTerrainMaterial
    dirt is Terrain.MaterialLibrary.dirt_1
    gravel is Terrain.MaterialLibrary.gravel_1
    pellets is Terrain.MaterialLibrary.iron_pellets
    sand is Terrain.MaterialLibrary.sand_1
    wet is Terrain.MaterialLibrary.wet_sand
    renamed is Terrain.MaterialLibrary.defaultTerrainMaterial:
        unique_name: "sand_1"
    calls is Bool[]: [default_soil.is_default_terrain_material(), dirt.is_default_terrain_material(), ground.material.is_default_terrain_material(), named.is_default_terrain_material(), renamed.is_default_terrain_material(), plain.is_default_terrain_material()]
)";

class TerrainLoad : public ::testing::Test {
 protected:
  // A fatal failure in SetUp keeps the test body from running, so no body goes on with a model
  // that loaded with diagnostics.
  void SetUp() override { ASSERT_EQ(load.diagnostics(), ""); }
  // Built with the fixture, which googletest makes anew for each test: the site is loaded once per
  // test, before SetUp reads the diagnostics.
  Load load{kSite};
};

TEST_F(TerrainLoad, TheTerrainAndTheShovelHaveUsableDefaults) {
  auto ground = load.at<tavrin::Terrain::Terrain>("ground");
  ASSERT_TRUE(ground);
  EXPECT_GT(ground->num_elements_x(), 0);
  EXPECT_GT(ground->num_elements_y(), 0);
  EXPECT_GT(ground->element_size(), 0.0);
  EXPECT_GT(ground->max_depth(), 0.0);
  ASSERT_TRUE(ground->material());
  EXPECT_TRUE(ground->material()->is_default_terrain_material()) << "the engine's own default soil";
  EXPECT_GT(ground->material()->density(), 0.0);

  auto bucket = load.at<tavrin::Terrain::Shovel>("bucket");
  ASSERT_TRUE(bucket);
  ASSERT_TRUE(bucket->top_edge() && bucket->cutting_edge() && bucket->cutting_direction());
  // The sign counts, not just the length: an edge whose start and end were swapped would have a
  // negative difference in x and fail.
  for (const auto& edge : {bucket->top_edge(), bucket->cutting_edge()}) {
    ASSERT_TRUE(edge->start() && edge->end());
    EXPECT_GT((edge->end()->x() - edge->start()->x()), 0.0) << "an edge across the bucket";
  }
  EXPECT_EQ(bucket->cutting_direction()->y(), 1.0);
  EXPECT_TRUE(bucket->body()) << "a rigid body of its own until the model names one";
}

// Each library material names a soil the engine's library holds (or the
// engine's default soil), so a mapping never asks for an unknown one.
TEST_F(TerrainLoad, LibraryMaterialsNameSoilsTheEngineKnows) {
  const auto& engine = zelkTerrain::Terrain::getAvailableLibraryMaterials();
  // Pairs a member of kSite with the unique_name its class must give. Class name and soil name are
  // not always the same: wet_sand names "wet_sand_1" and defaultTerrainMaterial names "default".
  const std::pair<const char*, const char*> library[] = {
      {"default_soil", "default"}, {"dirt", "dirt_1"},     {"gravel", "gravel_1"},
      {"pellets", "iron_pellets"}, {"sand", "sand_1"},     {"wet", "wet_sand_1"},
  };
  for (const auto& [member, name] : library) {
    auto material = load.at<TerrainMaterial>(member);
    ASSERT_TRUE(material);
    EXPECT_EQ(material->unique_name(), name) << member;
    EXPECT_GT(material->density(), 500.0) << member << ": a bulk density of soil (kg/m^3)";
    const bool isDefault = material->is_default_terrain_material();
    // The std::string makes this a comparison of text; two const char* would compare as pointers.
    EXPECT_EQ(isDefault, std::string(member) == "default_soil");
    if (!isDefault) {
      EXPECT_NE(std::find(engine.begin(), engine.end(), material->unique_name()), engine.end())
          << member << " names " << material->unique_name() << ", which the engine does not know";
    }
  }
}

TEST_F(TerrainLoad, TheNativeAnswersFromTheFinalName) {
  // In the order of the calls list: default_soil, ground.material and named answer true; dirt,
  // renamed and plain answer false.
  EXPECT_EQ(load.root->getDynamic("calls"),
            Any(Any::Array{Any(true), Any(false), Any(true), Any(true), Any(false), Any(false)}));
  // A material given no name takes its model's dotted name when initialised.
  auto plain = load.at<TerrainMaterial>("plain");
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->unique_name(), "Terrain.TerrainMaterial");
  EXPECT_FALSE(plain->is_default_terrain_material());
}

// A value of the wrong kind for a member is a diagnostic at the value; the
// load still returns its root.
TEST(TerrainWrongKinds, AreDiagnosticsAtTheAssignment) {
  // Each member text ends in the name that gets the value, and its line break puts that assignment
  // on a line of its own. The values come close to the right kind in places: 3.0 is a whole
  // number, yet as a Real it is refused for link_count.
  const struct {
    const char* member;
    const char* value;
  } cases[] = {
      {"ground is Terrain.Terrain:\n        num_elements_x", "2.5"},
      {"ground is Terrain.Terrain:\n        num_elements_y", "true"},
      {"ground is Terrain.Terrain:\n        element_size", "\"wide\""},
      {"ground is Terrain.Terrain:\n        material", "3"},
      {"belt is Vehicles.Tracks.FixedLinkCountBelt:\n        link_count", "3.0"},
      {"pulse is Vehicles.Tracks.DiscretePulseVariation:\n        discrete_period", "1.5"},
      {"texture is Visuals.Materials.TextureMaterial:\n        repeat", "1"},
      {"group is Simulation.CollisionGroup:\n        bodies", "1.5"},
  };
  for (const auto& c : cases) {
    const std::string text = std::string("M:\n    ") + c.member + ": " + c.value + "\n";
    Load load(text);
    EXPECT_TRUE(load.root) << text;
    const auto errors = load.context.getErrors();
    ASSERT_FALSE(errors.empty()) << text;
    EXPECT_THAT(load.diagnostics(), ::testing::HasSubstr(":3:")) << text;
  }
}

}  // namespace
}  // namespace tavrin::bundletest
