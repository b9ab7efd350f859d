// The export walk over a whole scene, flat or nested, checked on the
// flattened member paths and values of the document it builds.

#include <gtest/gtest.h>
#include <zelk/FrictionModel.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkTerrain/Terrain.h>
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <initializer_list>
#include <numbers>
#include <string>

#include "ExportScene.h"
#include "ExportTestSupport.h"
#include "LogCapture.h"

namespace zelktavrin {
namespace {

using testing::contains;
using testing::ExportScene;
using testing::flatten;
using testing::linesStartingWith;
using testing::topLevelNames;
using Lines = std::vector<std::string>;

// Each test gets a new scene and an exporter with inline meshes and three decimals, so expected
// values end in three digits, such as 1.000. The scene has to be declared before the exporter,
// whose initializer reads scene.simulation; in the other order it would read a member that is not
// constructed yet.
class ExportSceneTest : public ::testing::Test {
 protected:
  ExportScene scene;
  ZelkToTavrinMapper exporter{scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3};

  // Walks the scene anew at each call, so a test can change the scene and call again to see what
  // the change does to the document. The result holds one string per member in document order,
  // such as "arm.inertia.mass = 2.500", which lets tests compare runs of lines.
  Lines exportLines() { return flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly))); }
};

// An empty list from reparseProblems is the pass. The two searches run over the whole text, names
// included, so a scene member with "nan" or "inf" in its name would fail here although every
// number is finite. They heed case, which is why Math.INF does not match.
TEST_F(ExportSceneTest, TextParsesAndIsWrittenBackUnchanged) {
  const std::string text = exporter.assemblyToTavrin(scene.assembly);
  EXPECT_EQ(testing::reparseProblems(text), Lines());
  EXPECT_EQ(text.find("nan"), std::string::npos);
  EXPECT_EQ(text.find("inf"), std::string::npos);  // infinities are Math.INF
}

// Pins the whole order of the top-level models at once. A model stands after those it refers to: a
// joint follows its springs and ranges, and the root, which names them, closes the list. An
// addition to the scene that makes a new top-level model has to be entered here at its place.
TEST_F(ExportSceneTest, TopLevelOrder) {
  auto document = testing::owned(exporter.assemblyToDocument(scene.assembly));
  EXPECT_EQ(document->getSourceId(), "tavrin_from_zelk");
  // These two names hold uuids, so they are read from the scene instead of being written out. The
  // base's geometry is called after its body and its shape's uuid, without the running index on
  // which the other geometry names end.
  const std::string contact = scene.simulation->getMaterialManager()->getContactMaterialVector()[0]->getUuid().str();
  const std::string baseGeometry = "base_" + scene.base->getGeometries()[0]->getShape()->getUuid().str();
  EXPECT_EQ(topLevelNames(*document), (Lines{"steel",
                                             "rubber",               // materials
                                             "scene_main_ground_0",  // static geometry
                                             "base",
                                             baseGeometry,  // bodies, each with its geometries
                                             "arm",
                                             "arm_arm_box_0",
                                             "arm_spheres_1",
                                             "arm_spheres_2",
                                             "slider",
                                             "shapes",
                                             "shapes_capsule_0",
                                             "shapes_convex_1",
                                             "DryBoxFriction" + contact,  // its contact material names the arm:
                                                                          // it is declared in the root
                                             "door_spring",
                                             "door_range",
                                             "door",  // joints after their secondaries
                                             "rail_motor",
                                             "rail_range",
                                             "rail",
                                             "cyl_linear_spring",
                                             "cyl_torsion_spring",
                                             "cyl_linear_range",
                                             "cyl_rotational_range",
                                             "cyl",
                                             "weld",
                                             "socket",
                                             "scene_main"}));  // the root last
}

// Compares only the start of the root: its frame, the static geometry, the bodies and the
// reference body. Joints, controllers and groups come later and have tests of their own. The
// reference body is written because "arm" sorts before "base", so a load left to itself would
// choose the arm; ReferenceBodyNamedWhereALoadWouldChooseAnother covers that rule.
TEST_F(ExportSceneTest, RootModelMembers) {
  const Lines lines = exportLines();
  const Lines root = linesStartingWith(lines, "scene_main.");
  const Lines expectedStart = {"scene_main.local_transform.position.x = 1.000",
                               "scene_main.local_transform.position.y = 2.000",
                               "scene_main.local_transform.position.z = 3.000",
                               "scene_main.local_transform.rotation.x = 0.000",
                               "scene_main.local_transform.rotation.y = 0.000",
                               "scene_main.local_transform.rotation.z = 0.000",
                               "scene_main.local_transform.rotation.w = 1.000",
                               "scene_main.scene_main_ground_0 is scene_main_ground_0",
                               "scene_main.base is base",
                               "scene_main.arm is arm",
                               "scene_main.slider is slider",
                               "scene_main.shapes is shapes",
                               "scene_main.reference_body = base"};  // the body mapped first
  // Has to be fatal, as the iterator range below would run past the end of a shorter list.
  ASSERT_GE(root.size(), expectedStart.size());
  EXPECT_EQ(Lines(root.begin(), root.begin() + expectedStart.size()), expectedStart);
  EXPECT_TRUE(contains(lines, "scene_main is Physics3D.System"));
}

TEST_F(ExportSceneTest, RigidBodies) {
  const Lines lines = exportLines();
  EXPECT_TRUE(contains(lines, "base @uuid = \"" + scene.base->getUuid().str() + "\""));
  // Static and kinematic bodies say so first; a dynamic body does not.
  const Lines base = linesStartingWith(lines, "base.");
  // Stops the test before base[0] is read from an empty list.
  ASSERT_FALSE(base.empty());
  EXPECT_EQ(base[0], "base.is_dynamic = false");
  EXPECT_EQ(linesStartingWith(lines, "slider.")[0], "slider.is_dynamic = false");
  EXPECT_FALSE(contains(lines, "arm.is_dynamic = false"));

  const Lines kinematics = linesStartingWith(lines, "arm.kinematics.");
  // Twenty lines are two transforms of seven (three for the position, four for the rotation) and
  // two velocities of three. Hence index 7 opens the centre of mass transform, 14 the linear
  // velocity, and 19 is the last component of the angular one. The check is fatal because the
  // indices below rely on it.
  ASSERT_EQ(kinematics.size(), 20u);
  EXPECT_EQ(kinematics[2], "arm.kinematics.local_transform.position.z = 1.000");
  EXPECT_EQ(kinematics[7], "arm.kinematics.local_cm_transform.position.x = 0.000");
  EXPECT_EQ(kinematics[14], "arm.kinematics.initial_local_linear_velocity.x = 0.500");
  EXPECT_EQ(kinematics[19], "arm.kinematics.initial_local_angular_velocity.z = 0.000");

  const Lines inertia = linesStartingWith(lines, "arm.inertia.");
  // The tensor's entries come in the order 00, 10, 20, 11, 01, 02, 22, 12, 21, each diagonal entry
  // ahead of two others, and the mass closes the block. Comparing the full list pins this order as
  // well as the values.
  EXPECT_EQ(inertia,
            (Lines{"arm.inertia.tensor.e00 = 1.000", "arm.inertia.tensor.e10 = 0.000", "arm.inertia.tensor.e20 = 0.000",
                   "arm.inertia.tensor.e11 = 2.000", "arm.inertia.tensor.e01 = 0.000", "arm.inertia.tensor.e02 = 0.000",
                   "arm.inertia.tensor.e22 = 3.000", "arm.inertia.tensor.e12 = 0.000", "arm.inertia.tensor.e21 = 0.000",
                   "arm.inertia.mass = 2.500"}));
}

// The last constructor argument, true here, leaves out the bodies' kinematics. The inertia then
// opens the arm's members: the arm is dynamic, so no is_dynamic line stands before it.
TEST_F(ExportSceneTest, DiscardedPositionsLeaveOnlyMassProperties) {
  ZelkToTavrinMapper discarding(scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3, true);
  const Lines lines = flatten(*testing::owned(discarding.assemblyToDocument(scene.assembly)));
  EXPECT_TRUE(linesStartingWith(lines, "arm.kinematics").empty());
  EXPECT_EQ(linesStartingWith(lines, "arm.")[0], "arm.inertia.tensor.e00 = 1.000");
}

TEST_F(ExportSceneTest, GeometriesAndShapes) {
  const Lines lines = exportLines();
  // The shape index runs over shapes, across the geometries of one owner.
  const Lines declared = linesStartingWith(lines, "arm.arm_");
  // Only three lines are compared because the prefix also matches later members of the arm, such
  // as the observer frame arm_tip. The box takes index 0, and the two spheres, children of one
  // group shape, take 1 and 2, so one geometry can use up several indices.
  EXPECT_EQ(Lines(declared.begin(), declared.begin() + 3),
            (Lines{"arm.arm_arm_box_0 is arm_arm_box_0", "arm.arm_spheres_1 is arm_spheres_1",
                   "arm.arm_spheres_2 is arm_spheres_2"}));
  EXPECT_EQ(
      linesStartingWith(lines, "arm_arm_box_0"),
      (Lines{"arm_arm_box_0 is Physics3D.Charges.Box", "arm_arm_box_0.local_transform.position.x = 0.000",
             "arm_arm_box_0.local_transform.position.y = 0.000", "arm_arm_box_0.local_transform.position.z = 0.000",
             "arm_arm_box_0.local_transform.rotation.x = 0.000", "arm_arm_box_0.local_transform.rotation.y = 0.000",
             "arm_arm_box_0.local_transform.rotation.z = 0.000", "arm_arm_box_0.local_transform.rotation.w = 1.000",
             "arm_arm_box_0.material = rubber", "arm_arm_box_0.enable_collisions = false",
             "arm_arm_box_0.size.x = 1.000", "arm_arm_box_0.size.y = 2.000", "arm_arm_box_0.size.z = 4.000"}));
  // A group's child carries its place in the group.
  EXPECT_TRUE(contains(lines, "arm_spheres_1 is Physics3D.Charges.Sphere"));
  // The two spheres share the geometry name and differ in index only; their radii, 0.1 and 0.2,
  // show that each model took the data of its own child.
  EXPECT_TRUE(contains(lines, "arm_spheres_1.local_transform.position.y = 0.300"));
  EXPECT_TRUE(contains(lines, "arm_spheres_1.radius = 0.100"));
  EXPECT_TRUE(contains(lines, "arm_spheres_2.radius = 0.200"));
  // Capsules and convex meshes keep their dimensions and points.
  EXPECT_TRUE(contains(lines, "shapes_capsule_0 is Physics3D.Charges.Capsule"));
  EXPECT_TRUE(contains(lines, "shapes_capsule_0.radius = 0.100"));
  EXPECT_TRUE(contains(lines, "shapes_capsule_0.height = 0.400"));
  EXPECT_TRUE(contains(lines, "shapes_convex_1 is Physics3D.Charges.ConvexMesh"));
  // All points stand in one list on one line, so the test looks for two of them inside it. That
  // leaves the order of the points, and the points not looked for, open.
  const Lines vertices = linesStartingWith(lines, "shapes_convex_1.vertices = ");
  ASSERT_EQ(vertices.size(), 1u);
  EXPECT_NE(vertices[0].find("Math.Vec3.from_xyz(1.000, 0.000, 0.000)"), std::string::npos);
  EXPECT_NE(vertices[0].find("Math.Vec3.from_xyz(0.000, 0.000, 1.000)"), std::string::npos);
  // A static geometry is declared in the root with its material.
  EXPECT_TRUE(contains(lines, "scene_main_ground_0.material = steel"));
  EXPECT_TRUE(contains(lines, "scene_main_ground_0.size.z = 1.000"));
}

