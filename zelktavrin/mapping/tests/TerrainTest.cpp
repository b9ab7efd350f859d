// Terrains and shovels: names, the kinematic body, the terrain material
// cases, shovels on every terrain, and a grid without elements.
#include <gmock/gmock.h>

#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Terrain/TerrainMaterial.h>
#include <zelkTerrain/Terrain.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

std::vector<std::string> terrainBundles() { return {(fs::path(TAVRIN_BUNDLES_DIR) / "Terrain").string()}; }

// Each material reaches a library name in a different way: Sand by its unique_name, Wet by a
// string annotation that wins over its unique_name, Numbered by its unique_name because its
// annotation is a number, and Mud by a unique_name that finds no library entry. Tests append their
// scene straight after this text, so it must end in a newline, and its line count is part of the
// diagnostic expected for Mud.
const std::string kMaterials =
    "const Sand is Terrain.TerrainMaterial:\n    unique_name: \"sand_1\"\n    density: 1700\n"
    "const Wet is Terrain.TerrainMaterial:\n    unique_name: \"wet\"\n    density: 1900\n"
    "    .zelk_terrain_material: \"wet_sand_1\"\n"
    "const Numbered is Terrain.TerrainMaterial:\n    unique_name: \"gravel_1\"\n    density: 1800\n"
    "    .zelk_terrain_material: 3\n"
    "const Mud is Terrain.TerrainMaterial:\n    unique_name: \"mud\"\n    density: 1000\n";

TEST(TerrainTest, TerrainShovelAndNames) {
  MappedLoad load(terrainBundles());
  auto root = load.map(kMaterials +
                       "Scene is Physics3D.System:\n"
                       "    bucket is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                       "    ground is Terrain.Terrain:\n"
                       "        num_elements_x: 10\n        num_elements_y: 20\n"
                       "        element_size: 0.5\n        max_depth: 1\n"
                       "        material: Sand\n"
                       "        kinematics.local_transform.position.z: -1\n"
                       "    hill is Terrain.Terrain\n"
                       "    shovel is Terrain.Shovel:\n        body: bucket\n");
  // Stops here with the messages printed if the model gave diagnostics, since the lookups below
  // would then fail without showing the cause.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());

  // The assembly carries the name of the body, not of the terrain, and holds both.
  auto* assembly = root->getAssembly(zelk::Name("Scene.ground_RigidBody"), false);
  ASSERT_TRUE(assembly);
  ASSERT_EQ(assembly->getTerrains().size(), 1u);
  ASSERT_EQ(assembly->getRigidBodies().size(), 1u);
  auto* terrain = assembly->getTerrains()[0].get();
  auto* body = assembly->getRigidBodies()[0].get();
  EXPECT_EQ(terrain->getName().str(), "Scene.ground");
  // Compares pointers: the mapper's lookup must hand back the very object that sits in the
  // assembly.
  EXPECT_EQ(terrain, load.mapper->getZelkTerrainFor(load.at<tavrin::Terrain::Terrain>("ground")).get());
  EXPECT_EQ(terrain->getResolutionX(), 10u);
  EXPECT_EQ(terrain->getResolutionY(), 20u);
  EXPECT_EQ(terrain->getElementSize(), 0.5);
  EXPECT_EQ(terrain->getMaximumDepth(), 1);
  EXPECT_EQ(body->getName().str(), "Scene.ground_RigidBody");
  EXPECT_EQ(body->getMotionControl(), zelk::RigidBody::KINEMATICS);
  // The kinematics position of the model, z = -1, has to arrive on the body that carries the
  // terrain.
  EXPECT_EQ(body->getLocalPosition(), zelk::Vec3(0, 0, -1));
  ASSERT_EQ(body->getGeometries().size(), 1u);
  // The body's single geometry is the terrain's own, so the two are tied together by identity and
  // not by equal values.
  EXPECT_EQ(body->getGeometries()[0].get(), terrain->getGeometry());

  // The library material of the unique name, the engine material and the density.
  EXPECT_EQ(terrain->getLoadedLibraryMaterial(), "sand_1");
  ASSERT_TRUE(terrain->getMaterial(0));
  EXPECT_EQ(terrain->getMaterial(0)->getName().str(), "sand_1");
  EXPECT_EQ(terrain->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->getDensity(),
            1700);

  // The bundle's default material keeps the engine's own settings.
  auto* hill = load.mapper->getZelkTerrainFor(load.at<tavrin::Terrain::Terrain>("hill")).get();
  ASSERT_TRUE(hill);
  EXPECT_EQ(hill->getLoadedLibraryMaterial(), "");
  EXPECT_FALSE(hill->getMaterial(0));
  EXPECT_EQ(hill->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->getDensity(), 1300);

  // One shovel, on both terrains.
  ASSERT_EQ(terrain->getShovels().size(), 1u);
  // The shovel names only its body and no terrain, yet both terrains must list it.
  ASSERT_EQ(hill->getShovels().size(), 1u);
  auto* shovel = terrain->getShovels()[0].get();
  // The same pointer on both sides shows one shared shovel object instead of a copy for each
  // terrain.
  EXPECT_EQ(shovel, hill->getShovels()[0].get());
  EXPECT_EQ(shovel->getRigidBody()->getName().str(), "Scene.bucket");
  // The model sets neither a cutting direction nor edges, so these are the values a shovel gets
  // when only its body is given.
  EXPECT_EQ(shovel->getCuttingDirection(), zelk::Vec3(0, 1, 0));
  EXPECT_EQ(shovel->getTopEdge().p1(), zelk::Vec3(-0.5, -0.5, 0.5));
  EXPECT_EQ(shovel->getOther(), nullptr);
}

