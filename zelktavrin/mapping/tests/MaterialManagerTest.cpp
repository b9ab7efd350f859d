// The material manager: one canonical material per unique name and one
// enabled contact model per pair of names across the scenes merged into it,
// the conflicts it logs, and the equality rules it merges by.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/Physics/Interactions/Dissipation/DefaultFriction.h>
#include <tavrin/Physics/Interactions/Flexibility/DefaultFlexibility.h>
#include <tavrin/Physics/Interactions/SurfaceContact/Model.h>
#include <tavrin/Physics3D/Charges/ContactGeometry.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/Terrain/Terrain.h>
#include <tavrin/Terrain/TerrainMaterial.h>
#include <zelkSDK/MaterialManager.h>

#include "MappingTestSupport.h"
#include "WarningLog.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tavrin::Physics::Charges::Material;
using tavrin::Physics::Interactions::SurfaceContact::Model;
using tavrin::Physics3D::Charges::ContactGeometry;

// Three steel materials (two equal, one heavier) and rubber, as const models.
const char* const kMaterials =
    "const SteelA is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7800\n"
    "const SteelB is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7800\n"
    "const SteelHeavy is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7850\n"
    "const Rubber is Physics.Charges.Material:\n    unique_name: \"rubber\"\n    density: 1100\n"
    "const RubberB is Physics.Charges.Material:\n    unique_name: \"rubber\"\n    density: 1100\n";

// A body `name` with one box of the material (the default one when empty).
std::string box(const std::string& name, const std::string& material) {
  // The four-space indent makes the body a member of Scene, so box("a", "SteelA") is reached as
  // "a.box" and named Scene.a.box. The colon after Box opens a block and is written only when a
  // material line follows it. With an empty material the geometry keeps a default one of its own,
  // which the cases know as "Scene.a.box.material".
  return "    " + name + " is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box" +
         (material.empty() ? "\n" : ":\n            material: " + material + "\n");
}

// Whether `extra` brings its own friction is decided by a plain search for the word "friction":
// kDry04 contains it, so the default line is dropped, while "        enabled: false\n" does not,
// so the default line stays. `extra` is appended as it is and must bring its own eight-space
// indent and final newline.
std::string contact(const std::string& name, const std::string& m1, const std::string& m2,
                    const std::string& extra = "") {
  // Dry friction unless `extra` gives another.
  const std::string friction = extra.find("friction") == std::string::npos
                                   ? "        friction becomes Physics.Interactions.Dissipation.DefaultDryFriction\n"
                                   : "";
  return "    " + name + " is Physics.Interactions.SurfaceContact.Model:\n        material_1: " + m1 +
         "\n        material_2: " + m2 + "\n" + friction + extra;
}

// The materials stand before Scene as constants of the text, so their names are bare ("SteelA"),
// while bodies and contact models are named with the "Scene." prefix. The expected log lines rely
// on this. `parts` must be lines already indented by four spaces.
std::string scene(const std::string& parts) { return kMaterials + std::string("Scene is Physics3D.System:\n") + parts; }

// Keeps the lines in the order they were logged, and the tests compare the whole list. An
// additional error, a missing one or two in another order therefore fails a case, while lines of
// other levels do not matter.
std::vector<std::string> problems(const WarningLog& log) {
  std::vector<std::string> lines;
  // rfind with position 0 can match at the very start of the line alone, so this is a prefix test:
  // a line that has "error " further in is not taken.
  for (const auto& line : log.lines())
    if (line.rfind("error ", 0) == 0 || line.rfind("warning ", 0) == 0) lines.push_back(line);
  return lines;
}

// The path is relative to the scene and must lead to a contact geometry, since the result of the
// lookup is dereferenced unchecked. A geometry without a material gives "none", which shows up as
// a failed comparison instead of a crash.
std::string materialOf(MappedLoad& load, const std::string& geometry) {
  auto material = load.at<ContactGeometry>(geometry)->material();
  return material ? material->getName() : "none";
}

bool enabled(MappedLoad& load, const std::string& model) { return load.at<Model>(model)->enabled(); }

// Gives entries such as "steel=SteelA": the unique name and the name of the material that is
// canonical for it. Sorting them makes the expected list independent of the order in which the
// manager's map is walked.
std::vector<std::string> registry(const TavrinMaterialManager& manager) {
  std::vector<std::string> entries;
  for (const auto& [name, material] : manager.getMaterialsByUniqueName()) entries.push_back(name + "=" + material->getName());
  std::sort(entries.begin(), entries.end());
  return entries;
}