// A geometry left out of its body's mass says so after its collision
// switch, as a load reads it.
TEST_F(ExportSceneTest, AGeometryLeftOutOfTheMassSaysSo) {
  // Before the change no such line may exist: a geometry that counts for the mass is written
  // without a word about it. The line appears only for the switched-off case.
  EXPECT_TRUE(linesStartingWith(exportLines(), "arm_arm_box_0.include_in_mass_properties").empty());
  scene.armBox->setEnableMassProperties(false);
  const Lines members = linesStartingWith(exportLines(), "arm_arm_box_0.");
  // The scene's box has its collisions switched off, so this line is present and serves as the
  // anchor for the place of the new one. Were the collisions on in the scene, the test would stop
  // at the assertion below.
  const auto at = std::find(members.begin(), members.end(), "arm_arm_box_0.enable_collisions = false");
  ASSERT_NE(at, members.end());
  // Guards at[1], which would otherwise read past the end if the collision switch were the last
  // member.
  ASSERT_NE(at + 1, members.end());
  EXPECT_EQ(at[1], "arm_arm_box_0.include_in_mass_properties = false");
}

// What a save cannot write is said once per save, by name: the terrains and
// the shovels that dig into them (a shovel digs into every terrain), and the
// render data of shapes, which would be written as visuals that show nothing.
TEST_F(ExportSceneTest, WhatASaveLeavesOutIsSaidOnceByName) {
  // A nested assembly gives the walk a second level, so that the warning has to gather names from
  // the whole tree and not just from the assembly being saved.
  zelkSDK::AssemblyRef yard = new zelkSDK::Assembly("yard");
  scene.assembly->add(yard);
  zelk::ref_ptr<zelkTerrain::Shovel> shovel =
      new zelkTerrain::Shovel(scene.arm, zelk::Line(), zelk::Line(), zelk::Vec3(1, 0, 0));
  // The name decides the place: soil goes into the scene itself, clay into the nested yard. Both
  // get the same shovel, and the expected warning still names the shovel once, by the arm that
  // carries it.
  for (const char* name : {"soil", "clay"}) {
    zelk::ref_ptr<zelkTerrain::Terrain> terrain = new zelkTerrain::Terrain(4, 4, 0.5, 1);
    terrain->setName(name);
    terrain->add(shovel.get());
    (name[0] == 's' ? scene.assembly : yard)->add(terrain.get());
  }
  // The box and both children of the sphere group carry render data. The warning goes by geometry
  // and not by shape, so the two spheres appear as one entry.
  scene.armBox->getShape()->setRenderData(new zelkCollide::RenderData());
  for (const auto& sphere : static_cast<zelkCollide::Group*>(scene.armSpheres->getShape())->getChildren())
    sphere->setRenderData(new zelkCollide::RenderData());

  // Set up after the scene is built, so that only what the export says is checked.
  tavrin::testing::LogCapture log;
  const std::string text = exporter.assemblyToTavrin(scene.assembly);
  EXPECT_EQ(text.find("Visuals."), std::string::npos);
  // Other messages of the export are filtered out by their wording. The comparison with the full
  // list then fails on a warning said twice just as on one that is missing.
  Lines leftOut;
  for (const auto& line : log.lines())
    if (line.find("leaves out") != std::string::npos) leftOut.push_back(line);
  EXPECT_EQ(leftOut,
            (Lines{"warning The save of scene_main leaves out the terrains soil and clay and the shovel of arm, as a "
                   "save writes no terrain and no shovel; a load of the save has none",
                   "warning The save of scene_main leaves out the render data of the geometries arm.box and spheres, "
                   "as a save writes the engine scene, which holds no visual (nor the shapes a viewer adds to show "
                   "one); a load of the save shows its contact geometries"}));
}

// Covers the three places a contact pair is spread over: the material models, the contact model
// with its values, and a separate friction model that holds the solve type. The contact's friction
// member has the class of that separate model, whose name is the friction kind followed by the
// contact's uuid.
TEST_F(ExportSceneTest, MaterialsAndContactMaterial) {
  const Lines lines = exportLines();
  EXPECT_EQ(linesStartingWith(lines, "const steel"), (Lines{"const steel is Physics.Charges.LinearElasticMaterial"}));
  EXPECT_EQ(
      linesStartingWith(lines, "steel."),
      (Lines{"steel.density = 7800.000", "steel.youngs_modulus = 200000000000.000", "steel.unique_name = \"steel\""}));
  const std::string c = scene.simulation->getMaterialManager()->getContactMaterialVector()[0]->getUuid().str();
  const std::string f = "DryBoxFriction" + c;
  // Its friction names the arm, which only the root can name: the root
  // declares it, and the friction's members a modeller would write.
  const std::string m = "scene_main." + c;
  // No line may begin with the bare uuid, so the contact has no top-level model here.
  // ASecondWalkHoldsNothingOfTheFirst shows the other case: there the arm is not part of the walk,
  // and the same contact becomes a top-level model under its uuid.
  EXPECT_TRUE(linesStartingWith(lines, c).empty());
  EXPECT_EQ(linesStartingWith(lines, m),
            (Lines{m + " is Physics.Interactions.SurfaceContact.Model", m + ".material_1 = steel",
                   m + ".material_2 = rubber", m + ".tangential_restitution = 0.000", m + ".normal_restitution = 0.500",
                   m + ".clearance becomes Physics.Interactions.Clearance.ConstantDistanceClearance",
                   m + ".clearance.distance = 0.010",
                   m + ".normal_flexibility becomes Physics.Interactions.SurfaceContact.PointwiseElasticity",
                   m + ".normal_flexibility.stiffness = 200000000.000",
                   m + ".dissipation becomes Physics.Interactions.Dissipation.MechanicalDamping",
                   m + ".dissipation.damping_constant = 20000000.000", m + ".friction becomes " + f,
                   m + ".friction.coefficient = 0.300", m + ".friction.secondary_coefficient is Real",
                   m + ".friction.secondary_coefficient = 0.600",
                   m + ".friction.reference_body is Physics3D.Bodies.RigidBody", m + ".friction.reference_body = arm",
                   m + ".friction.primary_direction is Math.Vec3",
                   m + ".friction.primary_direction = Math.Vec3.from_xyz(1.000, 0.000, 0.000)"}));
  // The friction model itself carries just the annotation; coefficients and orientation stand
  // where the contact uses it.
  EXPECT_EQ(linesStartingWith(lines, f), (Lines{f + " is Physics.Interactions.Dissipation.DryBoxFriction",
                                                f + " @zelk_friction_solve_type = \"SPLIT\""}));
}

// One scene is exported under each naming rule, and only the material's unique_name may follow the
// rule: the lookup by "steel." shows that the model's own name stays. The fixture's exporter,
// built without a rule, writes "steel" as ZELK_NAME does.
TEST_F(ExportSceneTest, MaterialNamingRules) {
  struct Case {
    ZelkToTavrinMaterialNamingRule rule;
    std::string unique;
  };
  // The last entry casts the number 7 to the enum and expects the same empty name that TAVRIN_NAME
  // gives.
  const Case cases[] = {{ZelkToTavrinMaterialNamingRule::TAVRIN_NAME, "\"\""},
                        {ZelkToTavrinMaterialNamingRule::ZELK_NAME, "\"steel\""},
                        {ZelkToTavrinMaterialNamingRule::ZELK_UUID, "\"" + scene.steel->getUuid().str() + "\""},
                        {static_cast<ZelkToTavrinMaterialNamingRule>(7), "\"\""}};
  for (const Case& c : cases) {
    // The rule is a constructor argument, so each case needs a mapper of its own. The two flags
    // before it are false here and are passed just to reach it.
    ZelkToTavrinMapper e(scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3, false, false, c.rule);
    EXPECT_TRUE(
        contains(flatten(*testing::owned(e.assemblyToDocument(scene.assembly))), "steel.unique_name = " + c.unique))
        << static_cast<int>(c.rule);
  }
}

TEST_F(ExportSceneTest, MaterialAndContactModelNamesAreUnique) {
  // A second material named steel, in contact with the first; the new
  // contact material shares the first one's UUID.
  zelk::MaterialRef steel2 = new zelk::Material("steel");
  scene.simulation->getMaterialManager()->add(steel2);
  auto* first = scene.simulation->getMaterialManager()->getContactMaterialVector()[0].get();
  auto* second = scene.simulation->getMaterialManager()->getOrCreateContactMaterial(scene.steel, steel2);
  // Contact models are named by uuid, so giving both the same one forces the clash that this test
  // is about.
  second->setUuid(first->getUuid());
  auto document = testing::owned(exporter.assemblyToDocument(scene.assembly));
  const Lines lines = flatten(*document);
  // The two kinds of clash are settled differently. A second material of the same name gets its
  // uuid appended, while a contact model, whose uuid is the very thing shared, gets "_2".
  const std::string steel2Name = "steel_" + steel2->getUuid().str();
  const std::string c = first->getUuid().str();
  EXPECT_TRUE(contains(lines, "const " + steel2Name + " is Physics.Charges.LinearElasticMaterial"));
  EXPECT_TRUE(contains(lines, c + "_2.material_1 = steel"));
  // Used as a value, the longer name stands in backticks; on the left side of a line flatten
  // prints it bare.
  EXPECT_TRUE(contains(lines, c + "_2.material_2 = `" + steel2Name + "`"));
  // The second contact has no friction model that names a body, so it is a top-level model which
  // the root merely instantiates. The first one is declared inside the root, as
  // MaterialsAndContactMaterial shows, and still keeps its claim on the plain uuid.
  EXPECT_TRUE(contains(lines, "scene_main." + c + "_2 is " + c + "_2"));
  EXPECT_TRUE(contains(lines, c + "_2.friction becomes DefaultDryFriction" + c + "_2"));
  EXPECT_EQ(testing::reparseProblems(exporter.assemblyToTavrin(scene.assembly)), Lines());
}

