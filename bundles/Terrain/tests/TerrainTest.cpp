// The Terrain bundle's nine classes: their table, the terrain material
// native and how a call reaches it, members that keep only their own class,
// the Int strictness of the grid counts, and registration.
#include <tavrin/Terrain/Bundle.h>

#include "BundleTesting.h"
#include "Terrain_internal.h"

namespace tavrin::bundletest {
namespace {

using TerrainClass = tavrin::Terrain::Terrain;
using tavrin::Terrain::Shovel;
using tavrin::Terrain::TerrainMaterial;

// Class names, not soil names, used to build the keys "Terrain::MaterialLibrary::" + name in the
// class table, the method calls and the registration.
const Names kLibrary{"defaultTerrainMaterial", "dirt_1", "gravel_1", "iron_pellets", "sand_1", "wet_sand"};

class TerrainTest : public BundleTest {};

TEST_F(TerrainTest, ClassTable) {
  const Names material{"tavrin::Physics::Charges::Material", "tavrin::Terrain::TerrainMaterial"};
  // A row holds the key, the type names from the outermost base to the class itself, the members,
  // and last those members that hold a single object. Terrain's inertia and kinematics come from
  // its Physics3D base and are listed with its own.
  std::vector<ClassRow> rows = {
      {"Terrain::Terrain",
       {"tavrin::Physics::Bodies::Body", "tavrin::Physics3D::Bodies::Body", "tavrin::Terrain::Terrain"},
       {"element_size", "inertia", "kinematics", "material", "max_depth", "num_elements_x", "num_elements_y"},
       {"inertia", "kinematics", "material"}},
      {"Terrain::Shovel",
       {"tavrin::Terrain::Shovel"},
       {"body", "cutting_direction", "cutting_edge", "top_edge"},
       {"body", "cutting_direction", "cutting_edge", "top_edge"}},
      {"Terrain::TerrainMaterial", material, {"density", "unique_name"}, {}},
  };
  for (const auto& name : kLibrary) {
    // A library class adds only its own type name after TerrainMaterial's two, and no member: its
    // rows repeat density and unique_name.
    Names types = material;
    types.push_back("tavrin::Terrain::MaterialLibrary::" + name);
    rows.push_back({"Terrain::MaterialLibrary::" + name, types, {"density", "unique_name"}, {}});
  }
  for (const auto& row : rows) checkRow(row);
  // A terrain made straight from its factory holds no objects yet. The material that the
  // end-to-end test finds on its ground comes with loading a model.
  auto terrain = make("Terrain::Terrain");
  for (const char* member : {"inertia", "kinematics", "material"}) {
    EXPECT_TRUE(terrain->getDynamic(member).isUndefined()) << member;
  }
}

// True for exactly the seven bytes "default", whatever the class.
TEST_F(TerrainTest, DefaultTerrainMaterialIsTheNameDefault) {
  // Each false name misses "default" by one thing: a capital, a space after or before, one letter
  // more, or no text at all.
  const std::pair<const char*, bool> names[] = {
      {"default", true}, {"Default", false}, {"default ", false}, {" default", false}, {"defaults", false}, {"", false},
  };
  for (const auto& [name, expected] : names) {
    auto material = make<TerrainMaterial>("Terrain::TerrainMaterial");
    material->setDynamic("unique_name", Any(name));
    EXPECT_EQ(material->is_default_terrain_material(), expected) << '"' << name << '"';
    // Asked a second time by name, so that the method table's entry and the C++ method must give
    // the same answer.
    EXPECT_EQ(material->callDynamic("is_default_terrain_material", {}), Any(expected)) << '"' << name << '"';
  }
  // The name is swapped across classes: a dirt_1 called "default" answers true, and the default
  // library material called "sand_1" answers false.
  auto dirt = make<TerrainMaterial>("Terrain::MaterialLibrary::dirt_1");
  dirt->setDynamic("unique_name", Any("default"));
  EXPECT_TRUE(dirt->is_default_terrain_material());
  auto library = make<TerrainMaterial>("Terrain::MaterialLibrary::defaultTerrainMaterial");
  library->setDynamic("unique_name", Any("sand_1"));
  EXPECT_FALSE(library->is_default_terrain_material());
  EXPECT_FALSE(make<TerrainMaterial>("Terrain::TerrainMaterial")->is_default_terrain_material())
      << "a new material has no name yet";
}

// The one entry lives in TerrainMaterial's table; a library material reaches
// it along its bases, and a call with arguments is answered like one without.
TEST_F(TerrainTest, MethodCallsReachTheNativeAlongTheBases) {
  using namespace tavrin::Terrain;
  EXPECT_EQ(Terrain__TerrainMaterial__methodMap.size(), 1u);
  EXPECT_TRUE(Terrain__TerrainMaterial__methodMap.contains("is_default_terrain_material"));
  // With the library classes' own tables empty, the answers in the loop below can only come from
  // the entry of their base.
  EXPECT_TRUE(MaterialLibrary::Terrain__MaterialLibrary__dirt_1__methodMap.empty());
  EXPECT_TRUE(MaterialLibrary::Terrain__MaterialLibrary__defaultTerrainMaterial__methodMap.empty());
  for (const auto& name : kLibrary) {
    auto material = make("Terrain::MaterialLibrary::" + name);
    material->setDynamic("unique_name", Any("default"));
    EXPECT_EQ(material->callDynamic("is_default_terrain_material", {}), Any(true)) << name;
    EXPECT_EQ(material->callDynamic("is_default_terrain_material", {Any(1L), Any("x")}), Any(true)) << name;
  }
  // Neither class has TerrainMaterial among its bases, so the lookup finds no entry. An unknown
  // method gives an undefined value and does not throw.
  for (const char* key : {"Terrain::Terrain", "Terrain::Shovel"}) {
    EXPECT_TRUE(make(key)->callDynamic("is_default_terrain_material", {}).isUndefined()) << key;
  }
  EXPECT_TRUE(Terrain__Terrain__methodMap.empty());
  EXPECT_TRUE(Terrain__Shovel__methodMap.empty());
}

// Two outcomes are kept apart here: an object of another class empties the member without an
// error, while a value that is no object throws. The material and the body are first set to a
// fitting object, so that the emptying can be seen.
TEST_F(TerrainTest, MembersKeepOnlyTheirOwnClass) {
  auto terrain = make<TerrainClass>("Terrain::Terrain");
  // A library material is accepted because it derives from TerrainMaterial, the class the member
  // holds.
  auto soil = make("Terrain::MaterialLibrary::sand_1");
  terrain->setDynamic("material", Any(soil));
  EXPECT_EQ(terrain->material(), soil);
  terrain->setDynamic("material", Any(make("Physics::Charges::Material")));
  EXPECT_FALSE(terrain->material()) << "a plain physics material is no terrain material";
  EXPECT_TRUE(terrain->getDynamic("material").isUndefined());
  auto kinematics = make("Physics3D::Bodies::Kinematics");
  terrain->setDynamic("kinematics", Any(kinematics));
  EXPECT_EQ(terrain->getDynamic("kinematics").asObject(), kinematics) << "the Physics3D body's member";

  auto shovel = make<Shovel>("Terrain::Shovel");
  auto rigid = make("Physics3D::Bodies::RigidBody");
  shovel->setDynamic("body", Any(rigid));
  EXPECT_EQ(shovel->body(), rigid);
  // Physics3D::Bodies::Body is the wider class; the shovel's member takes only a RigidBody, so the
  // one set before is dropped.
  shovel->setDynamic("body", Any(make("Physics3D::Bodies::Body")));
  EXPECT_FALSE(shovel->body()) << "a body that is not rigid";
  shovel->setDynamic("cutting_edge", Any(make("Math::Vec3")));
  EXPECT_FALSE(shovel->cutting_edge());
  EXPECT_EQ(failure([&] { shovel->setDynamic("top_edge", Any(1.0)); }), "Any does not represent an Object");

  auto material = make<TerrainMaterial>("Terrain::MaterialLibrary::iron_pellets");
  // An Int given to a Real member is widened: 2 reads back as 2.0.
  material->setDynamic("density", Any(2L));
  EXPECT_EQ(material->density(), 2.0) << "the inherited density";
}

// The grid counts take Ints only; zero and negative values are kept as
// given, for the mapping to refuse.
TEST_F(TerrainTest, GridCountsAreStrictInts) {
  auto terrain = make<TerrainClass>("Terrain::Terrain");
  terrain->setDynamic("num_elements_x", Any(4L));
  // Even a whole Real is refused, and true is not taken as 1. The failed call leaves the earlier 4
  // in place, unlike a list member such as CollisionGroup's bodies, which is emptied before the
  // value is read.
  EXPECT_EQ(failure([&] { terrain->setDynamic("num_elements_x", Any(2.0)); }), "Any does not represent an Int");
  EXPECT_EQ(failure([&] { terrain->setDynamic("num_elements_y", Any(true)); }), "Any does not represent an Int");
  EXPECT_EQ(terrain->num_elements_x(), 4) << "the value stays";
  for (long count : {0L, -3L}) {
    terrain->setDynamic("num_elements_y", Any(count));
    EXPECT_EQ(terrain->num_elements_y(), count);
  }
  // The Real members are looser than the counts: an Int 2 is taken and read back as the Real 2.0,
  // but text still throws.
  terrain->setDynamic("element_size", Any(2L));
  EXPECT_EQ(terrain->element_size(), 2.0);
  EXPECT_EQ(terrain->getDynamic("element_size"), Any(2.0));
  EXPECT_EQ(failure([&] { terrain->setDynamic("max_depth", Any("deep")); }), "Any does not represent a Real");
}

// Expects nine keys, the six library classes and the three others. A class added to the bundle has
// to be entered here as well as in the class table.
TEST_F(TerrainTest, Registration) {
  Names keys;
  for (const auto& name : kLibrary) keys.push_back("Terrain::MaterialLibrary::" + name);
  for (const char* name : {"Terrain::Shovel", "Terrain::Terrain", "Terrain::TerrainMaterial"}) keys.push_back(name);
  checkRegistration(&Terrain_register_factories, keys);
  // The method table is shared by the whole process, so registering again must write the same key
  // over: the size stays 1 however often the factories are entered.
  EXPECT_EQ(tavrin::Terrain::Terrain__TerrainMaterial__methodMap.size(), 1u) << "written again, not added";
}

}  // namespace
}  // namespace tavrin::bundletest