// Test names made from parameters may hold letters, digits and underscores, so the spaces and
// punctuation of a sentence are replaced one by one: "two pairs, the last" becomes
// "two_pairs__the_last". Names must also differ within a suite, so two cases whose texts differ in
// punctuation alone would collide.
std::string caseName(const std::string& text) {
  std::string name = text;
  // The cast in the condition matters: isalnum is undefined for negative values, which a plain
  // char may hold.
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// One scene handed to a fresh manager, and what must be true afterwards. `materials` and `enabled`
// are checked for the entries listed, so leaving one out claims nothing. `log` and `registry` are
// compared whole, so an empty list there claims that nothing was logged or registered.
struct MergeCase {
  const char* name;
  std::string parts;
  // The expected return value of registerAndMergeScene. It is false in the rows that expect an
  // error line and true in the others, including those where a model is switched off.
  bool merged;
  std::vector<std::string> log;
  std::vector<std::pair<const char*, const char*>> materials;  // geometry -> material
  std::vector<std::pair<const char*, bool>> enabled;           // contact model -> enabled
  std::vector<std::string> registry;
};

// Its coefficient differs from that of the default dry friction, so a model with it disagrees with
// one made without `extra`. It has to be defined above the tables that use it: they are filled at
// start-up in the order of definition, and a table placed earlier would copy a string not yet
// constructed.
const std::string kDry04 = "        friction becomes Physics.Interactions.Dissipation.DefaultDryFriction:\n"
                           "            coefficient: 0.4\n";

// In the second row box a names SteelB but ends with SteelA, the steel of c1, the model that
// stays, and the registry is still empty: materials that come from contact models are not listed
// there. In the mismatch rows the model merged away is named first and gives the order of the
// names, so c2 (Rubber, SteelA) reads "rubber and steel". In the row of one name c2's two steels
// meet c1's two, and SteelHeavy (7850) against SteelA (7800) is what fails.
const MergeCase kMergeCases[] = {
    {"a scene without materials changes nothing", "    empty is Physics3D.System\n", true, {}, {}, {}, {}},
    {"equal models of one pair in either order: the first stays",
     box("a", "SteelB") + contact("c1", "SteelA", "Rubber") + contact("c2", "RubberB", "SteelB"),
     true,
     {},
     {{"a.box", "SteelA"}},
     {{"c1", true}, {"c2", false}},
     {}},
    {"models of one pair that differ: nothing is switched off",
     contact("c1", "SteelA", "Rubber") + contact("c2", "Rubber", "SteelA", kDry04),
     false,
     {"error Mismatch in surface contact models between unique_names rubber and steel, unable to merge: Scene.c2 and "
      "Scene.c1"},
     {},
     {{"c1", true}, {"c2", true}},
     {}},
    {"equal materials of one name become one", box("a", "SteelA") + box("b", "SteelB"), true, {},
     {{"a.box", "SteelA"}, {"b.box", "SteelA"}}, {}, {"steel=SteelA"}},
    {"unequal materials of one name: nothing repointed or registered", box("a", "SteelA") + box("b", "SteelHeavy"),
     false, {"error Materials with same unique name steel did not match SteelHeavy SteelA"},
     {{"a.box", "SteelA"}, {"b.box", "SteelHeavy"}}, {}, {}},
    {"a contact model's material wins without comparison", box("a", "SteelHeavy") + contact("c", "SteelA", "Rubber"),
     true, {}, {{"a.box", "SteelA"}}, {{"c", true}}, {}},
    {"a default material is left alone", box("a", ""), true, {}, {{"a.box", "Scene.a.box.material"}}, {}, {}},
    {"a pair of one name compares all four pairings",
     contact("c1", "SteelA", "SteelB") + contact("c2", "SteelB", "SteelHeavy"), false,
     {"error Mismatch in material steel: SteelHeavy != SteelA, unable to merge: Scene.c2 and Scene.c1"}, {},
     {{"c1", true}, {"c2", true}}, {}},
    {"a switched-off canonical model keeps its pair off",
     contact("c1", "SteelA", "Rubber", "        enabled: false\n") + contact("c2", "Rubber", "SteelA"), true, {}, {},
     {{"c1", false}, {"c2", false}}, {}},
};

class MergeTest : public ::testing::TestWithParam<MergeCase> {};

// Works on the loaded scene without a simulation: the manager repoints geometries and switches
// models off in the scene's own objects, and the helpers then read these back from `load`.
TEST_P(MergeTest, OneScene) {
  const MergeCase& c = GetParam();
  MappedLoad load;
  // An ASSERT because the lines below dereference the root. After a failed load an EXPECT would go
  // on and crash the test program instead of failing this one case.
  ASSERT_TRUE(load.load(scene(c.parts)));
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  TavrinMaterialManager manager;
  WarningLog log;
  EXPECT_EQ(manager.registerAndMergeScene(*std::dynamic_pointer_cast<tavrin::Physics3D::System>(load.root)), c.merged);
  EXPECT_EQ(problems(log), c.log);
  for (const auto& [geometry, material] : c.materials) EXPECT_EQ(materialOf(load, geometry), material) << geometry;
  for (const auto& [model, on] : c.enabled) EXPECT_EQ(enabled(load, model), on) << model;
  EXPECT_EQ(registry(manager), c.registry);
}

INSTANTIATE_TEST_SUITE_P(MaterialManager, MergeTest, ::testing::ValuesIn(kMergeCases),
                         [](const auto& info) { return caseName(info.param.name); });


// Two scenes mapped by two mappers into one simulation, sharing one manager:
// the second merge is checked against what the first registered. The first
// scene uses SteelA and Rubber, the second SteelB and RubberB (equal to them)
// or SteelHeavy.
struct TwoScenesCase {
  // Two scene texts and the state after both were mapped. The int in the lists below is the scene,
  // 0 for the first and 1 for the second. As the state is read at the end, an entry for scene 0
  // also shows what mapping the second scene did to the first.
  const char* name;
  std::string first;
  std::string second;
  std::vector<std::string> log;
  std::vector<std::tuple<int, const char*, const char*>> materials;  // scene, geometry, material
  std::vector<std::tuple<int, const char*, bool>> enabled;          // scene, contact model, enabled
};

// A model that differs from one registered by an earlier scene is switched off although the merge
// fails and box a keeps SteelB; within one scene a mismatch leaves both models on. In the last row
// the first scene fails with 7800 against 7850 and registers nothing, but its geometries stay
// known to the manager. SteelB of the second scene then becomes canonical and the three boxes take
// it, the one of SteelHeavy included.
const TwoScenesCase kTwoScenesCases[] = {
    {"an equal model of a registered pair is switched off",
     box("a", "SteelA") + box("b", "Rubber") + contact("c", "SteelA", "Rubber"),
     box("a", "SteelB") + box("b", "RubberB") + contact("c", "RubberB", "SteelB"),
     {},
     {{1, "a.box", "SteelA"}, {1, "b.box", "Rubber"}},
     {{0, "c", true}, {1, "c", false}}},
    {"a different model of a registered pair fails and is switched off",
     box("a", "SteelA") + box("b", "Rubber") + contact("c", "SteelA", "Rubber"),
     box("a", "SteelB") + box("b", "RubberB") + contact("c", "SteelB", "RubberB", kDry04),
     {"error Mismatch in surface contact models between unique_names steel and rubber, unable to merge: Scene.c and "
      "Scene.c"},
     {{1, "a.box", "SteelB"}},
     {{0, "c", true}, {1, "c", false}}},
    {"a new model between registered names fails", box("a", "SteelA") + box("b", "Rubber"),
     box("a", "SteelB") + contact("c", "SteelB", "RubberB"),
     {"error Missing surface contact model between steel and rubber"}, {}, {}},
    {"registered names without the registered model fail",
     box("a", "SteelA") + box("b", "Rubber") + contact("c", "SteelA", "Rubber"),
     box("a", "SteelB") + box("b", "RubberB"),
     {"error Unexpected new surface contact model between steel and rubber"}, {}, {}},
    {"a later merge repoints the geometries of a failed one", box("a", "SteelA") + box("b", "SteelHeavy"),
     box("a", "SteelB"),
     {"error Materials with same unique name steel did not match SteelHeavy SteelA"},
     {{0, "a.box", "SteelB"}, {0, "b.box", "SteelB"}, {1, "a.box", "SteelB"}}, {}},
};

class TwoScenesTest : public ::testing::TestWithParam<TwoScenesCase> {};

// The scenes are mapped one after the other into one simulation, and the checks wait until both
// are done, because the second mapping may change objects of the first scene.
TEST_P(TwoScenesTest, SharedManager) {
  const TwoScenesCase& c = GetParam();
  auto manager = std::make_shared<TavrinMaterialManager>();
  MappedLoad loads[2];
  // Must come before the first map call. The manager keeps its tables by simulation, so with a
  // simulation of its own the second scene would not be compared with the first, and the expected
  // errors would not appear.
  loads[1].simulation = loads[0].simulation;
  WarningLog log;
  for (int i = 0; i < 2; ++i) {
    loads[i].manager = manager;
    loads[i].map(scene(i == 0 ? c.first : c.second));
    // Holds for the rows with a failing merge too: a disagreement between materials or models goes
    // to the log and not into the diagnostics of the load.
    EXPECT_THAT(loads[i].diagnostics(), IsEmpty()) << i;
  }
  EXPECT_EQ(problems(log), c.log);
  for (const auto& [i, geometry, material] : c.materials)
    EXPECT_EQ(materialOf(loads[i], geometry), material) << i << " " << geometry;
  for (const auto& [i, model, on] : c.enabled) EXPECT_EQ(enabled(loads[i], model), on) << i << " " << model;
}

// One engine contact material for the pair when the second scene's model is
// merged away.
TEST(MaterialManagerTest, MergedScenesShareOneContactMaterial) {
  auto manager = std::make_shared<TavrinMaterialManager>();
  MappedLoad loads[2];
  loads[1].simulation = loads[0].simulation;
  loads[0].manager = loads[1].manager = manager;
  loads[0].map(scene(box("a", "SteelA") + box("b", "Rubber") + contact("c", "SteelA", "Rubber")));
  loads[1].map(scene(box("a", "SteelB") + box("b", "RubberB") + contact("c", "RubberB", "SteelB", "")));
  auto* engine = loads[0].simulation->getMaterialManager();
  // The second model names the pair the other way round (RubberB, SteelB) and is still found to be
  // the same pair, so the engine gets one contact material and not two.
  EXPECT_EQ(engine->getContactMaterialVector().size(), 1u);
  EXPECT_EQ(manager->getSurfaceContactModels(loads[0].simulation.get()).size(), 1u);
  // Merging shares materials, not geometries: two boxes in each of two scenes are 4 entries.
  EXPECT_EQ(manager->getContactGeometries(loads[0].simulation.get()).size(), 4u);
  // The scenes merged without a simulation are another room.
  EXPECT_THAT(manager->getContactGeometries(), IsEmpty());
}

// Two scenes, each a steel box and a rubber ball with a contact model of
// its own friction between them (or none), mapped by two mappers into one
// simulation, with one shared manager or each with its own. Under the shared
// one every geometry of a unique name takes the one engine material of that
// name, so the pair's one enabled model binds the boxes and balls of both
// scenes: the first scene's, the second's switched off whether it agrees or
// (failing the merge) not; the second's when the first has none.
struct AcrossScenesCase {
  const char* name;
  bool shared;
  const char* first;   // the friction of each scene's model, "" for none
  const char* second;
  // For two separate managers with 0.3 and 0.9 this is {{0.3, none}, {none, 0.9}}: box 0 meets
  // ball 0 with 0.3 and has no contact material with ball 1, because the second scene brought
  // engine materials of its own.
  double meet[2][2];   // the friction between the box of scene i and the ball of scene j; NaN: none
  std::vector<std::string> log;
};

// NaN is unequal to every value, itself included, so it can't be mistaken for a friction, but it
// also can't be looked for with ==. The test has to ask std::isnan.
constexpr double kNone = std::numeric_limits<double>::quiet_NaN();

// The rows with separate managers expect an empty log even where the frictions differ, since each
// manager sees one scene and has nothing to compare it with. In the third row the merge fails for
// want of a registered model, and yet the second scene's 0.9 binds the boxes and balls of both
// scenes.
const AcrossScenesCase kAcrossScenesCases[] = {
    {"shared equal models", true, "0.3", "0.3", {{0.3, 0.3}, {0.3, 0.3}}, {}},
    {"shared differing models", true, "0.3", "0.9", {{0.3, 0.3}, {0.3, 0.3}},
     {"error Mismatch in surface contact models between unique_names steel and rubber, unable to merge: Scene.c and "
      "Scene.c"}},
    {"shared, the first scene without a model", true, "", "0.9", {{0.9, 0.9}, {0.9, 0.9}},
     {"error Missing surface contact model between steel and rubber"}},
    {"separate equal models", false, "0.3", "0.3", {{0.3, kNone}, {kNone, 0.3}}, {}},
    {"separate differing models", false, "0.3", "0.9", {{0.3, kNone}, {kNone, 0.9}}, {}},
    {"separate, the first scene without a model", false, "", "0.9", {{kNone, kNone}, {kNone, 0.9}}, {}},
};

class AcrossScenesTest : public ::testing::TestWithParam<AcrossScenesCase> {};

// Maps both scenes, then checks in turn which contact models are on, what was logged, the engine's
// friction for the four pairings of box and ball, and how many steels the engine holds.
TEST_P(AcrossScenesTest, ContactMaterialOfEveryPair) {
  const AcrossScenesCase& c = GetParam();
  auto shared = std::make_shared<TavrinMaterialManager>();
  MappedLoad loads[2];
  loads[1].simulation = loads[0].simulation;
  WarningLog log;
  for (int i = 0; i < 2; ++i) {
    const std::string friction = i == 0 ? c.first : c.second;
    loads[i].manager = c.shared ? shared : std::make_shared<TavrinMaterialManager>();
    // The friction is pasted into the text as written in the table, so "0.3" is read as the same
    // double as the literal 0.3 in `meet`. That is why the frictions can be compared exactly
    // further down.
    loads[i].map(scene(box("a", "SteelA") +
                       "    b is Physics3D.Bodies.RigidBody:\n        ball is Physics3D.Charges.Sphere:\n"
                       "            material: Rubber\n" +
                       (friction.empty() ? std::string()
                                         : contact("c", "SteelA", "Rubber",
                                                   "        friction becomes Physics.Interactions.Dissipation."
                                                   "DefaultDryFriction:\n            coefficient: " + friction + "\n"))));
  }
  for (auto& load : loads) EXPECT_THAT(load.diagnostics(), IsEmpty());
  // One enabled model of the pair under the shared manager: the first
  // scene's, when it has one.
  for (int i = 0; i < 2; ++i) {
    // Tests the first character of the C string: an empty one means that this scene was written
    // without a model c, and asking whether it is enabled would dereference an object that does
    // not exist.
    if (!*(i == 0 ? c.first : c.second)) continue;
    // Off is expected for one combination: a shared manager, the second scene, and a first scene
    // with a model. For "0.3" and "0.9" under the shared manager i = 0 gives true and i = 1 gives
    // false. With "" and "0.9" the second scene's model stays on.
    EXPECT_EQ(enabled(loads[i], "c"), !(c.shared && i == 1 && *c.first)) << i;
  }
  EXPECT_EQ(problems(log), c.log);
  // Goes from the scene's geometry to the engine geometry its own mapper made, and from there to
  // the engine material. The check is an EXPECT because an ASSERT can't be used in a function that
  // returns a value, so the null case is handled again in the return.
  auto geometry = [&](int i, const char* path) {
    auto found = loads[i].mapper->lookupZelkGeometry(loads[i].at<ContactGeometry>(path));
    EXPECT_TRUE(found && found->getMaterial()) << i << " " << path;
    return found ? found->getMaterial() : nullptr;
  };
  auto* engine = loads[0].simulation->getMaterialManager();
  for (int i = 0; i < 2; ++i)
    for (int j = 0; j < 2; ++j) {
      auto* contact = engine->getContactMaterial(geometry(i, "a.box"), geometry(j, "b.ball"));
      // A missing contact material becomes NaN, which equals no expected number. Where a friction
      // is expected, its absence therefore fails the comparison below instead of dereferencing
      // null.
      const double friction = contact ? contact->getFrictionCoefficient() : kNone;
      if (std::isnan(c.meet[i][j])) {
        EXPECT_FALSE(contact) << "box " << i << ", ball " << j << ": " << friction;
      } else {
        EXPECT_EQ(friction, c.meet[i][j]) << "box " << i << ", ball " << j;
      }
    }
  // One engine steel under the shared manager, one for each scene otherwise,
  // each with the model's density.
  std::size_t steels = 0;
  // Counts by the engine material's name, which is the unique name "steel" and not SteelA. Both
  // scenes use SteelA, so the density is 7800 in either case and the count alone tells shared from
  // separate managers.
  for (const auto& material : engine->getMaterialVector())
    if (material->getName().str() == "steel") {
      ++steels;
      EXPECT_EQ(material->getBulkMaterial()->getDensity(), 7800);
    }
  EXPECT_EQ(steels, c.shared ? 1u : 2u);
}

INSTANTIATE_TEST_SUITE_P(MaterialManager, AcrossScenesTest, ::testing::ValuesIn(kAcrossScenesCases),
                         [](const auto& info) { return caseName(info.param.name); });

// A material of a unique name that differs from the one mapped before under
// the shared manager keeps an engine material of its own, with its density.
TEST(MaterialManagerTest, ADifferingMaterialKeepsItsOwnEngineMaterial) {
  auto manager = std::make_shared<TavrinMaterialManager>();
  MappedLoad loads[2];
  loads[1].simulation = loads[0].simulation;
  loads[0].manager = loads[1].manager = manager;
  loads[0].map(scene(box("a", "SteelA")));
  // Puts an unequal and an equal steel into one scene, which shows that sharing is decided for
  // each material and not for the scene as a whole: box a (7850) gets an engine material of its
  // own, and box b (7800, as SteelA) gets the one of the first scene.
  loads[1].map(scene(box("a", "SteelHeavy") + box("b", "SteelB")));
  auto material = [&](int i, const char* path) {
    auto geometry = loads[i].mapper->lookupZelkGeometry(loads[i].at<ContactGeometry>(path));
    return geometry ? geometry->getMaterial() : nullptr;
  };
  ASSERT_TRUE(material(0, "a.box") && material(1, "a.box"));
  EXPECT_NE(material(1, "a.box"), material(0, "a.box"));
  EXPECT_EQ(material(1, "a.box")->getBulkMaterial()->getDensity(), 7850);
  EXPECT_EQ(material(1, "b.box"), material(0, "a.box"));
}

// Scenes of a steel box, a rubber ball and a wood plank (or fewer), each with
// contact models from steel to the others, mapped one after another by
// mappers sharing one manager into one or two simulations. Loading a scene
// changes no pair of an earlier scene; a scene whose steel keeps an engine
// material of its own (a failed merge repoints nothing) meets by its own
// models; each simulation has the manager's tables of its own.
struct SeriesScene {
  // The tables name these fields with designated initializers, which must follow the order of
  // declaration. Reordering the fields breaks the tables, while those a row leaves out take the
  // defaults given here.
  double density = 7800;
  double youngsModulus = 0;  // 0: a plain material
  std::vector<std::pair<const char*, double>> models;  // to "Rubber" or "Wood", with its friction, in order
  // Index of the simulation the scene is mapped into. The numbers used in a case must leave no
  // gap, because the test walks through the simulations up to the highest one and dereferences
  // each.
  int simulation = 0;
  bool replacesSimulation = false;  // the simulation and its scenes go before this scene comes
  bool ball = true;
  bool plank = false;
  // Checked against that body in every live scene of the same simulation, not just this one. A
  // scene with ball = false may thus still list "ball", as in the case of a rubber only a model
  // names: its box is tested against the ball of the second scene.
  std::vector<std::pair<const char*, double>> meets;  // "ball" or "plank": the friction the box meets it by
};

struct SeriesCase {
  const char* name;
  std::vector<SeriesScene> scenes;
  std::vector<std::string> log;
  // The position in the list is the simulation's number, and the list must be as long as the
  // number of simulations the scenes use. {{2, 1}} reads: one simulation with two contact
  // materials and one steel.
  std::vector<std::pair<std::size_t, std::size_t>> engine;  // each live simulation: contact materials, steels
};

// Every scene calls its steel "Steel" and its root "Scene", whatever the values, so log lines
// about two scenes show the same name on both sides, as in "Steel != Steel".
std::string seriesText(const SeriesScene& s) {
  std::string text = s.youngsModulus == 0
                         ? "const Steel is Physics.Charges.Material:\n    unique_name: \"steel\"\n"
                         : "const Steel is Physics.Charges.LinearElasticMaterial:\n    unique_name: \"steel\"\n"
                           "    youngs_modulus: " + std::to_string(s.youngsModulus) + "\n";
  // The density line continues the block of Steel that either branch above left open, so it has to
  // be appended before Rubber begins. to_string writes six decimals: 0.3 becomes "0.300000" and
  // reads back as the same double, but a value that needs more decimals would be changed and would
  // fail the exact comparison in the test.
  text += "    density: " + std::to_string(s.density) + "\n" +
          "const Rubber is Physics.Charges.Material:\n    unique_name: \"rubber\"\n    density: 1100\n"
          "const Wood is Physics.Charges.Material:\n    unique_name: \"wood\"\n    density: 600\n"
          "Scene is Physics3D.System:\n" + box("box", "Steel");
  if (s.ball)
    text += "    ball is Physics3D.Bodies.RigidBody:\n        ball is Physics3D.Charges.Sphere:\n"
            "            material: Rubber\n";
  if (s.plank) text += box("plank", "Wood");
  // The models are written in the order of the list, and their names are built from the material,
  // c_Rubber and c_Wood, which is what mismatch() expects in the log. A material listed twice
  // would give two members of one name.
  for (const auto& [other, friction] : s.models)
    text += contact(std::string("c_") + other, "Steel", other,
                    "        friction becomes Physics.Interactions.Dissipation.DryConeFriction:\n"
                    "            coefficient: " + std::to_string(friction) + "\n");
  return text;
}

// Deals the scenes out in turn: three scenes over two simulations go to 0, 1 and 0. As they agree
// in everything, a case made of them expects no log line and one steel in each simulation, however
// many scenes there are.
std::vector<SeriesScene> equalScenes(int count, int simulations) {
  std::vector<SeriesScene> scenes(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    auto& scene = scenes[static_cast<std::size_t>(i)];
    scene.models = {{"Rubber", 0.3}};
    scene.simulation = i % simulations;
    scene.meets = {{"ball", 0.3}};
  }
  return scenes;
}

// The second scene's expected frictions are those of the first, 0.3 and 0.5, whatever models
// `second` gives it. The steels are equal, so both scenes use one engine steel, and its pairs are
// already set by the first scene.
std::vector<SeriesScene> twoPairs(std::vector<std::pair<const char*, double>> second) {
  return {{.models = {{"Rubber", 0.3}, {"Wood", 0.5}}, .plank = true, .meets = {{"ball", 0.3}, {"plank", 0.5}}},
          {.models = std::move(second), .plank = true, .meets = {{"ball", 0.3}, {"plank", 0.5}}}};
}

// Covers the case where both models are written steel first and both are named after the same
// material, as seriesText does. The unique name is the constant's name with a small first letter,
// so "Wood" gives "steel and wood" and Scene.c_Wood twice. `other` must not be empty.
std::string mismatch(const char* other) {
  const std::string name = std::string("Scene.c_") + other;
  std::string lower = other;
  lower[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(lower[0])));
  return "error Mismatch in surface contact models between unique_names steel and " + lower +
         ", unable to merge: " + name + " and " + name;
}

