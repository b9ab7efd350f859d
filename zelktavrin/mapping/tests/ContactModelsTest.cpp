// Surface contact models as engine contact materials, as pass 4 maps them
// from the scene: friction class by orientation, solve types and cone
// annotations, elasticity, adhesion and clearance, code 14.
#include <gmock/gmock.h>

#include <tavrin/Physics/Interactions/SurfaceContact/Model.h>
#include <zelkSDK/MaterialManager.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using tavrin::Physics::Interactions::SurfaceContact::Model;

// Two const materials on two mapped boxes, and the model under test.
std::string scene(const std::string& model) {
  return "const Steel is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7800\n"
         "const Wood is Physics.Charges.Material:\n    unique_name: \"wood\"\n    density: 600\n"
         "Scene is Physics3D.System:\n"
         "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box:\n            material: Steel\n"
         "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box:\n            material: Wood\n"
         "    contact is Physics.Interactions.SurfaceContact.Model:\n        material_1: Steel\n"
         "        material_2: Wood\n" + model;
}

// One friction declaration and the engine model it must become. The class is compared as the text
// that classOf returns.
struct FrictionCase {
  const char* name;
  const char* friction;  // lines of the contact model (8 spaces)
  const char* modelClass;
  // The table shows the values in use: 1 without a known annotation, 2 for ITERATIVE, 3 for SPLIT
  // and 4 for DIRECT_AND_ITERATIVE.
  int solveType;
  bool oriented;
};

// An oriented class needs both a reference, body or geometry, and a primary direction; a reference
// alone still gives the plain box. Plain dry friction maps to the same class as the cone. The
// solve type annotation is matched by exact case, so "split" leaves the value at 1.
const FrictionCase kCases[] = {
    {"cone", "        friction becomes Physics.Interactions.Dissipation.DryConeFriction\n",
     "IterativeProjectedConeFriction", 1, false},
    {"oriented cone",
     "        friction becomes Physics.Interactions.Dissipation.DryConeFriction:\n"
     "            reference_body is Physics3D.Bodies.RigidBody: a\n"
     "            primary_direction is Math.Vec3: Math.Vec3.X_AXIS()\n",
     "OrientedIterativeProjectedConeFrictionModel", 1, true},
    {"box", "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction\n", "BoxFrictionModel", 1, false},
    {"oriented box on a geometry",
     "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
     "            reference_geometry is Physics3D.Charges.Box: b.box\n"
     "            primary_direction is Math.Vec3: Math.Vec3.Y_AXIS()\n",
     "OrientedBoxFrictionModel", 1, true},
    {"box with a frame but no direction",
     "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
     "            reference_body is Physics3D.Bodies.RigidBody: a\n",
     "BoxFrictionModel", 1, false},
    {"scale box", "        friction becomes Physics.Interactions.Dissipation.DryScaleBoxFriction\n",
     "ScaleBoxFrictionModel", 1, false},
    {"plain dry friction", "        friction becomes Physics.Interactions.Dissipation.DefaultDryFriction\n",
     "IterativeProjectedConeFriction", 1, false},
    {"split for every class",
     "        friction becomes Physics.Interactions.Dissipation.DefaultDryFriction:\n"
     "            .zelk_friction_solve_type: \"SPLIT\"\n",
     "IterativeProjectedConeFriction", 3, false},
    {"iterative", "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
     "            .zelk_friction_solve_type: \"ITERATIVE\"\n", "BoxFrictionModel", 2, false},
    {"direct and iterative", "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
     "            .zelk_friction_solve_type: \"DIRECT_AND_ITERATIVE\"\n", "BoxFrictionModel", 4, false},
    {"lower case is not known", "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
     "            .zelk_friction_solve_type: \"split\"\n", "BoxFrictionModel", 1, false},
};