// A connector is a position and two unit axes: main_axis is the frame's Z axis and normal its X
// axis. Quarter turns put each on a coordinate axis with a sign, so a rotation applied the wrong
// way round shows at once: the normal of the door would then be -Y instead of Y.
TEST_F(ExportSceneTest, ConnectorAxesOfRotatedFrames) {
  const Lines lines = exportLines();
  // The hinge's frame on the arm is turned +90 degrees about Z: the normal
  // (the frame's X axis) becomes Y and the main axis stays Z.
  const Lines connector = linesStartingWith(lines, "arm.door_mc");
  EXPECT_EQ(connector, (Lines{"arm.door_mc is Physics3D.Charges.MateConnector", "arm.door_mc.position.x = 0.000",
                              "arm.door_mc.position.y = 0.000", "arm.door_mc.position.z = 0.500",
                              "arm.door_mc.main_axis.x = 0.000", "arm.door_mc.main_axis.y = 0.000",
                              "arm.door_mc.main_axis.z = 1.000", "arm.door_mc.normal.x = 0.000",
                              "arm.door_mc.normal.y = 1.000", "arm.door_mc.normal.z = 0.000"}));
  // The rail's frame is turned +90 degrees about X: main axis -Y, normal X.
  // Its connector sits on the slider; the world side lands in the root.
  EXPECT_TRUE(contains(lines, "slider.rail_mc.main_axis.y = -1.000"));
  // A turn about X leaves the X axis where it is, so the normal is unchanged while the main axis
  // moves.
  EXPECT_TRUE(contains(lines, "slider.rail_mc.normal.x = 1.000"));
  EXPECT_TRUE(contains(lines, "scene_main.rail_mc is Physics3D.Charges.MateConnector"));
}

// The connector listed first is that of the engine's second attachment, as
// JointsAndGroupsReachAcrossLevels shows with joints it builds itself. Keep this order in mind
// when reading the expected lists: swapping the two entries would swap the sides of the joint. A
// side on the world is written as `this`, the model that holds the joint.
TEST_F(ExportSceneTest, ChargesReferToBodyOneFirstAndTheWorldAsThis) {
  const Lines lines = exportLines();
  EXPECT_TRUE(contains(lines, "scene_main.door is door"));
  EXPECT_TRUE(contains(lines, "scene_main.door.charges = [base.door_mc, arm.door_mc]"));
  EXPECT_TRUE(contains(lines, "scene_main.rail.charges = [this.rail_mc, slider.rail_mc]"));
  // Two attachments in one model get two distinct connector names.
  EXPECT_TRUE(contains(lines, "scene_main.weld.charges = [shapes.weld_mc_2, shapes.weld_mc]"));
  // Both sides of the socket have their connectors in the root, so `this` appears twice and the
  // "_2" is what keeps the members apart.
  EXPECT_TRUE(contains(lines, "scene_main.socket.charges = [this.socket_mc_2, this.socket_mc]"));
  // The solve type is an annotation on the joint's own model, not on the root's member.
  EXPECT_TRUE(contains(lines, "door @zelk_solve_type = \"ITERATIVE\""));
  EXPECT_TRUE(contains(lines, "rail @zelk_solve_type = \"DIRECT_AND_ITERATIVE\""));
  EXPECT_TRUE(contains(lines, "socket @zelk_solve_type = \"DIRECT\""));
}

// A joint switched off is written off, and unsnapped so that a load leaves
// its bodies where they are written: each of the five kinds, the one on the
// world and the one on both sides of one body among them. Every other line
// is as with the joint on, and a joint on writes neither.
TEST_F(ExportSceneTest, AJointSwitchedOffIsWrittenOffAndUnsnapped) {
  // The export with every joint as the scene has it is the baseline against which each round below
  // is compared, line by line.
  const Lines on = exportLines();
  // This prefix catches both enabled and enable_snap, so one check covers the two lines that a
  // joint switched on must not have.
  EXPECT_TRUE(linesStartingWith(on, "scene_main.door.enable").empty());
  for (zelk::Constraint* joint : std::initializer_list<zelk::Constraint*>{
           scene.hinge.get(), scene.prismatic.get(), scene.cylindrical.get(), scene.lock.get(), scene.ball.get()}) {
    const std::string member = "scene_main." + joint->getName().str();
    joint->setEnable(false);
    Lines off = exportLines();
    // Switched on again right after the export, so that each round differs from the baseline in
    // one joint. Without it the later comparisons with `on` would also see the joints of earlier
    // rounds.
    joint->setEnable(true);
    // The charges line marks the place: the two lines are expected directly after it. The search
    // includes " = " to hit the joint itself, not a controller whose name merely begins the same
    // way.
    const auto charges = std::find_if(off.begin(), off.end(), [&](const std::string& line) {
      return line.starts_with(member + ".charges = ");
    });
    ASSERT_NE(charges, off.end()) << member;
    EXPECT_EQ(Lines(charges + 1, charges + 3), (Lines{member + ".enabled = false", member + ".enable_snap = false"}))
        << member;
    // With the two extra lines taken out, the rest must equal the baseline. This shows that
    // switching a joint off changes neither its connectors, its regularization nor its
    // controllers.
    off.erase(charges + 1, charges + 3);
    EXPECT_EQ(off, on) << member;
  }
}

// The rows of a joint kind are the directions it holds fixed, so the free ones are missing:
// around_main for the hinge, along_main for the prismatic joint, both for the cylindrical one, and
// the three rotations for the ball. The lock frees nothing and has all six.
TEST_F(ExportSceneTest, RegularizationRowsOfEveryJointKind) {
  const Lines lines = exportLines();
  struct Case {
    std::string joint, damping, flexibility;
    Lines rows;
  };
  const Case cases[] = {
      {"door",
       "HingeMechanicalDamping",
       "LinearElasticHingeFlexibility",
       {"along_normal", "along_cross", "along_main", "around_normal", "around_cross"}},
      {"rail",
       "PrismaticMechanicalDamping",
       "LinearElasticPrismaticFlexibility",
       {"along_normal", "along_cross", "around_normal", "around_cross", "around_main"}},
      {"cyl",
       "CylindricalMechanicalDamping",
       "LinearElasticCylindricalFlexibility",
       {"along_normal", "along_cross", "around_normal", "around_cross"}},
      {"weld",
       "LockMechanicalDamping",
       "LinearElasticLockFlexibility",
       {"along_normal", "along_cross", "along_main", "around_normal", "around_cross", "around_main"}},
      {"socket",
       "BallMechanicalDamping",
       "LinearElasticBallFlexibility",
       {"along_normal", "along_cross", "along_main"}},
  };
  for (const Case& c : cases) {
    const Lines damping = linesStartingWith(lines, c.joint + ".dissipation.");
    const Lines stiffness = linesStartingWith(lines, c.joint + ".flexibility.");
    // Both sizes are checked fatally because the loop below indexes the two lists by the expected
    // rows.
    ASSERT_EQ(damping.size(), c.rows.size()) << c.joint;
    ASSERT_EQ(stiffness.size(), c.rows.size()) << c.joint;
    for (std::size_t i = 0; i < c.rows.size(); ++i) {
      // Just the part before " = " is compared here, which pins names and order for every kind.
      // The values are checked below for chosen rows.
      EXPECT_EQ(damping[i].substr(0, damping[i].find(" = ")),
                c.joint + ".dissipation." + c.rows[i] + ".damping_constant");
      EXPECT_EQ(stiffness[i].substr(0, stiffness[i].find(" = ")), c.joint + ".flexibility." + c.rows[i] + ".stiffness");
    }
    EXPECT_TRUE(contains(lines, c.joint + ".dissipation becomes Physics3D.Interactions.Dissipation." + c.damping));
    EXPECT_TRUE(contains(lines, c.joint + ".flexibility becomes Physics3D.Interactions.Flexibility." + c.flexibility));
  }
  // The hinge's rows hold compliance 1e-4 * (row + 1) and damping 0.05.
  EXPECT_EQ(
      linesStartingWith(lines, "door.flexibility."),
      (Lines{"door.flexibility.along_normal.stiffness = 10000.000", "door.flexibility.along_cross.stiffness = 5000.000",
             "door.flexibility.along_main.stiffness = 3333.333", "door.flexibility.around_normal.stiffness = 2500.000",
             "door.flexibility.around_cross.stiffness = 2000.000"}));
  // The damping constant is the row's damping divided by its compliance, 0.05 / 1e-4 = 500, as the
  // stiffness is 1 / compliance. The third row shows the rounding: 1 / 3e-4 is written as
  // 3333.333.
  EXPECT_TRUE(contains(lines, "door.dissipation.along_normal.damping_constant = 500.000"));
  // A rigid row: infinite stiffness, and 0/0 damping written as 0.
  EXPECT_TRUE(contains(lines, "weld.flexibility.around_main.stiffness = Math.INF"));
  // Dividing as for the other rows would give NaN here, which a load could not use and which
  // TextParsesAndIsWrittenBackUnchanged rules out in the text.
  EXPECT_TRUE(contains(lines, "weld.dissipation.around_main.damping_constant = 0.000"));
}

// Guards the table that maps each named direction to an engine row. A wrong index would leave the
// names right and the numbers plausible, so only a distinct value per row brings a mix-up to
// light.
TEST_F(ExportSceneTest, RowIndicesFollowTheJointKind) {
  // Give every row of the prismatic and the cylindrical joint its own
  // compliance, 1 / (index + 1), so each row's stiffness names its index.
  for (unsigned row = 0; row < 5; ++row) scene.prismatic->setCompliance(1.0 / (row + 1), row);
  for (unsigned row = 0; row < 4; ++row) scene.cylindrical->setCompliance(1.0 / (row + 1), row);
  const Lines lines = exportLines();
  // Read backwards, a stiffness of 4 means index 3. The prismatic joint thus keeps its three
  // rotations in rows 0 to 2 and its two translations in rows 3 and 4, while the document lists
  // the translations first. The hinge is the other way round: its translations are rows 0 to 2.
  EXPECT_EQ(
      linesStartingWith(lines, "rail.flexibility."),
      (Lines{"rail.flexibility.along_normal.stiffness = 4.000", "rail.flexibility.along_cross.stiffness = 5.000",
             "rail.flexibility.around_normal.stiffness = 1.000", "rail.flexibility.around_cross.stiffness = 2.000",
             "rail.flexibility.around_main.stiffness = 3.000"}));
  // The cylindrical joint follows the same pattern with one rotation less: rows 0 and 1 are the
  // rotations, rows 2 and 3 the translations.
  EXPECT_EQ(
      linesStartingWith(lines, "cyl.flexibility."),
      (Lines{"cyl.flexibility.along_normal.stiffness = 3.000", "cyl.flexibility.along_cross.stiffness = 4.000",
             "cyl.flexibility.around_normal.stiffness = 1.000", "cyl.flexibility.around_cross.stiffness = 2.000"}));
}