// Expected when the models agree and the densities do not. When the friction differs as well, the
// case of a heavier steel with its own model expects the model mismatch line instead, and not
// both.
const std::string kHeavierSteel =
    "error Mismatch in material steel: Steel != Steel, unable to merge: Scene.c_Rubber and Scene.c_Rubber";

// The heavier steel fails the merge and stays a second engine steel, so the counts are {2, 2}. The
// stiffer one with an equal model is merged without a word, as Young's modulus is not compared:
// {1, 1}. In the case of a third heavier steel, that steel equals the second scene's, so it shares
// its engine material and meets by 0.9, although its own model says 0.5. Where the first scene has
// no model, the second scene's failed merge registers no pair, so the third is told of a missing
// model again, besides the mismatch.
const SeriesCase kSeriesCases[] = {
    {"a heavier steel with an equal model meets by it",
     {{.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.density = 7850, .models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}}},
     {kHeavierSteel},
     {{2, 2}}},
    {"a heavier steel with a model of its own meets by it",
     {{.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.density = 7850, .models = {{"Rubber", 0.9}}, .meets = {{"ball", 0.9}}}},
     {mismatch("Rubber")},
     {{2, 2}}},
    {"a stiffer steel with a model of its own meets by it",
     {{.youngsModulus = 2e11, .models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.youngsModulus = 1e9, .models = {{"Rubber", 0.9}}, .meets = {{"ball", 0.9}}}},
     {mismatch("Rubber")},
     {{2, 2}}},
    {"a stiffer steel with an equal model is the one engine steel",
     {{.youngsModulus = 2e11, .models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.youngsModulus = 1e9, .models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}}},
     {},
     {{1, 1}}},
    {"two pairs disagreeing change neither", twoPairs({{"Rubber", 0.9}, {"Wood", 0.7}}),
     {mismatch("Rubber"), mismatch("Wood")}, {{2, 1}}},
    {"two pairs, the first disagreeing, change neither", twoPairs({{"Rubber", 0.9}, {"Wood", 0.5}}),
     {mismatch("Rubber")}, {{2, 1}}},
    {"two pairs, the last disagreeing, change neither", twoPairs({{"Rubber", 0.3}, {"Wood", 0.7}}),
     {mismatch("Wood")}, {{2, 1}}},
    {"a third heavier steel changes not the second's pair",
     {{.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.density = 7850, .models = {{"Rubber", 0.9}}, .meets = {{"ball", 0.9}}},
      {.density = 7850, .models = {{"Rubber", 0.5}}, .meets = {{"ball", 0.9}}}},
     {mismatch("Rubber"), mismatch("Rubber")},
     {{2, 2}}},
    {"a third model changes not the pair of one a failed merge kept",
     {{.models = {}, .meets = {{"ball", 0.9}}},
      {.models = {{"Rubber", 0.9}}, .meets = {{"ball", 0.9}}},
      {.models = {{"Rubber", 0.5}}, .meets = {{"ball", 0.9}}}},
     {"error Missing surface contact model between steel and rubber",
      "error Missing surface contact model between steel and rubber", mismatch("Rubber")},
     {{1, 1}}},
    {"two equal scenes", equalScenes(2, 1), {}, {{1, 1}}},
    {"three equal scenes", equalScenes(3, 1), {}, {{1, 1}}},
    {"ten equal scenes", equalScenes(10, 1), {}, {{1, 1}}},
    {"two scenes in two simulations", equalScenes(2, 2), {}, {{1, 1}, {1, 1}}},
    {"three scenes in two simulations", equalScenes(3, 2), {}, {{1, 1}, {1, 1}}},
    {"ten scenes in two simulations", equalScenes(10, 2), {}, {{1, 1}, {1, 1}}},
    {"a simulation replaced",
     {{.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}},
      {.models = {{"Rubber", 0.3}}, .replacesSimulation = true, .meets = {{"ball", 0.3}}},
      {.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}}},
     {},
     {{1, 1}}},
    {"the model in the second scene only binds both",
     {{.models = {}, .meets = {{"ball", 0.9}}}, {.models = {{"Rubber", 0.9}}, .meets = {{"ball", 0.9}}}},
     {"error Missing surface contact model between steel and rubber"},
     {{1, 1}}},
    {"the model in the first scene only binds both",
     {{.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}}, {.models = {}, .meets = {{"ball", 0.3}}}},
     {"error Unexpected new surface contact model between steel and rubber"},
     {{1, 1}}},
    {"a rubber only a model names",
     {{.models = {{"Rubber", 0.3}}, .ball = false, .meets = {{"ball", 0.3}}},
      {.models = {{"Rubber", 0.3}}, .meets = {{"ball", 0.3}}}},
     {},
     {{1, 1}}},
};