// A dynamic_cast also succeeds for a base class, so the more specific classes are tried before the
// plain ones; a new class derived from one of these must be tested ahead of its base. A null model
// fails each cast and ends as "none", which lets callers pass it without a check.
const char* classOf(const zelk::FrictionModel* model) {
  if (dynamic_cast<const zelk::ConstantNormalForceOrientedBoxFrictionModel*>(model))
    return "ConstantNormalForceOrientedBoxFrictionModel";
  if (dynamic_cast<const zelk::OrientedIterativeProjectedConeFrictionModel*>(model))
    return "OrientedIterativeProjectedConeFrictionModel";
  if (dynamic_cast<const zelk::IterativeProjectedConeFriction*>(model)) return "IterativeProjectedConeFriction";
  if (dynamic_cast<const zelk::OrientedScaleBoxFrictionModel*>(model)) return "OrientedScaleBoxFrictionModel";
  if (dynamic_cast<const zelk::OrientedBoxFrictionModel*>(model)) return "OrientedBoxFrictionModel";
  if (dynamic_cast<const zelk::ScaleBoxFrictionModel*>(model)) return "ScaleBoxFrictionModel";
  if (dynamic_cast<const zelk::BoxFrictionModel*>(model)) return "BoxFrictionModel";
  return "none";
}

// Finds the contact material through the unique_name values that scene gives its two materials,
// not through the names Steel and Wood in the source. The tests also use it where the model lists
// the two materials the other way round.
zelk::ContactMaterial* contactOf(MappedLoad& load) {
  auto* manager = load.simulation->getMaterialManager();
  return manager->getContactMaterial(manager->getMaterial(zelk::Name("steel")), manager->getMaterial(zelk::Name("wood")));
}

TEST(SurfaceContactTest, FrictionClassByOrientation) {
  for (const auto& c : kCases) {
    // A new load for each case keeps materials and diagnostics of one case out of the next.
    MappedLoad load;
    load.map(scene(c.friction));
    EXPECT_TRUE(load.diagnostics().empty()) << c.name << ::testing::PrintToString(load.diagnostics());
    auto* contact = contactOf(load);
    ASSERT_TRUE(contact) << c.name;
    auto* model = contact->getFrictionModel();
    // Compared before the null check below, so a missing model is first shown as "none" against
    // the expected class.
    EXPECT_STREQ(classOf(model), c.modelClass) << c.name;
    ASSERT_TRUE(model) << c.name;
    EXPECT_EQ(model->getSolveType(), c.solveType) << c.name;
    // No case sets a coefficient, so 0.5 is the default, and it must arrive in both friction
    // directions.
    EXPECT_EQ(contact->getFrictionCoefficient(0), 0.5) << c.name;
    EXPECT_EQ(contact->getFrictionCoefficient(1), 0.5) << c.name;
    // Applies just to models that carry orientation data: the case must expect that, and the
    // reference frame must have been resolved.
    if (auto* oriented = dynamic_cast<const zelk::OrientedFrictionData*>(model)) {
      EXPECT_TRUE(c.oriented) << c.name;
      EXPECT_TRUE(oriented->getReferenceFrame()) << c.name;
    }
  }
}

// The cone is projected exactly unless the annotation appears once with the value true. Without
// it, with false, or with true given twice, the exact projection stays on.
TEST(SurfaceContactTest, ConeAnnotationNeedsExactlyOneTrue) {
  for (auto [annotations, exact] : std::vector<std::pair<std::string, bool>>{
           {"", true},
           {"            .zelk_approximate_cone_friction: true\n", false},
           {"            .zelk_approximate_cone_friction: false\n", true},
           {"            .zelk_approximate_cone_friction: true\n            .zelk_approximate_cone_friction: true\n", true}}) {
    MappedLoad load;
    load.map(scene("        friction becomes Physics.Interactions.Dissipation.DryConeFriction:\n            coefficient: "
                   "0.3\n" + annotations));
    auto* cone = dynamic_cast<zelk::IterativeProjectedConeFriction*>(contactOf(load)->getFrictionModel());
    ASSERT_TRUE(cone) << annotations;
    EXPECT_EQ(cone->getEnableDirectExactConeProjection(), exact) << annotations;
  }
}