// Controllers come in two forms. A motor with nothing to declare beyond its values is a root
// member of a library class, while a spring, a range or a motor locked at zero speed also gets a
// top-level model. In either form the member refers to the charges of its joint instead of listing
// connectors again.
TEST_F(ExportSceneTest, SecondaryConstraints) {
  const Lines lines = exportLines();
  // A motor that is not locked at zero speed is only a root member.
  EXPECT_EQ(linesStartingWith(lines, "scene_main.door_motor"),
            (Lines{"scene_main.door_motor is Physics3D.Interactions.RotationalVelocityMotor",
                   "scene_main.door_motor.gain = 10000.000", "scene_main.door_motor.target_speed = 1.500",
                   "scene_main.door_motor.min_effort = -10.000", "scene_main.door_motor.max_effort = 10.000",
                   "scene_main.door_motor.charges = door.charges"}));
  // A prefix is matched at the start of the line, so this finds the spring's own model and not the
  // root's member, which begins with "scene_main.".
  EXPECT_EQ(linesStartingWith(lines, "door_spring"),
            (Lines{"door_spring is Physics3D.Interactions.TorsionSpring",
                   "door_spring.dissipation becomes Physics.Interactions.Dissipation.MechanicalDamping",
                   "door_spring.dissipation.damping_constant = 500.000"}));
  // A spring is split between the two places: its damping stands in its own model, its stiffness
  // here beside the angle and the effort limits. An unlimited force range is written with the two
  // infinities of Math.
  EXPECT_EQ(linesStartingWith(lines, "scene_main.door_spring"),
            (Lines{"scene_main.door_spring is door_spring", "scene_main.door_spring.angle = 0.250",
                   "scene_main.door_spring.min_effort = Math.NEG_INF", "scene_main.door_spring.max_effort = Math.INF",
                   "scene_main.door_spring.flexibility.stiffness = 10000.000",
                   "scene_main.door_spring.charges = door.charges"}));
  EXPECT_TRUE(contains(lines, "scene_main.door_range.start = -1.500"));
  EXPECT_TRUE(contains(lines, "scene_main.door_range.end = 2.000"));
  // Unlike the spring, the range has its flexibility in its own model, as the further ranges of
  // FurtherRangesOfAJointAreRangesOfTheirOwnOnItsCharges show with their values.
  EXPECT_TRUE(contains(lines, "door_range.flexibility becomes Physics.Interactions.Flexibility.LinearElastic"));
  // A motor locked at zero speed declares its own model.
  EXPECT_TRUE(contains(lines, "rail_motor is Physics3D.Interactions.LinearVelocityMotor"));
  EXPECT_TRUE(contains(lines, "rail_motor.zero_speed_as_spring = true"));
  EXPECT_TRUE(contains(lines, "scene_main.rail_motor is rail_motor"));
  // An open lower end is written out as an infinity, not left away.
  EXPECT_TRUE(contains(lines, "scene_main.rail_range.start = Math.NEG_INF"));
  // The rail's lock is disabled: nothing at all.
  EXPECT_TRUE(linesStartingWith(lines, "rail_spring").empty());
  // Both places are checked, as a spring would leave lines in its own model and in the root.
  EXPECT_TRUE(linesStartingWith(lines, "scene_main.rail_spring").empty());
  // Lock and ball joints export no controllers, whatever the engine holds.
  EXPECT_TRUE(linesStartingWith(lines, "scene_main.weld_").empty());
}

// The lines that declare the cylindrical joint's members, in order.
Lines cylindricalMembers(const Lines& lines) {
  Lines members;
  // The underscore at the end of the prefix leaves out the joint itself, scene_main.cyl. Looking
  // for " is " then drops the value lines and keeps one line per controller, whether it names a
  // library class or a model of its own.
  for (const auto& line : linesStartingWith(lines, "scene_main.cyl_"))
    if (line.find(" is ") != std::string::npos) members.push_back(line);
  return members;
}

// Motors come first, then springs, then ranges, and within each sort the one along the axis
// precedes the one about it. Motors name the library class directly and the others a model of
// their own, for the reason given at SecondaryConstraints.
TEST_F(ExportSceneTest, CylindricalControllersInOrder) {
  const Lines lines = exportLines();
  EXPECT_EQ(cylindricalMembers(lines), (Lines{"scene_main.cyl_linear_motor is Physics3D.Interactions.LinearVelocityMotor",
                            "scene_main.cyl_rotational_motor is Physics3D.Interactions.RotationalVelocityMotor",
                            "scene_main.cyl_linear_spring is cyl_linear_spring",
                            "scene_main.cyl_torsion_spring is cyl_torsion_spring",
                            "scene_main.cyl_linear_range is cyl_linear_range",
                            "scene_main.cyl_rotational_range is cyl_rotational_range"}));
  EXPECT_TRUE(contains(lines, "cyl_linear_range is Physics3D.Interactions.LinearRange"));
  EXPECT_TRUE(contains(lines, "scene_main.cyl_linear_spring.position = 0.000"));
  EXPECT_TRUE(contains(lines, "scene_main.cyl_torsion_spring.angle = 0.000"));
}

// Every enabled range on one of a joint's angles is written: a further one
// (as a load makes a second range on the joint's connectors) as a range of
// its own on the joint's charges, named after the joint's own with "_2",
// "_3", ... in the joint's order. A disabled one, or none, leaves the text as
// it was; a range on the other angle of a cylindrical joint is that angle's.
TEST_F(ExportSceneTest, FurtherRangesOfAJointAreRangesOfTheirOwnOnItsCharges) {
  // The text before any change; a disabled further range must reproduce it exactly.
  const std::string alone = exporter.assemblyToTavrin(scene.assembly);
  // Adds one more range to a joint. It is built on the data of the joint's own range, which ties
  // it to the same angle. Compliance 1e-4 and damping 0.05 are the source of the stiffness 10000
  // and the damping constant 500 expected below, and the force range gives the efforts -3 and 4.
  auto further = [](zelk::Constraint& joint, const zelk::RangeController& own, const char* name, double lower,
                    double upper, bool enabled) {
    zelk::ref_ptr<zelk::RangeController> range = new zelk::RangeController(own.getData());
    range->setEnable(enabled);
    range->setRange(lower, upper);
    range->setCompliance(1e-4);
    range->setDamping(0.05);
    range->setForceRange(-3, 4);
    // The name given here does not reach the document: the range added as "limit" is written as
    // door_range_2.
    joint.addSecondaryConstraint(zelk::Name(name), range.get());
  };
  further(*scene.hinge, *scene.hinge->getRange1D(), "off", 0, 1, false);
  EXPECT_EQ(exporter.assemblyToTavrin(scene.assembly), alone);

  // The disabled range added before is still on the hinge but takes no number, so "limit" becomes
  // _2 and "stop" becomes _3.
  further(*scene.hinge, *scene.hinge->getRange1D(), "limit", 0.5, 1.75, true);
  further(*scene.hinge, *scene.hinge->getRange1D(), "stop", -1, 1, true);
  using DOF = zelk::Constraint2DOF;
  // The range about the axis is added before the one along it, on purpose in the reverse of the
  // written order. In the document each follows the joint's own range on its angle, so the order
  // of adding counts only among ranges on one angle.
  further(*scene.cylindrical, *scene.cylindrical->getRange1D(DOF::SECOND), "turn", 3.5, 4, true);
  further(*scene.cylindrical, *scene.cylindrical->getRange1D(DOF::FIRST), "slide", 0.5, 2, true);
  const Lines lines = exportLines();
  EXPECT_EQ(linesStartingWith(lines, "scene_main.door_range_2"),
            (Lines{"scene_main.door_range_2 is door_range_2", "scene_main.door_range_2.start = 0.500",
                   "scene_main.door_range_2.end = 1.750", "scene_main.door_range_2.min_effort = -3.000",
                   "scene_main.door_range_2.max_effort = 4.000", "scene_main.door_range_2.charges = door.charges"}));
  EXPECT_EQ(linesStartingWith(lines, "door_range_2"),
            (Lines{"door_range_2 is Physics3D.Interactions.RotationalRange",
                   "door_range_2.dissipation becomes Physics.Interactions.Dissipation.MechanicalDamping",
                   "door_range_2.dissipation.damping_constant = 500.000",
                   "door_range_2.flexibility becomes Physics.Interactions.Flexibility.LinearElastic",
                   "door_range_2.flexibility.stiffness = 10000.000"}));
  EXPECT_TRUE(contains(lines, "scene_main.door_range_3.start = -1.000"));
  // Two enabled ranges were added, so the numbering has to end at _3; a line for _4 would mean
  // that the disabled one was counted.
  EXPECT_TRUE(linesStartingWith(lines, "scene_main.door_range_4").empty());
  // The joint's own range is written as before, and first.
  EXPECT_TRUE(contains(lines, "scene_main.door_range.start = -1.500"));
  // Each angle counts for itself: both further ranges are number 2, one among the linear and one
  // among the rotational ranges.
  EXPECT_EQ(cylindricalMembers(lines),
            (Lines{"scene_main.cyl_linear_motor is Physics3D.Interactions.LinearVelocityMotor",
                   "scene_main.cyl_rotational_motor is Physics3D.Interactions.RotationalVelocityMotor",
                   "scene_main.cyl_linear_spring is cyl_linear_spring",
                   "scene_main.cyl_torsion_spring is cyl_torsion_spring",
                   "scene_main.cyl_linear_range is cyl_linear_range",
                   "scene_main.cyl_linear_range_2 is cyl_linear_range_2",
                   "scene_main.cyl_rotational_range is cyl_rotational_range",
                   "scene_main.cyl_rotational_range_2 is cyl_rotational_range_2"}));
  EXPECT_TRUE(contains(lines, "scene_main.cyl_rotational_range_2.start = 3.500"));
  EXPECT_TRUE(contains(lines, "cyl_rotational_range_2 is Physics3D.Interactions.RotationalRange"));
  EXPECT_TRUE(contains(lines, "scene_main.cyl_linear_range_2.end = 2.000"));
  EXPECT_TRUE(contains(lines, "cyl_linear_range_2 is Physics3D.Interactions.LinearRange"));
}

// An observer frame is written with the same class as a joint's connector. The annotation is what
// tells the two apart, so losing it would turn the frame into an ordinary connector on a load.
TEST_F(ExportSceneTest, ObserverFrame) {
  const Lines lines = exportLines();
  EXPECT_TRUE(contains(lines, "arm.arm_tip is Physics3D.Charges.MateConnector"));
  EXPECT_TRUE(contains(lines, "arm.arm_tip @zelk_observer_frame = true"));
  EXPECT_TRUE(contains(lines, "arm.arm_tip.position.z = 2.000"));
}