class SeriesTest : public ::testing::TestWithParam<SeriesCase> {};

// First maps the scenes of the case in order, replacing a simulation where asked, and then checks
// the log, each box against the bodies it should meet, and the size of the engine's tables.
TEST_P(SeriesTest, EveryPairMeetsByItsScenesModel) {
  const SeriesCase& c = GetParam();
  auto manager = std::make_shared<TavrinMaterialManager>();
  // Declared before the simulations and the loads, as locals are destroyed in reverse: loads
  // first, then simulations, then this object. Moving it below them would let simulations outlive
  // it.
  zelk::AutoInit engine;
  std::vector<zelk::ref_ptr<zelkSDK::Simulation>> simulations;
  std::vector<std::unique_ptr<MappedLoad>> loads(c.scenes.size());
  WarningLog log;
  for (std::size_t i = 0; i < c.scenes.size(); ++i) {
    const SeriesScene& scene = c.scenes[i];
    const auto at = static_cast<std::size_t>(scene.simulation);
    if (scene.replacesSimulation) {
      // Watches the simulation without keeping it alive, so it turns null once the last owner lets
      // go. The simulation must already exist here, so the first scene of a simulation can't be
      // marked as replacing it.
      zelk::observer_ptr<zelkSDK::Simulation> gone = simulations[at].get();
      // Each earlier load of this simulation holds a reference to it and has to go first. If the
      // shared manager, which lives on, kept the simulation too, the ASSERT below would fail.
      for (std::size_t j = 0; j < i; ++j)
        if (c.scenes[j].simulation == scene.simulation) loads[j].reset();
      simulations[at] = nullptr;
      ASSERT_FALSE(gone) << "the replaced simulation still lives";
    }
    // Growing the list fills it with null pointers, and the next line makes a simulation for a
    // null entry. The same line thus serves a number used for the first time and one just emptied
    // for a replacement.
    if (simulations.size() <= at) simulations.resize(at + 1);
    if (!simulations[at]) simulations[at] = new zelkSDK::Simulation();
    loads[i] = std::make_unique<MappedLoad>();
    // Set before map, so that the scene goes into the simulation of the case and not into the one
    // the load came with.
    loads[i]->simulation = simulations[at];
    loads[i]->manager = manager;
    loads[i]->map(seriesText(scene));
    EXPECT_THAT(loads[i]->diagnostics(), IsEmpty()) << i;
  }
  EXPECT_EQ(problems(log), c.log);

  auto material = [&](std::size_t i, const char* geometry) -> const zelk::Material* {
    auto found = loads[i]->mapper->lookupZelkGeometry(loads[i]->at<ContactGeometry>(geometry));
    return found ? found->getMaterial() : nullptr;
  };
  // From the short names used in `meets` to the geometry paths in the text. Each body holds one
  // geometry, called "ball" for the sphere and "box" for the plank, which gives "ball.ball" and
  // "plank.box".
  const std::pair<const char*, const char*> others[] = {{"ball", "ball.ball"}, {"plank", "plank.box"}};
  for (std::size_t i = 0; i < c.scenes.size(); ++i) {
    // Loads released with a replaced simulation are null and have nothing left to check.
    if (!loads[i]) continue;
    for (const auto& [other, expected] : c.scenes[i].meets) {
      // The result of the search is dereferenced without a test for the end, so a name in `meets`
      // must be one of the two above. The comparison goes through std::string because == on two C
      // strings would compare addresses.
      const char* path = std::find_if(std::begin(others), std::end(others),
                                      [&](const auto& entry) { return std::string(entry.first) == other; })->second;
      // The box of scene i against that body of every scene of its simulation.
      for (std::size_t j = 0; j < c.scenes.size(); ++j) {
        // Passes over scenes whose simulation was replaced and those in another simulation: their
        // materials belong to a different engine manager, where this box has no pair.
        if (!loads[j] || c.scenes[j].simulation != c.scenes[i].simulation) continue;
        if (!(std::string(other) == "ball" ? c.scenes[j].ball : c.scenes[j].plank)) continue;
        // For a heavier steel with 0.9 after a first scene with 0.3, box 0 must meet balls 0 and 1
        // by 0.3, and box 1 must meet both by 0.9. The rubber is one engine material for both
        // scenes, so it is the box's steel that decides.
        auto* contact = loads[i]->simulation->getMaterialManager()->getContactMaterial(material(i, "box.box"),
                                                                                        material(j, path));
        ASSERT_TRUE(contact) << "box " << i << ", " << other << " " << j;
        EXPECT_EQ(contact->getFrictionCoefficient(), expected) << "box " << i << ", " << other << " " << j;
      }
    }
  }
  // An ASSERT because the loop below indexes c.engine by simulation, and a list that is too short
  // would be read past its end.
  ASSERT_EQ(simulations.size(), c.engine.size());
  for (std::size_t k = 0; k < simulations.size(); ++k) {
    auto* materials = simulations[k]->getMaterialManager();
    std::size_t steels = 0;
    // The comparison inside yields 0 or 1, so adding it up counts the materials named "steel".
    for (const auto& engineMaterial : materials->getMaterialVector())
      steels += engineMaterial->getName().str() == "steel";
    EXPECT_EQ(materials->getContactMaterialVector().size(), c.engine[k].first) << "simulation " << k;
    EXPECT_EQ(steels, c.engine[k].second) << "simulation " << k;
  }
}