// This friction maps to the oriented constant-force class even when the source gives no
// orientation. The reference frame then stays null and the primary direction is the x axis.
TEST(SurfaceContactTest, DepthScaledNormalForceWithoutOrientation) {
  MappedLoad load;
  load.map(scene("        friction becomes Physics.Interactions.Dissipation.DryDepthScaledConstantNormalForceFriction:\n"
                 "            normal_force: 10\n            depth_factor: 2\n"));
  auto* model = dynamic_cast<zelk::ConstantNormalForceOrientedBoxFrictionModel*>(contactOf(load)->getFrictionModel());
  ASSERT_TRUE(model);
  // The engine gets a single magnitude, normal_force times depth_factor: 10 * 2 = 20. Scaling with
  // depth is switched on separately.
  EXPECT_EQ(model->getNormalForceMagnitude(), 20);
  EXPECT_TRUE(model->getEnableScaleWithDepth());
  EXPECT_EQ(model->getReferenceFrame(), nullptr);
  EXPECT_EQ(model->getPrimaryDirection(), zelk::Vec3(1, 0, 0));
}

TEST(SurfaceContactTest, ElasticityAdhesionClearanceAndRestitution) {
  MappedLoad load;
  // Set before mapping, so that any value the mapping derives from the step sees 0.01 and not the
  // simulation's default.
  load.simulation->setTimeStep(0.01);
  load.map(scene("        friction becomes Physics.Interactions.Dissipation.DryBoxFriction\n"
                 "        normal_flexibility becomes Physics.Interactions.SurfaceContact.PatchElasticity:\n"
                 "            stiffness: 1e6\n"
                 "        dissipation becomes Physics.Interactions.Dissipation.MechanicalDamping:\n"
                 "            damping_constant: 2e4\n"
                 "        clearance becomes Physics.Interactions.Clearance.ConstantDistanceClearance:\n"
                 "            distance: 0.01\n"
                 "        tangential_restitution: 0.2\n        normal_restitution: 0.3\n"));
  auto* contact = contactOf(load);
  ASSERT_TRUE(contact);
  EXPECT_EQ(contact->getYoungsModulus(), 1e6);
  // Equal to damping_constant over stiffness, 2e4 / 1e6, so the engine value is not the damping
  // constant as written in the source.
  EXPECT_EQ(contact->getDamping(), 0.02);
  // Patch elasticity is what asks for the contact area approach here.
  EXPECT_TRUE(contact->getUseContactAreaApproach());
  EXPECT_EQ(contact->getAdhesion(), 0);
  // The clearance distance arrives as the adhesive overlap, while adhesion itself stays 0 because
  // the source names none.
  EXPECT_EQ(contact->getAdhesiveOverlap(), 0.01);
  // The source has one tangential restitution; it must be set for both directions.
  EXPECT_EQ(contact->getTangentialRestitution(0), 0.2);
  EXPECT_EQ(contact->getTangentialRestitution(1), 0.2);
  EXPECT_EQ(contact->getRestitution(), 0.3);

  // A second load covers the other end: rigid flexibility, no dissipation and a negative
  // clearance.
  MappedLoad rigid;
  rigid.simulation->setTimeStep(0.01);
  rigid.map(scene("        friction becomes Physics.Interactions.Dissipation.DryBoxFriction\n"
                  "        normal_flexibility becomes Physics.Interactions.Flexibility.Rigid\n"
                  "        clearance becomes Physics.Interactions.Clearance.ConstantDistanceClearance:\n"
                  "            distance: -1\n"));
  // Rigid has no stiffness to pass on, so a very large modulus of 1e16 takes its place.
  EXPECT_EQ(contactOf(rigid)->getYoungsModulus(), 1e16);
  // The source gives no damping here; the expected value equals twice the 0.01 time step.
  EXPECT_EQ(contactOf(rigid)->getDamping(), 0.02);
  // A negative distance ends as an overlap of 0; the -1 must not reach the engine.
  EXPECT_EQ(contactOf(rigid)->getAdhesiveOverlap(), 0);
}