// The dot in a group name becomes an underscore, so both groups want the name ground_plate and the
// second gets "_2". The pair's own name is made of the two names before that step and repeats
// ground_plate, while group1 and group2 hold the settled names. They must differ, or the pair
// would name one group twice.
TEST_F(ExportSceneTest, CollisionPairsAndGroups) {
  const Lines lines = exportLines();
  // "ground.plate" and "ground_plate" are two groups: their members differ.
  EXPECT_EQ(
      linesStartingWith(lines, "scene_main.disable_collisions_"),
      (Lines{"scene_main.disable_collisions_id_pair_3_7 is Simulation.DisableCollisionPair",
             "scene_main.disable_collisions_id_pair_3_7.group1 = collision_group_id_3",
             "scene_main.disable_collisions_id_pair_3_7.group2 = collision_group_id_7",
             "scene_main.disable_collisions_name_pair_ground_plate_ground_plate is Simulation.DisableCollisionPair",
             "scene_main.disable_collisions_name_pair_ground_plate_ground_plate.group1 = "
             "collision_group_name_ground_plate",
             "scene_main.disable_collisions_name_pair_ground_plate_ground_plate.group2 = "
             "collision_group_name_ground_plate_2"}));
  // A group holds geometry models, not engine geometries: the sphere geometry with its two shapes
  // fills two entries. Geometries of a body are named through the body, a static one by its name
  // alone.
  EXPECT_EQ(
      linesStartingWith(lines, "scene_main.collision_group_"),
      (Lines{"scene_main.collision_group_id_3 is Simulation.CollisionGroup",
             "scene_main.collision_group_id_3.geometries = [arm.arm_spheres_1, arm.arm_spheres_2]",
             "scene_main.collision_group_id_7 is Simulation.CollisionGroup",
             "scene_main.collision_group_id_7.geometries = [arm.arm_arm_box_0]",
             "scene_main.collision_group_name_ground_plate is Simulation.CollisionGroup",
             "scene_main.collision_group_name_ground_plate.geometries = [scene_main_ground_0]",
             "scene_main.collision_group_name_ground_plate_2 is Simulation.CollisionGroup",
             "scene_main.collision_group_name_ground_plate_2.geometries = [arm.arm_spheres_1, arm.arm_spheres_2]"}));
}

// The mapper is built from a directory instead of a simulation. Materials, contact materials and
// groups are read from a simulation, so none appears and the box loses its material line, while
// bodies and geometries are written as usual.
TEST_F(ExportSceneTest, WithoutSimulationNoMaterialsContactsOrGroups) {
  ZelkToTavrinMapper folder(::testing::TempDir(), false, 3);
  const Lines lines = flatten(*testing::owned(folder.assemblyToDocument(scene.assembly)));
  EXPECT_TRUE(linesStartingWith(lines, "const ").empty());
  EXPECT_TRUE(linesStartingWith(lines, "scene_main.collision_group").empty());
  EXPECT_FALSE(contains(lines, "arm_arm_box_0.material = rubber"));
  EXPECT_TRUE(contains(lines, "arm_arm_box_0 is Physics3D.Charges.Box"));
}

TEST_F(ExportSceneTest, ASecondWalkHoldsNothingOfTheFirst) {
  // Walked for its effect on the exporter alone: whatever the exporter keeps while walking is now
  // filled with the first scene.
  testing::owned(exporter.assemblyToDocument(scene.assembly));
  // Another assembly: a body, a geometry in group 3, the same disabled pair.
  zelkSDK::AssemblyRef other = new zelkSDK::Assembly("other");
  zelk::RigidBodyRef body = new zelk::RigidBody("solo");
  auto* geometry = new zelkCollide::Geometry("g");
  geometry->add(new zelkCollide::Sphere(1));
  // Group 3 also holds the arm's spheres in the first scene. Anything left over from that walk
  // would show up as extra entries beside solo.solo_g_0.
  geometry->addGroup(3);
  body->add(geometry);
  other->add(body);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(other)));
  EXPECT_TRUE(contains(lines, "other.collision_group_id_3.geometries = [solo.solo_g_0]"));
  EXPECT_TRUE(linesStartingWith(lines, "arm").empty());
  // The simulation's contact material is exported again; its friction frame
  // is the first scene's arm, which this walk knows nothing of.
  const std::string c = scene.simulation->getMaterialManager()->getContactMaterialVector()[0]->getUuid().str();
  // Compared with MaterialsAndContactMaterial, the reference body and the direction are gone,
  // while both coefficients remain. With no body to name, the contact no longer has to be declared
  // in the root, hence the prefix without "scene_main.".
  EXPECT_EQ(linesStartingWith(lines, c + ".friction."),
            (Lines{c + ".friction.coefficient = 0.300", c + ".friction.secondary_coefficient is Real",
                   c + ".friction.secondary_coefficient = 0.600"}));
  // This is a third walk, which must again start from nothing. The two materials are listed
  // although no geometry of this assembly was given one, and the contact model follows the
  // friction model it uses.
  EXPECT_EQ(topLevelNames(*testing::owned(exporter.assemblyToDocument(other))),
            (Lines{"steel", "rubber", "solo", "solo_g_0", "DryBoxFriction" + c, c, "other"}));
}

// The smallest export: no simulation, no name, no members. An assembly without a name is written
// under its uuid, and without a precision argument the numbers here have six decimals.
TEST(ExportWalk, EmptyAssemblyHoldsOnlyTheRootFrame) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly();
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  auto document = testing::owned(exporter.assemblyToDocument(assembly));
  const Lines lines = flatten(*document);
  const std::string root = assembly->getUuid().str();
  // One line declares the root, three give its position and four its rotation. The check is fatal
  // as lines[7] is read below.
  ASSERT_EQ(lines.size(), 8u);
  EXPECT_EQ(lines[0], root + " is Physics3D.System");
  EXPECT_EQ(lines[1], root + ".local_transform.position.x = 0.000000");
  EXPECT_EQ(lines[7], root + ".local_transform.rotation.w = 1.000000");
  EXPECT_EQ(testing::reparseProblems(exporter.assemblyToTavrin(assembly)), Lines());
}

// The names are chosen to clash with everything a body's name can meet: another body, the assembly
// itself, members that a System model has anyway, and a character that would end a quoted name.
// The loser of a clash gets its own uuid appended, so the result does not depend on a counter.
TEST(ExportWalk, IdentifiersAreUniqueAcrossBodiesFramesAndJoints) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("robot");
  zelk::RigidBodyRef arm1 = new zelk::RigidBody("arm");
  zelk::RigidBodyRef arm2 = new zelk::RigidBody("arm");
  zelk::RigidBodyRef robot = new zelk::RigidBody("robot");
  zelk::RigidBodyRef keyword = new zelk::RigidBody("local_transform");
  zelk::RigidBodyRef reference = new zelk::RigidBody("reference_body");
  zelk::RigidBodyRef quoted = new zelk::RigidBody("a \"b\" `c`");
  // The order of adding matters, as the first of two equal names keeps it and the later one is
  // extended.
  for (auto& body : {arm1, arm2, robot, keyword, reference, quoted}) assembly->add(body);
  // Two joints of one name, a slack one first.
  zelk::ref_ptr<zelk::SlackHingeJoint> slack = new zelk::SlackHingeJoint(arm1, testing::frameAt({}));
  slack->setName("j");
  assembly->add(slack);
  zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm1, testing::frameAt({}));
  hinge->setName("j");
  assembly->add(hinge);

  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  auto document = testing::owned(exporter.assemblyToDocument(assembly));
  const Lines names = topLevelNames(*document);
  // The body named robot gives way to the assembly although the assembly is written last, so the
  // root's name is taken before the bodies get theirs. Backticks become underscores, whereas
  // double quotes may stay. The slack joint came first and keeps "j".
  EXPECT_EQ(names, (Lines{"arm", "arm_" + arm2->getUuid().str(), "robot_" + robot->getUuid().str(),
                          "local_transform_" + keyword->getUuid().str(),
                          "reference_body_" + reference->getUuid().str(), "a \"b\" _c_", "j",
                          "j_" + hinge->getUuid().str(), "robot"}));
  EXPECT_EQ(testing::reparseProblems(exporter.assemblyToTavrin(assembly)), Lines());
}

// A load of the export stands a system by the body whose name is smallest
// (bytes compared signed); the body mapped first is named only where that is
// another one.
TEST(ExportWalk, ReferenceBodyNamedWhereALoadWouldChooseAnother) {
  struct Case {
    std::vector<std::string> bodies;
    std::string written;  // the reference_body line, or empty
  };
  // The body added first is the one mapped first. In the third case that is b while a load would
  // choose a, so b has to be named. In the last one the first byte, 0xc3, is -61 as a signed char
  // and sorts before a (97); with unsigned bytes the result would be the opposite.
  const Case cases[] = {
      {{"a"}, ""},
      {{"a", "b"}, ""},
      {{"b", "a"}, "s.reference_body = b"},
      {{"a", "B"}, "s.reference_body = a"},  // B sorts before a
      {{"\xc3\xa9", "a"}, ""},             // bytes from 0x80 sort before ASCII
  };
  for (const Case& c : cases) {
    zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("s");
    for (const auto& name : c.bodies) assembly->add(new zelk::RigidBody(name));
    ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
    auto document = testing::owned(exporter.assemblyToDocument(assembly));
    const Lines written = linesStartingWith(flatten(*document), "s.reference_body");
    // An empty entry means that no line at all is expected, not a line with an empty value.
    EXPECT_EQ(written, c.written.empty() ? Lines() : Lines{c.written}) << c.bodies.front();
  }
}

// Two scenes that cannot be written consistently must end in an exception rather than in a
// document with a wrong or dangling name. Names are looked up by uuid, which is why one shared by
// two bodies stops the walk as surely as one that was not met.
TEST(ExportWalk, SharedUuidOrForeignBodyStopsTheWalk) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("a");
  zelk::RigidBodyRef b1 = new zelk::RigidBody("b1");
  zelk::RigidBodyRef b2 = new zelk::RigidBody("b2");
  b2->setUuid(b1->getUuid());
  assembly->add(b1);
  assembly->add(b2);
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  EXPECT_THROW(testing::owned(exporter.assemblyToDocument(assembly)), std::runtime_error);

  zelkSDK::AssemblyRef other = new zelkSDK::Assembly("o");
  zelk::RigidBodyRef outside = new zelk::RigidBody("outside");
  // The joint belongs to the assembly but its body does not, so the walk maps no name for the body
  // and the joint's lookup fails.
  other->add(new zelk::BallJoint(outside, testing::frameAt({})));
  try {
    testing::owned(exporter.assemblyToDocument(other));
    // Reached only if the walk returns. An exception of another type is not caught below and fails
    // the test as well.
    FAIL() << "no exception";
  } catch (const std::runtime_error& e) {
    // The full message is compared since it has to tell the user which body is meant.
    EXPECT_EQ(std::string(e.what()), "UUID " + outside->getUuid().str() + " not found in names map");
  }
}