INSTANTIATE_TEST_SUITE_P(MaterialManager, SeriesTest, ::testing::ValuesIn(kSeriesCases),
                         [](const auto& info) { return caseName(info.param.name); });

// --- Comparison rules ----------------------------------------------------------

const char* const kCompared =
    "Scene is Physics3D.System:\n"
    "    plain is Physics.Interactions.Dissipation.DefaultDryFriction\n"
    "    direct is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_friction_solve_type: \"DIRECT\"\n"
    "    iterative is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_friction_solve_type: \"ITERATIVE\"\n"
    "    wrong_case is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_friction_solve_type: \"Direct\"\n"
    "    split is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_friction_solve_type: \"SPLIT\"\n"
    "    number is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_friction_solve_type: 2\n"
    "    cone_true is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_approximate_cone_friction: true\n"
    "    cone_false is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_approximate_cone_friction: false\n"
    "    cone_text is Physics.Interactions.Dissipation.DefaultDryFriction:\n"
    "        .zelk_approximate_cone_friction: \"true\"\n"
    "    slippery is Physics.Interactions.Dissipation.DefaultDryFriction:\n        coefficient: 0.4\n"
    "    viscous is Physics.Interactions.Dissipation.ConstantViscousSurfaceFriction\n"
    "    m is Physics.Charges.Material:\n        density: 1000\n"
    "    m_same is Physics.Charges.Material:\n        density: 1000\n"
    "    m_near is Physics.Charges.Material:\n        density: 1000.0000001\n"
    "    m_elastic is Physics.Charges.LinearElasticMaterial:\n        density: 1000\n        youngs_modulus: 5\n"
    "    t is Terrain.TerrainMaterial:\n        density: 1000\n"
    "    t_same is Terrain.TerrainMaterial:\n        density: 1000\n"
    "    t_a is Terrain.TerrainMaterial:\n        density: 1000\n        .zelk_terrain_material: \"a\"\n"
    "    t_a_same is Terrain.TerrainMaterial:\n        density: 1000\n        .zelk_terrain_material: \"a\"\n"
    "    t_number_first is Terrain.TerrainMaterial:\n        density: 1000\n"
    "        .zelk_terrain_material: 3\n        .zelk_terrain_material: \"a\"\n"
    "    flexible is Physics.Interactions.Flexibility.DefaultFlexibility\n"
    "    rigid is Physics.Interactions.Flexibility.Rigid\n"
    "    rigid_same is Physics.Interactions.Flexibility.Rigid\n"
    "    stiff is Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 1e8\n"
    "    stiff_same is Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 1e8\n"
    "    soft is Physics.Interactions.Flexibility.LinearElastic:\n        stiffness: 1e7\n";