TEST(TerrainTest, LibraryMaterials) {
  struct Case {
    std::string material, library;
    std::vector<std::string> diagnostics;
  };
  const std::vector<Case> cases = {
      {"Wet", "wet_sand_1", {}},
      {"Numbered", "gravel_1", {}},
      {"Mud", "", {"DIR/Model.tavrin:16:5 TerrainMaterial \"Mud\" does not have an ZELK configuration file"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.material);
    MappedLoad load(terrainBundles());
    load.map(kMaterials + "Scene is Physics3D.System:\n    ground is Terrain.Terrain:\n        material: " + c.material +
             "\n");
    // Not an ASSERT on an empty list as elsewhere: Mud is expected to give a diagnostic and still
    // be mapped.
    EXPECT_EQ(load.diagnostics(), c.diagnostics);
    auto terrain = load.mapper->getZelkTerrainFor(load.at<tavrin::Terrain::Terrain>("ground"));
    ASSERT_TRUE(terrain);
    EXPECT_EQ(terrain->getLoadedLibraryMaterial(), c.library);
    // The engine material and the density go on whether the library knew the name or not.
    ASSERT_TRUE(terrain->getMaterial(0));
    // Read back from the model, so each case checks its own density: 1900 for Wet, 1800 for
    // Numbered and 1000 for Mud.
    EXPECT_EQ(terrain->getTerrainMaterialController()->getDefaultTerrainMaterial()->getBulkProperties()->getDensity(),
              load.at<tavrin::Terrain::TerrainMaterial>("ground.material")->density());
  }
}

TEST(TerrainTest, GuardsAndWarnings) {
  MappedLoad load(terrainBundles());
  // Has to exist before the mapping runs, since the messages checked below are logged during it.
  WarningLog log;
  auto root = load.map(
      "Scene is Physics3D.System:\n"
      "    flat is Terrain.Terrain:\n        num_elements_x: 0\n"
      "    lost is Terrain.Shovel\n");
  // Both problems are reported through the log alone; the model itself loads without diagnostics.
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_FALSE(root->getAssembly(zelk::Name("Scene.flat_RigidBody"), true));
  EXPECT_FALSE(load.mapper->getZelkTerrainFor(load.at<tavrin::Terrain::Terrain>("flat")));
  // The model sets only num_elements_x; the 200 in the message is the count that num_elements_y
  // has when left unset.
  EXPECT_THAT(log.lines(), Contains("error Terrain Scene.flat has 0 by 200 grid elements; a terrain needs at least one "
                                    "each way and is not mapped"));
  EXPECT_THAT(log.lines(), Contains("error Internal error: Shovel body not found - shovel can't be added to terrain."));
}

// The shovel has a valid body here, so the missing terrain is the only thing left to report, and
// it is a warning where a missing body is an error.
TEST(TerrainTest, ShovelWithoutTerrains) {
  MappedLoad load(terrainBundles());
  WarningLog log;
  load.map("Scene is Physics3D.System:\n"
           "    bucket is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
           "    shovel is Terrain.Shovel:\n        body: bucket\n");
  EXPECT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
  EXPECT_THAT(log.lines(), Contains("warning No terrains found to add shovel to!"));
}

}  // namespace
}  // namespace zelktavrin::test