TEST(SurfaceContactTest, SecondModelOverTheSamePairReportsCode14AndWins) {
  MappedLoad load;
  load.map(scene("        friction becomes Physics.Interactions.Dissipation.DryBoxFriction\n"
                 "    again is Physics.Interactions.SurfaceContact.Model:\n        material_1: Wood\n"
                 "        material_2: Steel\n"
                 "        friction becomes Physics.Interactions.Dissipation.DryConeFriction:\n"
                 "            coefficient: 0.9\n"));
  EXPECT_THAT(load.diagnostics(),
              ::testing::ElementsAre("DIR/Model.tavrin:18:5 Two surface contact models have the same material pair "
                                     "referenced"));
  // The later model's coefficient; the first one, which sets none, would have given 0.5.
  EXPECT_EQ(contactOf(load)->getFrictionCoefficient(0), 0.9);
}

// Three models with different gaps: a friction kind that surface contacts do not accept, an
// orientation whose reference body has no engine body, and a missing material_2. Each one is
// reported, and each still gets its contact material.
TEST(SurfaceContactTest, MissingOrWrongFrictionAndMissingReferences) {
  MappedLoad load;
  load.map(scene("        friction becomes Physics.Interactions.Dissipation.ConstantViscousSurfaceFriction\n"
                 "    oriented is Physics.Interactions.SurfaceContact.Model:\n        material_1: Steel\n"
                 "        material_2: Steel\n"
                 "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction:\n"
                 "            reference_body is Physics3D.Bodies.RigidBody: unmapped\n"
                 "            primary_direction is Math.Vec3: Math.Vec3.Y_AXIS()\n"
                 "    unmapped is Physics3D.Bodies.RigidBody\n"
                 "    lonely is Physics.Interactions.SurfaceContact.Model:\n        material_1: Steel\n"));
  // The unmapped body's own diagnostic is beside the point here.
  auto lines = load.diagnosticsWithout("A rigid body without geometries");
  // Code 7 at the model's own friction line, code 2 at the friction's
  // assignment (its type is the bundle's); the model whose material_2 is
  // the bundle's default has a default friction.
  EXPECT_THAT(lines, ::testing::ElementsAre(
                         "DIR/Model.tavrin:17:9 Invalid friction model",
                         "DIR/Model.tavrin:21:9 Interaction must have at least one mateconnector belonging to a "
                         "RigidBody",
                         ::testing::EndsWith("SurfaceContact.tavrin:6:5 Invalid friction model")));
  auto* manager = load.simulation->getMaterialManager();
  auto* steel = manager->getMaterial(zelk::Name("steel"));
  // The oriented model has Steel on both sides, so its contact material is found under the pair of
  // steel with itself.
  auto* self = manager->getContactMaterial(steel, steel);
  ASSERT_TRUE(self);
  // With the reference body unresolved, the friction is kept but falls back to the class without
  // orientation.
  EXPECT_STREQ(classOf(self->getFrictionModel()), "BoxFrictionModel");
  // An invalid friction leaves the contact material in place with no friction model, so code that
  // reads it must expect null.
  EXPECT_EQ(contactOf(load)->getFrictionModel(), nullptr);
  // One for each model: steel with wood, steel with steel, and steel with the default material.
  EXPECT_EQ(manager->getContactMaterialVector().size(), 3u);
}

// A material that only contact models name gets one engine material.
TEST(SurfaceContactTest, MaterialOnlyContactModelsNameIsMadeOnce) {
  // No geometry uses Rubber, so the contact model alone brings it into the engine, and it does so
  // through both of its material references.
  MappedLoad load;
  load.map("const Rubber is Physics.Charges.Material:\n    unique_name: \"rubber\"\n"
           "Scene is Physics3D.System:\n"
           "    same is Physics.Interactions.SurfaceContact.Model:\n        material_1: Rubber\n"
           "        material_2: Rubber\n"
           "        friction becomes Physics.Interactions.Dissipation.DryBoxFriction\n");
  int rubbers = 0;
  // Counts over the whole list, since a lookup by name returns one material and would not reveal a
  // second with the same name.
  for (const auto& material : load.simulation->getMaterialManager()->getMaterialVector())
    if (material->getName().str() == "rubber") ++rubbers;
  EXPECT_EQ(rubbers, 1);
  EXPECT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());
}

}  // namespace
}  // namespace zelktavrin::test