// The Terrain bundle is handed to the load so that texts can use Terrain.Terrain and
// Terrain.TerrainMaterial. The tests whose text names neither use a plain MappedLoad.
MappedLoad terrainLoad() { return MappedLoad({(fs::path(TAVRIN_BUNDLES_DIR) / "Terrain").string()}); }

// `a` and `b` are member names in the scene of kCompared. The class of `a` chooses which
// comparison is called and `b` is cast to the same base, so a row must pair two frictions, two
// materials or two flexibilities. A mixed row would dereference a null cast.
struct CompareCase {
  const char* a;
  const char* b;
  bool equal;
};

const CompareCase kCompareCases[] = {
    // Friction: solve type, then cone, then class and plain members.
    {"plain", "direct", true},
    {"plain", "iterative", false},
    {"plain", "wrong_case", true},
    {"split", "plain", false},
    {"number", "plain", true},
    {"cone_text", "plain", true},
    {"plain", "cone_true", false},
    {"plain", "cone_false", true},
    {"plain", "slippery", false},
    {"plain", "viscous", false},
    // Materials: exact density, terrain or not, the terrain annotation.
    {"m", "m_same", true},
    {"m", "m_near", false},
    {"m", "m_elastic", true},
    {"m", "t", false},
    {"t", "t_same", true},
    {"t", "t_a", false},
    {"t_a", "t_a_same", true},
    {"t_number_first", "t", true},
    // Property models: class and plain members.
    {"flexible", "rigid", false},
    {"rigid", "rigid_same", true},
    {"stiff", "stiff_same", true},
    {"stiff", "soft", false},
};