// The friction kind, its annotations and its members for each engine
// friction model. The scene's contact material has the coefficients 0.3 and
// 0.6: every kind writes the second one, declared as a modeller declares it.
// A friction that names the arm is declared in the root model, which can
// name it.
TEST(ExportFriction, KindTable) {
  struct Case {
    const char* label;
    // Called with the arm's frame. Entries that ignore the frame build a friction without
    // orientation; those that use it are expected to name the arm.
    std::function<zelk::FrictionModel*(zelk::Frame*)> make;
    const char* kind;
    const char* solveType;
    bool approximate;
    Lines members;  // after "<contact>.friction." (in the root when oriented)
  };
  // The members of a friction without orientation; each list below extends this one or inserts
  // into it. The normal force stands between the two coefficients, so it has to be listed in that
  // place.
  const Lines plain = {"coefficient = 0.300", "secondary_coefficient is Real", "secondary_coefficient = 0.600"};
  const Lines force = {"coefficient = 0.300", "normal_force = 10.000", "secondary_coefficient is Real",
                       "secondary_coefficient = 0.600"};
  const Lines byArm = {"reference_body is Physics3D.Bodies.RigidBody", "reference_body = arm",
                       "primary_direction is Math.Vec3", "primary_direction = Math.Vec3.from_xyz(1.000, 0.000, 0.000)"};
  auto with = [](Lines lines, const Lines& more) {
    lines.insert(lines.end(), more.begin(), more.end());
    return lines;
  };
  // The kind follows from the engine class together with the way it is solved. A plain cone
  // friction is DryConeFriction when solved DIRECT but DefaultDryFriction when solved SPLIT, and
  // goes back to DryConeFriction once its cone is approximated. No friction model at all is
  // written as DefaultDryFriction with DIRECT.
  const Case cases[] = {
      {"none", [](zelk::Frame*) { return nullptr; }, "DefaultDryFriction", "DIRECT", false, plain},
      {"cone direct",
       [](zelk::Frame*) { return new zelk::IterativeProjectedConeFriction(zelk::FrictionModel::DIRECT); },
       "DryConeFriction", "DIRECT", false, plain},
      {"cone split", [](zelk::Frame*) { return new zelk::IterativeProjectedConeFriction(zelk::FrictionModel::SPLIT); },
       "DefaultDryFriction", "SPLIT", false, plain},
      // A load approximates only a cone friction's cone.
      {"cone split approximate",
       [](zelk::Frame*) {
         auto* m = new zelk::IterativeProjectedConeFriction(zelk::FrictionModel::SPLIT);
         // Switching the exact projection off is what the document states as the annotation
         // zelk_approximate_cone_friction.
         m->setEnableDirectExactConeProjection(false);
         return m;
       },
       "DryConeFriction", "SPLIT", true, plain},
      {"oriented cone",
       [](zelk::Frame* f) {
         return new zelk::OrientedIterativeProjectedConeFrictionModel(f, {1, 0, 0}, zelk::FrictionModel::ITERATIVE);
       },
       "DryConeFriction", "ITERATIVE", false, with(plain, byArm)},
      {"box", [](zelk::Frame*) { return new zelk::BoxFrictionModel(zelk::FrictionModel::DIRECT_AND_ITERATIVE); },
       "DryBoxFriction", "DIRECT_AND_ITERATIVE", false, plain},
      {"scale box", [](zelk::Frame*) { return new zelk::ScaleBoxFrictionModel(); }, "DryScaleBoxFriction", "SPLIT",
       false, plain},
      {"oriented box", [](zelk::Frame* f) { return new zelk::OrientedBoxFrictionModel(f, {1, 0, 0}); },
       "DryBoxFriction", "SPLIT", false, with(plain, byArm)},
      {"oriented scale box", [](zelk::Frame* f) { return new zelk::OrientedScaleBoxFrictionModel(f, {1, 0, 0}); },
       "DryScaleBoxFriction", "SPLIT", false, with(plain, byArm)},
      {"constant normal force",
       [](zelk::Frame* f) { return new zelk::ConstantNormalForceOrientedBoxFrictionModel(10, f, {1, 0, 0}); },
       "DryConstantNormalForceFriction", "SPLIT", false, with(force, byArm)},
      {"depth scaled without frame",
       [](zelk::Frame*) {
         // A direction is given but no frame, and then neither is written: a direction means
         // nothing without something to measure it in. The last argument, true, selects the
         // depth-scaled kind.
         return new zelk::ConstantNormalForceOrientedBoxFrictionModel(10, nullptr, {1, 0, 0},
                                                                      zelk::FrictionModel::SPLIT, true);
       },
       "DryDepthScaledConstantNormalForceFriction", "SPLIT", false, force},
  };
  for (const Case& c : cases) {
    // Each case replaces the friction model of the contact, so it starts from a scene of its own.
    ExportScene scene;
    auto* contact = scene.simulation->getMaterialManager()->getContactMaterialVector()[0].get();
    contact->setFrictionModel(c.make(scene.arm->getFrame()));
    ZelkToTavrinMapper exporter(scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3);
    const std::string text = exporter.assemblyToTavrin(scene.assembly);
    EXPECT_EQ(testing::reparseProblems(text), Lines()) << c.label;
    const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
    const std::string f = std::string(c.kind) + contact->getUuid().str();
    EXPECT_TRUE(contains(lines, f + " is Physics.Interactions.Dissipation." + c.kind)) << c.label;
    EXPECT_TRUE(contains(lines, f + " @zelk_friction_solve_type = \"" + c.solveType + "\"")) << c.label;
    // Comparing with the flag checks both ways: the annotation must be there for the approximated
    // cone and must be absent for the others.
    EXPECT_EQ(contains(lines, f + " @zelk_approximate_cone_friction = true"), c.approximate) << c.label;
    EXPECT_TRUE(linesStartingWith(lines, f + " with").empty()) << c.label;
    // Orientation adds four lines, so oriented cases have seven or eight members, and the longest
    // list without orientation has four. The size alone therefore tells in which model the contact
    // is declared. A longer plain list added to the table would break this rule.
    const bool inRoot = c.members.size() > force.size();
    const std::string prefix = (inRoot ? "scene_main." : "") + contact->getUuid().str() + ".friction.";
    Lines members;
    // The prefix with the uuid is cut off so that the table can hold bare member names.
    for (const auto& line : linesStartingWith(lines, prefix)) members.push_back(line.substr(prefix.size()));
    EXPECT_EQ(members, c.members) << c.label;
  }
}

TEST(ExportFriction, GeometryFrameTurnsThePrimaryDirection) {
  ExportScene scene;
  // The arm's box geometry turned +90 degrees about Z at its shape: the
  // direction (1, 0, 0) is written as the first row of that rotation.
  const double half = std::numbers::pi / 2;
  // The angle is a quarter turn, set on the shape and not on the body, so the result depends on
  // the exporter taking the shape's own transform into account.
  scene.armBox->getShape()->setLocalTransform(zelk::AffineMatrix4x4::rotate(zelk::Quat(half, zelk::Vec3::Z_AXIS())));
  auto* contact = scene.simulation->getMaterialManager()->getContactMaterialVector()[0].get();
  // The friction gets the geometry's frame instead of the body's. The document then names
  // reference_geometry, typed with the geometry's class, where a body's frame gives reference_body
  // of type RigidBody.
  contact->setFrictionModel(new zelk::OrientedBoxFrictionModel(scene.armBox->getFrame(), {1, 0, 0}));
  ZelkToTavrinMapper exporter(scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  const std::string c = "scene_main." + contact->getUuid().str();
  EXPECT_EQ(linesStartingWith(lines, c + ".friction."),
            (Lines{c + ".friction.coefficient = 0.300", c + ".friction.secondary_coefficient is Real",
                   c + ".friction.secondary_coefficient = 0.600",
                   c + ".friction.reference_geometry is Physics3D.Charges.Box",
                   c + ".friction.reference_geometry = arm.arm_arm_box_0", c + ".friction.primary_direction is Math.Vec3",
                   c + ".friction.primary_direction = Math.Vec3.from_xyz(0.000, 1.000, 0.000)"}));
}

TEST(ExportFriction, StaticGeometryIsReferencedFromTheRoot) {
  ExportScene scene;
  auto* contact = scene.simulation->getMaterialManager()->getContactMaterialVector()[0].get();
  // The ground belongs to no body, so its reference is a plain name without a body in front, and
  // the direction comes out as it was given.
  contact->setFrictionModel(new zelk::OrientedScaleBoxFrictionModel(scene.ground->getFrame(), {0, 1, 0}));
  ZelkToTavrinMapper exporter(scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3);
  const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(scene.assembly)));
  const std::string c = "scene_main." + contact->getUuid().str();
  EXPECT_TRUE(contains(lines, c + ".friction.reference_geometry = scene_main_ground_0"));
  EXPECT_TRUE(contains(lines, c + ".friction.primary_direction = Math.Vec3.from_xyz(0.000, 1.000, 0.000)"));
}

// Sub-assemblies become System models of their own, depth first; a joint's
// member and its controllers go into the deepest model that reaches both
// bodies, which names them by their paths from there.
class ExportNestingTest : public ::testing::Test {
 protected:
  testing::NestedScene scene;
  ZelkToTavrinMapper exporter{scene.simulation.get(), ZelkToTavrinTrimeshMode::INLINE, 3};

  // Starts at the outermost assembly, so lines of all levels appear in one list. A member shows up
  // under the model that declares it: the body b has its lines under "b.", not under a path from
  // the root.
  Lines exportLines() { return flatten(*testing::owned(exporter.assemblyToDocument(scene.outer))); }
};

TEST_F(ExportNestingTest, EachSubAssemblyIsASystemModelInItsParent) {
  auto document = testing::owned(exporter.assemblyToDocument(scene.outer));
  // Bodies and static geometries of the whole tree first; then per level,
  // deepest first, its joints' models followed by its own model.
  EXPECT_EQ(topLevelNames(*document), (Lines{"c", "c_c_box_0", "inner_plate_0", "a", "a_a_box_0", "b", "b_b_box_0",
                                             "knee", "deep", "elbow_range", "elbow", "inner", "hip", "outer"}));
  const Lines lines = flatten(*document);
  // Equality with a single line also rules out a second model of the same name.
  EXPECT_EQ(linesStartingWith(lines, "inner is "), Lines{"inner is Physics3D.System"});
  EXPECT_EQ(linesStartingWith(lines, "deep is "), Lines{"deep is Physics3D.System"});
  for (const char* line : {"outer.c is c", "outer.inner is inner", "inner.inner_plate_0 is inner_plate_0",
                           "inner.a is a", "inner.deep is deep", "deep.b is b",
                           "inner.local_transform.position.y = 1.000", "deep.local_transform.position.x = 1.000",
                           "deep.local_transform.rotation.w = 0.500"}) {
    EXPECT_TRUE(contains(lines, line)) << line;
  }
  // The frame comes first in every System model.
  EXPECT_EQ(linesStartingWith(lines, "deep.")[0], "deep.local_transform.position.x = 1.000");
}