// Calls the comparisons directly on loaded objects, without merging a scene, so the manager has
// nothing registered and each result depends on the two objects alone.
TEST(MaterialManagerTest, ComparisonRules) {
  MappedLoad load = terrainLoad();
  ASSERT_TRUE(load.load(kCompared));
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  TavrinMaterialManager manager;
  using tavrin::Physics::Interactions::Dissipation::DefaultFriction;
  using tavrin::Physics::Interactions::Flexibility::DefaultFlexibility;
  for (const auto& c : kCompareCases) {
    auto a = load.root->getObject(c.a);
    auto b = load.root->getObject(c.b);
    ASSERT_TRUE(a && b) << c.a << " " << c.b;
    bool equal = false;
    // The three kinds are told apart by casts, with flexibility as what remains. An object of a
    // fourth kind would end in the last branch and be dereferenced as null, so a new kind needs a
    // branch of its own before it.
    if (auto friction = std::dynamic_pointer_cast<DefaultFriction>(a))
      equal = manager.compareFriction(*friction, *std::dynamic_pointer_cast<DefaultFriction>(b));
    else if (auto material = std::dynamic_pointer_cast<Material>(a))
      equal = manager.compareMaterials(material, std::dynamic_pointer_cast<Material>(b));
    else
      equal = manager.compareNormalFlexibility(*std::dynamic_pointer_cast<DefaultFlexibility>(a),
                                               *std::dynamic_pointer_cast<DefaultFlexibility>(b));
    EXPECT_EQ(equal, c.equal) << c.a << " against " << c.b;
  }
  auto friction = [&](const char* path) { return std::dynamic_pointer_cast<DefaultFriction>(load.root->getObject(path)); };
  // The table shows which values count as equal, and these lines show what they resolve to:
  // "Direct" becomes "DIRECT", whereas "SPLIT" is kept as written.
  EXPECT_EQ(manager.resolveFrictionSolveType(*friction("wrong_case")), "DIRECT");
  EXPECT_EQ(manager.resolveFrictionSolveType(*friction("split")), "SPLIT");
  EXPECT_FALSE(manager.resolveApproximateConeFriction(*friction("cone_false")));
  EXPECT_EQ(manager.getFirstAnnotationOrEmpty(load.root->getObject("t_a"), "zelk_terrain_material"), "a");
}

// The materials of two contact models are paired by unique name only, and
// the first mismatch names the model merged away first.
TEST(MaterialManagerTest, ContactModelMaterialsArePairedByName) {
  MappedLoad load;
  ASSERT_TRUE(load.load(scene(contact("c1", "SteelA", "Rubber") + contact("c2", "Rubber", "SteelHeavy") +
                              contact("c3", "RubberB", "SteelB"))));
  TavrinMaterialManager manager;
  WarningLog log;
  // c3 lists rubber first and c1 steel first. Compared by position, RubberB (1100) would meet
  // SteelA (7800) and fail; by name the pairs are 7800 with 7800 and 1100 with 1100.
  EXPECT_TRUE(manager.compareSurfaceContactModelsMaterials(*load.at<Model>("c3"), *load.at<Model>("c1")));
  // The model to be merged away is the first argument, and it is named first in the message: c2's
  // SteelHeavy, then c1's SteelA.
  EXPECT_FALSE(manager.compareSurfaceContactModelsMaterials(*load.at<Model>("c2"), *load.at<Model>("c1")));
  EXPECT_THAT(problems(log),
              ElementsAre("error Mismatch in material steel: SteelHeavy != SteelA, unable to merge: Scene.c2 and Scene.c1"));
}

// --- Incomplete models -------------------------------------------------------------