// Each joint shows another depth. hip joins b, which lies in deep inside inner, to c in outer, so
// only outer reaches both. elbow joins b to a and fits into inner. knee needs b alone and stays in
// deep. The shorter the way to the common model, the shorter the paths in charges.
TEST_F(ExportNestingTest, JointsNameBodiesByTheirPathsFromTheirModel) {
  const Lines lines = exportLines();
  EXPECT_EQ(linesStartingWith(lines, "outer.hip"),
            (Lines{"outer.hip is hip", "outer.hip.charges = [inner.deep.b.hip_mc, c.hip_mc]",
                   "outer.hip_motor is Physics3D.Interactions.RotationalVelocityMotor",
                   "outer.hip_motor.gain = 10000000000.000", "outer.hip_motor.target_speed = 0.500",
                   "outer.hip_motor.min_effort = -20.000", "outer.hip_motor.max_effort = 20.000",
                   "outer.hip_motor.charges = hip.charges"}));
  EXPECT_TRUE(contains(lines, "inner.elbow.charges = [deep.b.elbow_mc, a.elbow_mc]"));
  EXPECT_TRUE(contains(lines, "inner.elbow_range is elbow_range"));
  // From deep to the joint the offset is (1, 2, 1) - (1, 1, 1) = (0, 1, 0). The turn of deep
  // carries X to Y, so undoing it gives (1, 0, 0), the position expected below. Leaving the turn
  // out would put the connector on Y.
  EXPECT_TRUE(contains(lines, "deep.knee.charges = [this.knee_mc, b.knee_mc]"));
  // The world's connector in deep's own coordinates: deep stands at
  // (1, 1, 1) turned a third about (1, 1, 1), the joint at (1, 2, 1).
  EXPECT_EQ(linesStartingWith(lines, "deep.knee_mc.position"),
            (Lines{"deep.knee_mc.position.x = 1.000", "deep.knee_mc.position.y = 0.000",
                   "deep.knee_mc.position.z = 0.000"}));
  EXPECT_TRUE(contains(lines, "c.hip_mc is Physics3D.Charges.MateConnector"));
  EXPECT_TRUE(contains(lines, "b.hip_mc is Physics3D.Charges.MateConnector"));
}

// A frame is a member of the model that holds it and is measured there: mark belongs to inner, tip
// to the body b. Neither is lifted to the root.
TEST_F(ExportNestingTest, ObserverFramesStayInTheirModels) {
  const Lines lines = exportLines();
  EXPECT_TRUE(contains(lines, "inner.mark @zelk_observer_frame = true"));
  EXPECT_EQ(linesStartingWith(lines, "inner.mark.position"),
            (Lines{"inner.mark.position.x = 2.000", "inner.mark.position.y = 1.000",
                   "inner.mark.position.z = 1.000"}));
  EXPECT_TRUE(contains(lines, "b.tip @zelk_observer_frame = true"));
}

// A joint of a sub-assembly between bodies outside it is written into that
// sub-assembly from the model that holds them all, as a user would write
// it; collision groups at the root name geometries of any depth.
TEST_F(ExportNestingTest, JointsAndGroupsReachAcrossLevels) {
  zelk::ref_ptr<zelk::LockJoint> tie =
      new zelk::LockJoint(scene.a, testing::frameAt({}), nullptr, testing::frameAt({}));
  tie->setName("tie");
  // tie is listed in deep although its body a belongs to inner. Where a joint is listed and where
  // its bodies are reached are thus two different models, which is the case under test.
  scene.deep->add(tie);
  // The world side is put at the place where deep stands, so its connector must come out at (0, 0,
  // 0) in deep's coordinates.
  tie->getAttachmentPair()->getAttachment2()->getFrame()->setLocalTranslate(zelk::Vec3(1, 1, 1));
  // The two bodies of spin meet only in outer, two levels above the assembly that lists the joint.
  // Its range is switched on so that a controller has to make the same way.
  zelk::ref_ptr<zelk::Hinge> spin = new zelk::Hinge(scene.c, testing::frameAt({}), scene.b, testing::frameAt({}));
  spin->setName("spin");
  spin->getRange1D()->setEnable(true);
  spin->getRange1D()->setRange(-1, 2);
  spin->getRange1D()->setForceRange(-3, 3);
  scene.deep->add(spin);
  scene.b->getGeometries()[0]->addGroup(5);
  scene.inner->getGeometries()[0]->addGroup(6);
  // The disabled pair brings in groups 5 and 6, one holding a geometry three levels down and the
  // other a static one of inner.
  scene.simulation->getSpace()->setEnablePair(5, 6, false);

  const Lines lines = exportLines();
  // inner is the deepest model that reaches both a and the world side in deep, so it writes the
  // member through the path deep.tie. The joint was built with a first and the world second, and
  // the list has them in the opposite order.
  EXPECT_EQ(linesStartingWith(lines, "inner.deep"),
            (Lines{"inner.deep is deep", "inner.deep.tie is tie", "inner.deep.tie.charges = [deep.tie_mc, a.tie_mc]"}));
  // Paths in values start at outer, the model that writes the lines, even though the member sits
  // in deep. Hence the range refers to inner.deep.spin.charges and not to spin.charges.
  EXPECT_EQ(linesStartingWith(lines, "outer.inner"),
            (Lines{"outer.inner is inner", "outer.inner.deep.spin is spin",
                   "outer.inner.deep.spin.charges = [inner.deep.b.spin_mc, c.spin_mc]",
                   "outer.inner.deep.spin_range is spin_range",
                   "outer.inner.deep.spin_range.start = -1.000", "outer.inner.deep.spin_range.end = 2.000",
                   "outer.inner.deep.spin_range.min_effort = -3.000",
                   "outer.inner.deep.spin_range.max_effort = 3.000",
                   "outer.inner.deep.spin_range.charges = inner.deep.spin.charges"}));
  // The world's side in deep's own coordinates.
  EXPECT_EQ(linesStartingWith(lines, "deep.tie_mc.position"),
            (Lines{"deep.tie_mc.position.x = 0.000", "deep.tie_mc.position.y = 0.000",
                   "deep.tie_mc.position.z = 0.000"}));
  EXPECT_TRUE(contains(lines, "outer.collision_group_id_5.geometries = [inner.deep.b.b_b_box_0]"));
  EXPECT_TRUE(contains(lines, "outer.collision_group_id_6.geometries = [inner.inner_plate_0]"));
  EXPECT_EQ(testing::reparseProblems(exporter.assemblyToTavrin(scene.outer)), Lines());
}

// A sub-assembly is written where it stands in the model of the assembly
// that lists it, also when a program has put its frame in another frame:
// deep, put in outer's frame by hand, stands at (1, 0, 1), that is at
// (1, -1, 0) from inner, turned as before.
TEST_F(ExportNestingTest, ASubAssemblyIsWrittenWhereItStandsInTheAssemblyThatListsIt) {
  // The frame's parent and the assembly that lists deep now differ. The document nests by the
  // listing, so the transform has to be worked out relative to inner; writing the frame's own
  // local values would move deep on a load. The rotation stays the same as inner adds no turn
  // here.
  ASSERT_TRUE(scene.deep->getFrame()->setParent(scene.outer->getFrame()));
  EXPECT_EQ(linesStartingWith(exportLines(), "deep.local_transform"),
            (Lines{"deep.local_transform.position.x = 1.000", "deep.local_transform.position.y = -1.000",
                   "deep.local_transform.position.z = 0.000", "deep.local_transform.rotation.x = 0.500",
                   "deep.local_transform.rotation.y = 0.500", "deep.local_transform.rotation.z = 0.500",
                   "deep.local_transform.rotation.w = 0.500"}));
}

// A power line and a suction gripper have no model form: each that holds
// something is skipped with a warning naming it, an empty one (as every
// mapped scene has) quietly, and nothing else changes.
TEST_F(ExportNestingTest, InexpressibleSubAssembliesAreSkippedWithAWarning) {
  // The text without the extra assemblies; the export with them must equal it to the letter.
  const std::string plain = exporter.assemblyToTavrin(scene.outer);
  zelk::ref_ptr<zelkPowerLine::PowerLine> powerLine = new zelkPowerLine::PowerLine("TavrinPowerLine");
  // A unit makes the power line hold something, and the cup below does the same for the gripper.
  // Without them both would be passed over quietly, like "idle".
  powerLine->add(new zelkPowerLine::RotationalUnit());
  zelk::ref_ptr<zelkModel::SuctionGripper> gripper = new zelkModel::SuctionGripper(scene.a);
  gripper->addSuctionCup(new zelkModel::SuctionCup(scene.a, 0.02, 0.01, 8, zelk::Vec3(0, 0, -1), 0.1));
  scene.outer->add(powerLine);
  scene.outer->add(new zelkPowerLine::PowerLine("idle"));
  scene.inner->add(gripper);

  tavrin::testing::LogCapture log;
  EXPECT_EQ(exporter.assemblyToTavrin(scene.outer), plain);
  Lines warnings;
  // Every line at warning level is kept, whatever it says, so a warning about the empty power
  // line, or any unrelated one, would fail the comparison.
  for (const auto& line : log.lines())
    if (line.rfind("warning ", 0) == 0) warnings.push_back(line);
  // The gripper was added last but is reported first, because it lies in inner, which is handled
  // before outer's own members. It has no name and is therefore told by its uuid.
  EXPECT_EQ(warnings, (Lines{"warning Sub-assembly " + gripper->getUuid().str() +
                                 " (a suction gripper) cannot be written as a model; it is skipped",
                             "warning Sub-assembly TavrinPowerLine (a power line) cannot be written as a model; it "
                             "is skipped"}));
}

// A hinge's initial angle is written where the frames written cannot tell
// a load the angle: beyond ±π (the turns), or so near ±π that their digits
// leave its side of the fold open (a hundred times their rounding). Within
// that, the frames tell the angle, and exports stay as they were.
TEST(ExportInitialAngle, WrittenBeyondAndNearTheFoldOnly) {
  constexpr double kPi = std::numbers::pi;
  struct Case {
    std::uint32_t precision;
    // angle is what the engine's hinge reads, and turns is what is recorded on top of it; the
    // joint's full angle is their sum.
    double angle, turns;
    bool written;
  };
  // How near counts as near depends on the digits: with 6 of them a gap of 5e-5 to π is written
  // and 5e-3 is not, with 17 a gap of 1e-13 is and 1e-9 is not. The last case reads about -2.283
  // in the engine, and one recorded turn makes it 4, beyond π.
  const Case cases[] = {
      {6, kPi - 5e-5, 0, true},   {6, -kPi + 5e-5, 0, true},  {6, kPi - 5e-3, 0, false},
      {6, -2.5, 0, false},        {17, kPi - 1e-13, 0, true}, {17, kPi - 1e-9, 0, false},
      {17, kPi, 0, true},         {3, 4.0 - 2 * kPi, 2 * kPi, true},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(c.precision) + " digits, " + std::to_string(c.angle + c.turns);
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("scene");
    zelk::RigidBodyRef arm = new zelk::RigidBody("arm");
    arm->setRotation(zelk::Quat(c.angle, zelk::Vec3(0, 0, 1)));
    assembly->add(arm);
    zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm, testing::frameAt(zelk::Vec3()), nullptr,
                                                       testing::frameAt(zelk::Vec3()));
    hinge->setName("door");
    assembly->add(hinge);
    // Confirms the set-up first: if the hinge read the angle with another sign or fold, the checks
    // below would test a different case.
    ASSERT_NEAR(hinge->getAngle(), c.angle, 1e-15) << what;
    // The engine's angle alone cannot show whole turns, so they have to be recorded on the joint
    // before it is exported.
    recordJointTurns(*hinge, c.turns);
    ZelkToTavrinMapper exporter{simulation.get(), ZelkToTavrinTrimeshMode::INLINE, c.precision};
    const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(assembly)));
    const Lines written = linesStartingWith(lines, "scene.door.initial_angle");
    EXPECT_EQ(written.size(), c.written ? 1u : 0u) << what;
    if (!written.empty()) {
      // The tolerance is one unit of the last decimal written. At 17 digits that is less than the
      // spacing of doubles near π, so there the value has to read back exactly.
      EXPECT_NEAR(std::stod(written[0].substr(written[0].find('=') + 1)), c.angle + c.turns,
                  std::pow(10.0, -static_cast<double>(c.precision)))
          << what;
    }
  }
}

// A joint that stands outside an enabled range on one of its DOFs gets its
// value written as the initial angle or position, whatever its size, so
// that a load says of it what the model's load said; one inside a range or
// on its limit, to the frames' accuracy at the precision written, gets none
// below ±π, and beyond ±π on a limit gets the limit itself, whose text is
// the range's, so that no later round finds it beyond. A range switched off
// counts for nothing.
TEST(ExportInitialValue, WrittenOutsideAnEnabledRangeAndOnALimitAsTheLimit) {
  constexpr double kTurn = 2 * std::numbers::pi;
  enum class Kind { Hinge, Prismatic, Cylindrical };
  // None expects no line, Value the joint's own value, and Start the text of the range's start.
  enum class Written { None, Value, Start };
  // Limits are given as the document shows them, whole turns included; they are shifted to the
  // engine's coordinate when the range is set.
  struct Range {
    double start, end;
    bool enabled = true;
  };
  struct Dof {
    double value;
    std::vector<Range> ranges;  // the joint's own first
    Written written;
  };
  struct Case {
    Kind kind;
    std::uint32_t precision;
    // Turns belong to the angle alone; a position along the axis has none.
    double turns;
    Dof angle, position;
  };
  // With one turn recorded, the engine reads this as 5.785 - 6.283, about -0.498. It lies beyond
  // π, where the angle is written even on a limit.
  const double limit = 5.785089714;
  // Stands in for the coordinate a joint kind does not have; it gets no range and expects no line.
  const Dof none{0, {}, Written::None};
  // Small gaps show the tolerance at 6 digits: 0.5 - 5e-7 counts as on the limit 0.5, and limit -
  // 7e-7 is written as the limit itself, while limit + 4e-7 lies inside the range and keeps its
  // own value. A further range counts as much as the own one: 0.7 lies within 0.5 to 1 but outside
  // 0.25 to 0.6, so it is written.
  const Case cases[] = {
      // Half a turn and a whole turn from the range, and a range switched off.
      {Kind::Hinge, 6, 0, {1, {{3.5, 5}}, Written::Value}, none},
      {Kind::Hinge, 17, 0, {1, {{7, 9}}, Written::Value}, none},
      {Kind::Hinge, 6, 0, {1, {{3.5, 5, false}}, Written::None}, none},
      // Inside, on a limit to the frames' accuracy, and outside a range beside the own one.
      {Kind::Hinge, 6, 0, {1, {{0.5, 2}}, Written::None}, none},
      {Kind::Hinge, 6, 0, {0.5 - 5e-7, {{0.5, 2}}, Written::None}, none},
      {Kind::Hinge, 6, 0, {1, {{0.5, 2}, {1.5, 3}}, Written::Value}, none},
      {Kind::Hinge, 6, 0, {1, {{0.5, 2}, {1.5, 3, false}}, Written::None}, none},
      // Beyond π on a limit, a little inside the range and a little outside it.
      {Kind::Hinge, 6, kTurn, {limit - 7e-7, {{limit, 6.5}}, Written::Start}, none},
      {Kind::Hinge, 6, kTurn, {limit + 4e-7, {{limit, 6.5}}, Written::Value}, none},
      {Kind::Hinge, 17, kTurn, {4 - 1e-13, {{4, 5}, {-1, 4.5}}, Written::Start}, none},
      {Kind::Prismatic, 6, 0, none, {0.2, {{0.5, 1}}, Written::Value}},
      {Kind::Prismatic, 6, 0, none, {0.5 - 5e-7, {{0.5, 1}}, Written::None}},
      {Kind::Prismatic, 17, 0, none, {0.7, {{0.5, 1}, {0.25, 0.6}}, Written::Value}},
      {Kind::Cylindrical, 6, 0, {1, {{3.5, 5}}, Written::Value}, {0.7, {{0.5, 1}}, Written::None}},
      {Kind::Cylindrical, 6, 0, {1, {{0.5, 2}}, Written::None}, {0.2, {{0.5, 1}}, Written::Value}},
  };
  for (const auto& c : cases) {
    const std::string what = std::to_string(static_cast<int>(c.kind)) + " at " + std::to_string(c.precision) +
                             " digits, angle " + std::to_string(c.angle.value) + ", position " +
                             std::to_string(c.position.value);
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("scene");
    zelk::RigidBodyRef arm = new zelk::RigidBody("arm");
    const double angle = c.angle.value - c.turns;  // the engine's coordinate
    // The angle without the turns is set here, and the position goes along Z, the axis of the
    // joint, so one body covers all three joint kinds.
    arm->setRotation(zelk::Quat(angle, zelk::Vec3(0, 0, 1)));
    arm->setPosition(zelk::Vec3(0, 0, c.position.value));
    assembly->add(arm);
    zelk::ConstraintRef joint;
    // Index 0 is the angle and index 1 the position throughout this test. An entry left null means
    // that the joint has no such coordinate, which the loops below use to pass over it.
    zelk::RangeController* ranges[2] = {nullptr, nullptr};  // the own range of the angle, of the position
    double coordinates[2] = {0, 0};
    if (c.kind == Kind::Hinge) {
      zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(arm, testing::frameAt({}), nullptr, testing::frameAt({}));
      ranges[0] = hinge->getRange1D();
      coordinates[0] = hinge->getAngle();
      joint = hinge;
    } else if (c.kind == Kind::Prismatic) {
      zelk::ref_ptr<zelk::Prismatic> prismatic =
          new zelk::Prismatic(arm, testing::frameAt({}), nullptr, testing::frameAt({}));
      ranges[1] = prismatic->getRange1D();
      // For a prismatic joint getAngle gives the distance along the axis, so it belongs in the
      // slot of the position.
      coordinates[1] = prismatic->getAngle();
      joint = prismatic;
    } else {
      zelk::ref_ptr<zelk::CylindricalJoint> cylindrical =
          new zelk::CylindricalJoint(arm, testing::frameAt({}), nullptr, testing::frameAt({}));
      // On the cylindrical joint SECOND is the rotation and FIRST the slide, the reverse of the
      // index order used here.
      ranges[0] = cylindrical->getRange1D(zelk::Constraint2DOF::SECOND);
      ranges[1] = cylindrical->getRange1D(zelk::Constraint2DOF::FIRST);
      coordinates[0] = cylindrical->getAngle(zelk::Constraint2DOF::SECOND);
      coordinates[1] = cylindrical->getAngle(zelk::Constraint2DOF::FIRST);
      joint = cylindrical;
    }
    joint->setName("door");
    assembly->add(joint);
    recordJointTurns(*joint, c.turns);
    const Dof* dofs[2] = {&c.angle, &c.position};
    for (int d = 0; d < 2; ++d) {
      if (!ranges[d]) continue;
      // Guards the set-up, as the cases lie within 1e-6 or less of a limit and a small deviation
      // of the engine's value could turn one into another.
      ASSERT_NEAR(coordinates[d], d == 0 ? angle : c.position.value, 1e-15) << what;
      for (std::size_t i = 0; i < dofs[d]->ranges.size(); ++i) {
        // The first entry sets the joint's own range. Later ones are new ranges on the same data,
        // hence on the same coordinate, and have to be added to the joint to count.
        const Range& range = dofs[d]->ranges[i];
        zelk::ref_ptr<zelk::RangeController> further =
            i == 0 ? ranges[d] : new zelk::RangeController(ranges[d]->getData());
        further->setEnable(range.enabled);
        // The engine compares its own coordinate with the limits, so the turns come off both ends:
        // the range from 4 to 5 with one turn is set as about -2.283 to -1.283. Positions are
        // passed as they are.
        further->setRange(range.start - (d == 0 ? c.turns : 0), range.end - (d == 0 ? c.turns : 0));
        if (i > 0) joint->addSecondaryConstraint(zelk::Name("further"), further.get());
      }
    }
    ZelkToTavrinMapper exporter{simulation.get(), ZelkToTavrinTrimeshMode::INLINE, c.precision};
    const Lines lines = flatten(*testing::owned(exporter.assemblyToDocument(assembly)));
    // Takes what follows " = "; the 3 is the length of that separator.
    auto text = [](const std::string& line) { return line.substr(line.find(" = ") + 3); };
    for (int d = 0; d < 2; ++d) {
      const Dof& dof = *dofs[d];
      const std::string member = d == 0 ? "initial_angle" : "initial_position";
      const Lines written = linesStartingWith(lines, "scene.door." + member);
      // Covers two cases with one check: a coordinate whose value need not be written, and one
      // that the joint kind does not have at all.
      if (dof.written == Written::None || !ranges[d]) {
        EXPECT_EQ(written, Lines()) << what << " " << member;
        continue;
      }
      EXPECT_EQ(written.size(), 1u) << what << " " << member;
      // The size check above does not end the test, so that the remaining cases still run; this
      // line keeps written[0] from being read when it failed.
      if (written.size() != 1u) continue;
      if (dof.written == Written::Value) {
        EXPECT_NEAR(std::stod(text(written[0])), dof.value, std::pow(10.0, -static_cast<double>(c.precision)))
            << what << " " << member;
      } else {
        // Start is expected for hinge cases only, so the range is found as door_range; a
        // cylindrical joint would call it door_rotational_range.
        const Lines start = linesStartingWith(lines, "scene.door_range.start");
        ASSERT_EQ(start.size(), 1u) << what;
        // Texts are compared, not numbers: if both read back to the same double, the joint stands
        // exactly on the limit after a load.
        EXPECT_EQ(text(written[0]), text(start[0])) << what << " " << member;
      }
    }
  }
}

}  // namespace
}  // namespace zelktavrin