// A contact model without both materials stays out of the merge; a missing
// property model equals only a missing one. Every model that disagrees with
// its pair's canonical model is said.
TEST(MaterialManagerTest, IncompleteContactModels) {
  MappedLoad load;
  ASSERT_TRUE(load.load(scene(contact("c1", "SteelA", "Rubber") + contact("c2", "Rubber", "SteelA") +
                              contact("c3", "SteelA", "Rubber") + contact("loose", "SteelA", "Rubber"))));
  auto system = std::dynamic_pointer_cast<tavrin::Physics3D::System>(load.root);
  // An object of another class empties an object member.
  tavrin::Core::Any other(load.root);
  // Any(other) passes a copy, so that `other` still holds its value for the calls that follow.
  load.at<Model>("loose")->setDynamic("material_2", tavrin::Core::Any(other));
  load.at<Model>("c2")->setDynamic("adhesion", tavrin::Core::Any(other));
  load.at<Model>("c3")->setDynamic("adhesion", tavrin::Core::Any(other));
  // Makes sure that the assignments above did empty the members. Otherwise the models would still
  // be complete, and the expectations below would be about something else.
  ASSERT_FALSE(load.at<Model>("loose")->material_2());
  ASSERT_FALSE(load.at<Model>("c2")->adhesion());

  TavrinMaterialManager manager;
  WarningLog log;
  // The merge fails because of c2 and c3, which differ from c1 in the missing adhesion. Both are
  // compared with c1, the first model of the pair, and so both messages name it. The incomplete
  // model adds a warning and is left enabled.
  EXPECT_FALSE(manager.registerAndMergeScene(*system));
  EXPECT_THAT(problems(log),
              ElementsAre("warning material_2 of surface contact model Scene.loose is not set; the model is not merged",
                          "error Mismatch in surface contact models between unique_names rubber and steel, unable to "
                          "merge: Scene.c2 and Scene.c1",
                          "error Mismatch in surface contact models between unique_names steel and rubber, unable to "
                          "merge: Scene.c3 and Scene.c1"));
  EXPECT_TRUE(enabled(load, "loose"));
  // Neither of the two has an adhesion, so they equal each other although both were found
  // different from c1.
  EXPECT_TRUE(manager.compareSurfaceContactModels(*load.at<Model>("c2"), *load.at<Model>("c3")));
}

// A terrain whose unique name is canonical for a plain material (one that a
// contact model names) keeps its own terrain material.
TEST(MaterialManagerTest, TerrainKeepsItsOwnMaterialAgainstAPlainOne) {
  MappedLoad load = terrainLoad();
  ASSERT_TRUE(load.load(scene(contact("c", "SteelA", "Rubber") +
                              "    ground is Terrain.Terrain:\n"
                              "        material becomes Terrain.TerrainMaterial:\n"
                              "            unique_name: \"steel\"\n"
                              "    soil is Terrain.Terrain:\n"
                              "        material becomes Terrain.TerrainMaterial:\n"
                              "            unique_name: \"rubber\"\n")));
  ASSERT_THAT(load.diagnostics(), IsEmpty());
  TavrinMaterialManager manager;
  WarningLog log;
  // The merge succeeds: a terrain that can't take the canonical material is worth a warning, not a
  // failure. Here SteelA and Rubber become canonical through the contact model, and each is a
  // plain material that a terrain can't hold.
  EXPECT_TRUE(manager.registerAndMergeScene(*std::dynamic_pointer_cast<tavrin::Physics3D::System>(load.root)));
  auto ground = load.at<tavrin::Terrain::Terrain>("ground");
  ASSERT_TRUE(ground->material());
  EXPECT_EQ(ground->material()->getName(), "Scene.ground.material");
  EXPECT_THAT(problems(log),
              ElementsAre("warning The canonical material SteelA of unique name steel is not a terrain material; "
                          "terrain Scene.ground keeps Scene.ground.material",
                          "warning The canonical material Rubber of unique name rubber is not a terrain material; "
                          "terrain Scene.soil keeps Scene.soil.material"));
  // Both terrains are still listed with the manager, although neither took the canonical material
  // of its name.
  EXPECT_EQ(manager.getTerrains().size(), 2u);
}

// A scene handed in again, after a failed merge or a good one, lists its
// geometries and terrains once; the second merge agrees with the first.
TEST(MaterialManagerTest, ASceneMergedAgainIsListedOnce) {
  const std::string terrain = "    ground is Terrain.Terrain:\n"
                              "        material becomes Terrain.TerrainMaterial:\n"
                              "            unique_name: \"soil\"\n";
  // `merged` is expected from both rounds: the failing scene fails again in the same way, since
  // its steels of 7800 and 7850 are still unequal.
  struct Case {
    const char* name;
    std::string parts;
    bool merged;
  };
  const Case cases[] = {
      {"merged", box("a", "SteelA") + box("b", "SteelB") + contact("c", "SteelA", "Rubber") + terrain, true},
      {"failed", box("a", "SteelA") + box("b", "SteelHeavy") + terrain, false},
  };
  for (const Case& c : cases) {
    MappedLoad load = terrainLoad();
    ASSERT_TRUE(load.load(scene(c.parts))) << c.name;
    ASSERT_THAT(load.diagnostics(), IsEmpty()) << c.name;
    // The reference outlives the temporary pointer made by the cast, because load.root goes on
    // owning the scene until the end of this pass of the loop.
    const auto& system = *std::dynamic_pointer_cast<tavrin::Physics3D::System>(load.root);
    TavrinMaterialManager manager;
    WarningLog log;
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(manager.registerAndMergeScene(system), c.merged) << c.name << " " << round;
      // Boxes a and b make 2, and the count must still be 2 after the second round. Appending
      // without a check for what is already listed would give 4, and 2 terrains instead of 1.
      EXPECT_EQ(manager.getContactGeometries().size(), 2u) << c.name << " " << round;
      EXPECT_EQ(manager.getTerrains().size(), 1u) << c.name << " " << round;
    }
    // The failing scene has no contact model in its text, hence 0. In the other one c is met again
    // in the second round, and must be recognised as the registered model itself: counted once
    // and, as checked below, not switched off as a duplicate.
    EXPECT_EQ(manager.getSurfaceContactModels().size(), c.merged ? 1u : 0u) << c.name;
    if (c.merged) {
      EXPECT_TRUE(enabled(load, "c"));
    }
  }
}

INSTANTIATE_TEST_SUITE_P(MaterialManager, TwoScenesTest, ::testing::ValuesIn(kTwoScenesCases),
                         [](const auto& info) { return caseName(info.param.name); });

}  // namespace
}  // namespace zelktavrin::test
