// Vacuum grippers and suction cups: one engine gripper per holder, the
// vacuum level, the deformer and toggler of a deformable cup in the
// listeners, and the toggler's switching on the stand-in engine.
#include <cmath>
#include <limits>

#include <gmock/gmock.h>

#include <zelk/Joints.h>
#include <zelkModel/SuctionGripper.h>
#include <zelkUtil/TrimeshDeformer.h>
#include <zelktavrin/SuctionCupStateToggler.h>

#include "MappingTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;

// Joins each bundle's directory name onto TAVRIN_BUNDLES_DIR. The tests that map cupModel hand the
// result to MappedLoad, because the model's Robotics types come from these bundles.
std::vector<std::string> roboticsBundles() {
  std::vector<std::string> paths;
  for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
    paths.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
  return paths;
}

// OBJ text with indices counted from 1: a closed tetrahedron with legs of 0.01 along the axes.
// Each edge is used once in each direction, so all four faces wind outwards.
const std::string kTetrahedron = "v 0 0 0\nv 0.01 0 0\nv 0 0.01 0\nv 0 0 0.01\nf 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n";

// Builds the scene from which the expected values below follow. `other` sits on arm, `plain` and
// `soft` on hand, and `gripper` lists the arm's cup first, which fixes the order of the holders.
// `idle` reuses `plain` and sets neither activated nor a vacuum system, and `empty` has no cups.
// The mesh path goes between quotes as it is, and only `soft` uses it.
std::string cupModel(const std::string& mesh) {
  return "CupBody is Physics3D.Bodies.RigidBody:\n"
         "    box is Physics3D.Charges.Box:\n        size: Math.Vec3.from_xyz(0.02, 0.02, 0.02)\n"
         "Scene is Physics3D.System:\n"
         "    hand is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
         "    arm is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
         "    plain is Robotics.EndEffectors.SuctionCup:\n"
         "        body becomes CupBody\n"
         "        lip_radius: 0.03\n"
         "        gripper_connector.redirected_parent: hand\n"
         "    soft is Robotics.EndEffectors.SixDofSuctionCup:\n"
         "        body becomes CupBody\n"
         "        gripper_connector.redirected_parent: hand\n"
         "        gripper_connector.position.x: 0.1\n"
         "        geometry.path: \"" + mesh + "\"\n"
         "    other is Robotics.EndEffectors.SuctionCup:\n"
         "        body becomes CupBody\n"
         "        gripper_connector.redirected_parent: arm\n"
         "    gripper is Robotics.EndEffectors.VacuumGripper:\n"
         "        suction_cups: [other, plain, soft]\n"
         "        activated: true\n"
         "        vacuum_system becomes Robotics.EndEffectors.ConstantVacuumSystem:\n"
         "            vacuum_level: 0.8\n"
         "    idle is Robotics.EndEffectors.VacuumGripper:\n"
         "        suction_cups: [plain]\n"
         "    empty is Robotics.EndEffectors.VacuumGripper\n";
}

TEST(GrippersTest, OneGripperPerHolderWithDeformerAndToggler) {
  MappedLoad load(roboticsBundles());
  // The file must exist before the model is mapped, since the model text refers to it by path.
  const fs::path mesh = load.scratch.write("cup.obj", kTetrahedron);
  auto root = load.map(cupModel(mesh.string()));
  ASSERT_TRUE(load.diagnostics().empty()) << ::testing::PrintToString(load.diagnostics());

  // Holders in the order first met: arm (for `other`), then hand. The first
  // gripper carries the model gripper's name.
  std::vector<zelkModel::SuctionGripper*> grippers;
  // The cast picks out the grippers and keeps their order among the assemblies, on which the
  // indices below rely.
  for (const auto& assembly : root->getAssemblies())
    if (auto* gripper = dynamic_cast<zelkModel::SuctionGripper*>(assembly.get())) grippers.push_back(gripper);
  // `gripper` gives two, one for arm and one for hand, `idle` gives one, and `empty`, having no
  // cups and so no holder, gives none.
  ASSERT_EQ(grippers.size(), 3u);
  auto* onArm = grippers[0];
  auto* onHand = grippers[1];
  EXPECT_EQ(onArm->getName().str(), "Scene.gripper");
  EXPECT_EQ(onArm->getHolderRigidBody()->getName().str(), "Scene.arm");
  // Only the first gripper can have the model's name; for the second the test asks just that it
  // differs.
  EXPECT_NE(onHand->getName().str(), "Scene.gripper");
  EXPECT_EQ(onHand->getHolderRigidBody()->getName().str(), "Scene.hand");
  ASSERT_EQ(onArm->getSuctionCups().size(), 1u);
  ASSERT_EQ(onHand->getSuctionCups().size(), 2u);
  // Within a holder the cups keep their order in the model: [other, plain, soft] splits into
  // [other] on arm and [plain, soft] on hand.
  EXPECT_EQ(onHand->getSuctionCups()[0]->getRigidBody()->getName().str(), "Scene.plain.body");
  EXPECT_EQ(onHand->getSuctionCups()[1]->getRigidBody()->getName().str(), "Scene.soft.body");
  // The model has one vacuum system, but each engine gripper gets its own. Both must therefore
  // carry the level 0.8 and the running pump.
  EXPECT_NE(onArm->getVacuumSystem(), onHand->getVacuumSystem());
  for (auto* gripper : {onArm, onHand}) {
    EXPECT_EQ(gripper->getVacuumSystem()->getDesiredVacuum(), 0.8);
    EXPECT_TRUE(gripper->getVacuumSystem()->getEnablePump());
  }
  // cupModel sets only the lip radius of this cup. The rest height, lip points, normal and
  // threshold are what the mapping gives when the text doesn't mention them.
  const auto* plainCup = onHand->getSuctionCups()[0].get();
  EXPECT_EQ(plainCup->getLipRadius(), 0.03);
  EXPECT_EQ(plainCup->getRestHeight(), 0.03);
  EXPECT_EQ(plainCup->getNumLipPoints(), 8u);
  EXPECT_EQ(plainCup->getLipNormal(), zelk::Vec3(0, 0, 1));
  EXPECT_EQ(plainCup->getLeakageThreshold(), 0.01);

  // Another vacuum system (here the plain one) gives 0.5; not activated, no pump.
  auto* idle = grippers[2];
  // Its cup already belongs to the gripper on hand, so listing a cup in two model grippers still
  // gives each of them an engine gripper.
  EXPECT_EQ(idle->getName().str(), "Scene.idle");
  EXPECT_EQ(idle->getVacuumSystem()->getDesiredVacuum(), 0.5);
  EXPECT_FALSE(idle->getVacuumSystem()->getEnablePump());

  // Only the deformable cup adds listeners: its deformer, then its toggler,
  // both in the simulation at priority 50.
  const auto& listeners = load.mapper->getEventListeners();
  // There is one deformable cup among the three, hence one pair. The size is asserted first
  // because the next lines index into the list.
  ASSERT_EQ(listeners.size(), 2u);
  auto* deformer = dynamic_cast<zelkUtil::TrimeshDeformer*>(listeners[0].get());
  auto* toggler = dynamic_cast<SuctionCupStateToggler*>(listeners[1].get());
  ASSERT_TRUE(deformer);
  ASSERT_TRUE(toggler);
  EXPECT_FALSE(deformer->getEnableUpdateCollisionGeometry());
  EXPECT_TRUE(deformer->getDualFrameInterpolationActive());
  for (const auto& listener : listeners) {
    EXPECT_EQ(listener->getSimulation(), load.simulation.get());
    EXPECT_EQ(listener->getPriority(), 50);
  }
  auto* softCup = onHand->getSuctionCups()[1].get();
  EXPECT_EQ(toggler->getSuctionCup(), softCup);
  // The toggler must watch the vacuum system of the gripper on its own holder. The one on arm
  // comes from the same model gripper but is a separate object.
  EXPECT_EQ(toggler->getVacuumSystem(), onHand->getVacuumSystem());
  EXPECT_EQ(toggler->getHolderFrame()->getParent(), onHand->getHolderRigidBody()->getFrame());
  // The offset is the gripper connector's position.x of 0.1 from the model, measured in the frame
  // of hand.
  EXPECT_EQ(toggler->getHolderFrame()->getLocalTranslate(), zelk::Vec3(0.1, 0, 0));
  EXPECT_EQ(toggler->getCupFrame()->getParent(), softCup->getRigidBody()->getFrame());
  // Comparing pointers shows that the toggler switches the very joints held by the assembly. Their
  // names are the cup's path followed by the joint's name.
  EXPECT_EQ(toggler->getCollapsedConstraint(), root->getConstraint(zelk::Name("Scene.soft.collapsed_joint"), true));
  EXPECT_EQ(toggler->getRestingConstraint(), root->getConstraint(zelk::Name("Scene.soft.resting_joint"), true));

  // Sealed under a running pump, the cup holds on its collapsed joint.
  load.simulation->add(root.get());
  // The value is set just before the step because the toggler acts in the pre-step call and reads
  // it there. 1e-6 lies below the limit of 1e-5 that the truth table below pins down.
  softCup->setCurrentLeakageArea(1e-6);
  load.simulation->stepForward();
  EXPECT_TRUE(toggler->getCollapsedConstraint()->getEnable());
  EXPECT_FALSE(toggler->getRestingConstraint()->getEnable());
  // 1e-3 is above the limit, so the same two joints must swap back although the pump still runs.
  softCup->setCurrentLeakageArea(1e-3);
  load.simulation->stepForward();
  EXPECT_FALSE(toggler->getCollapsedConstraint()->getEnable());
  EXPECT_TRUE(toggler->getRestingConstraint()->getEnable());
}

// Calls the toggler directly, without a simulation. The collapsed joint is expected only when the
// pump runs and the leakage is below 1e-5; in every other row the resting joint holds.
TEST(GrippersTest, TogglerTruthTable) {
  // Declared before the engine objects so that it is destroyed after them.
  zelk::AutoInit engine;
  // `collapsed` is the expected state of the collapsed joint; the resting joint must end in the
  // opposite one.
  struct Case {
    bool pump;
    double leakage;
    bool collapsed;
  };
  // NaN fails every ordered comparison, so an unknown leakage must count as not sealed. A check
  // turned round to "not at or above the limit" would wrongly seal the cup.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The limit itself counts as leaking: 0.99e-5 still collapses the cup, 1e-5 no longer does.
  const std::vector<Case> cases = {
      {false, 0.0, false}, {false, 1.0, false}, {true, 0.0, true},
      {true, 0.99e-5, true}, {true, 1e-5, false}, {true, nan, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pump " << c.pump << " leakage " << c.leakage);
    zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody();
    zelk::ref_ptr<zelkModel::SuctionCup> cup = new zelkModel::SuctionCup(body.get(), 0.02, 0.03, 8, {0, 0, 1}, 0.01);
    zelk::ref_ptr<zelkModel::VacuumSystem> vacuum = new zelkModel::VacuumSystem(0.5);
    zelk::ref_ptr<zelk::LockJoint> collapsed = new zelk::LockJoint(body.get(), nullptr);
    zelk::ref_ptr<zelk::LockJoint> resting = new zelk::LockJoint(body.get(), nullptr);
    // Both joints start in the opposite of the expected state, so a toggler that did nothing would
    // fail each row. For a running pump with no leakage, collapsed starts disabled and must end
    // enabled.
    collapsed->setEnable(!c.collapsed);
    resting->setEnable(c.collapsed);
    vacuum->setEnablePump(c.pump);
    cup->setCurrentLeakageArea(c.leakage);
    // Both frames are null, so the choice of joint has to come from the cup and the vacuum system
    // alone.
    zelk::ref_ptr<SuctionCupStateToggler> toggler =
        new SuctionCupStateToggler(cup.get(), nullptr, nullptr, collapsed.get(), resting.get(), vacuum.get());
    // The joints have to be chosen before the step is solved, so that the choice holds for that
    // same step.
    EXPECT_EQ(toggler->getMask(), zelkSDK::StepEventListener::PRE_STEP);
    toggler->pre(0.0);
    EXPECT_EQ(collapsed->getEnable(), c.collapsed);
    EXPECT_EQ(resting->getEnable(), !c.collapsed);
  }
}

// The toggler observes: once the cup (or the vacuum system) is gone, it
// leaves the joints alone instead of reading freed memory.
TEST(GrippersTest, TogglerOutlivesItsCup) {
  zelk::AutoInit engine;
  zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody();
  zelk::ref_ptr<zelkModel::SuctionCup> cup = new zelkModel::SuctionCup(body.get(), 0.02, 0.03, 8, {0, 0, 1}, 0.01);
  zelk::ref_ptr<zelkModel::VacuumSystem> vacuum = new zelkModel::VacuumSystem(0.5);
  zelk::ref_ptr<zelk::LockJoint> collapsed = new zelk::LockJoint(body.get(), nullptr);
  zelk::ref_ptr<zelk::LockJoint> resting = new zelk::LockJoint(body.get(), nullptr);
  zelk::ref_ptr<SuctionCupStateToggler> toggler =
      new SuctionCupStateToggler(cup.get(), nullptr, nullptr, collapsed.get(), resting.get(), vacuum.get());
  // A running pump and no leakage would make an active toggler disable the resting joint, so any
  // switching after the cup has gone would show below.
  vacuum->setEnablePump(true);
  cup->setCurrentLeakageArea(0.0);
  // This is the test's only owning reference to the cup. The null result on the next line shows
  // that the toggler doesn't keep it alive either.
  cup = nullptr;
  EXPECT_EQ(toggler->getSuctionCup(), nullptr);
  toggler->pre(0.0);
  EXPECT_TRUE(collapsed->getEnable());
  // Both joints were left enabled as made, so this is the telling check: switching for a sealed
  // cup would have turned the resting joint off.
  EXPECT_TRUE(resting->getEnable());
}


// Arms with a deformable cup, each loaded, added, stepped, removed and let go
// for good in one simulation, beside one that stays: once a load has gone,
// the simulation holds the resident's deformer and toggler alone, which
// switch its cup as before; once the resident has gone too, it holds none.
TEST(GrippersTest, TheListenersALoadBroughtLeaveTheSimulationWithIt) {
  MappedLoad resident(roboticsBundles());
  // The loads in the loop use this same file, so the resident's scratch directory has to last as
  // long as they do.
  const std::string mesh = resident.scratch.write("cup.obj", kTetrahedron).string();
  zelk::ref_ptr<zelkSDK::Assembly> root = resident.map(cupModel(mesh));
  ASSERT_TRUE(resident.diagnostics().empty()) << ::testing::PrintToString(resident.diagnostics());
  zelk::ref_ptr<zelkSDK::Simulation> simulation = resident.simulation;
  simulation->add(root.get());
  simulation->stepForward();
  // A copy taken as the reference for later rounds. It holds plain pointers, which own nothing and
  // are valid only while the resident lives.
  const auto residents = simulation->getEventListeners();
  ASSERT_EQ(residents.size(), 2u);

  for (int load = 0; load < 5; ++load) {
    SCOPED_TRACE(::testing::Message() << "load " << load);
    // Held by pointer so that the whole load, mapper included, can be let go at a chosen point in
    // the round.
    auto arm = std::make_unique<MappedLoad>(roboticsBundles());
    // Must come before map, which registers the new listeners with this simulation: the count is
    // already four before the assembly is added.
    arm->simulation = simulation;
    zelk::ref_ptr<zelkSDK::Assembly> assembly = arm->map(cupModel(mesh));
    EXPECT_EQ(simulation->getEventListeners().size(), 4u);
    simulation->add(assembly.get());
    simulation->stepForward();
    simulation->remove(assembly.get());
    simulation->stepForward();
    EXPECT_EQ(simulation->getEventListeners().size(), 4u);  // its objects still exist
    // Removing the assembly was not enough, since this reference and the load still own its
    // objects. Both must go before the listeners can leave.
    assembly = nullptr;
    arm.reset();
    simulation->stepForward();
    // Compares the pointers and their order, not just the count, so a listener swapped for a newer
    // one would be noticed.
    EXPECT_EQ(simulation->getEventListeners(), residents);
  }

  // The deformer comes first and the toggler second, the order in which the mapper adds them.
  auto* toggler = dynamic_cast<SuctionCupStateToggler*>(residents[1]);
  ASSERT_TRUE(toggler);
  toggler->getSuctionCup()->setCurrentLeakageArea(1e-6);
  simulation->stepForward();
  EXPECT_TRUE(toggler->getCollapsedConstraint()->getEnable());
  EXPECT_FALSE(toggler->getRestingConstraint()->getEnable());

  simulation->remove(root.get());
  root = nullptr;
  // The resident itself lives to the end of the test, so what it owns on the engine side is
  // dropped by hand, as arm.reset() did in the loop.
  resident.assembly = nullptr;
  resident.mapper.reset();
  simulation->stepForward();
  EXPECT_TRUE(simulation->getEventListeners().empty());
}

// The toggler sees its cup's deformer out of the simulation once the mesh's
// geometry has gone, and leaves itself once what it switches has gone and
// the deformer is out; until then each runs as before.
TEST(GrippersTest, TogglerLeavesOnceItsCupAndItsDeformersMeshHaveGone) {
  zelk::AutoInit engine;
  struct Case {
    const char* name;
    // Chooses whether the cup or the mesh's geometry is released first; the other follows after
    // one step.
    bool cupGoesFirst;
  };
  for (const Case& c : {Case{"cup first", true}, Case{"mesh first", false}}) {
    SCOPED_TRACE(c.name);
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    zelk::ref_ptr<zelk::RigidBody> body = new zelk::RigidBody();
    zelk::ref_ptr<zelkModel::SuctionCup> cup = new zelkModel::SuctionCup(body.get(), 0.02, 0.03, 8, {0, 0, 1}, 0.01);
    zelk::ref_ptr<zelkModel::VacuumSystem> vacuum = new zelkModel::VacuumSystem(0.5);
    zelk::ref_ptr<zelk::LockJoint> collapsed = new zelk::LockJoint(body.get(), nullptr);
    zelk::ref_ptr<zelk::LockJoint> resting = new zelk::LockJoint(body.get(), nullptr);
    zelk::ref_ptr<zelkCollide::Trimesh> mesh = new zelkCollide::Trimesh({{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}, {0, 1, 2});
    zelk::ref_ptr<zelkCollide::Geometry> geometry = new zelkCollide::Geometry(mesh.get());
    // The test keeps its reference to the mesh throughout, so it is the end of the geometry, not
    // of the mesh data, that takes the deformer out.
    zelk::ref_ptr<zelkUtil::TrimeshDeformer> deformer = new zelkUtil::TrimeshDeformer(mesh.get(), geometry.get());
    zelk::ref_ptr<SuctionCupStateToggler> toggler =
        new SuctionCupStateToggler(cup.get(), nullptr, nullptr, collapsed.get(), resting.get(), vacuum.get());
    toggler->setDeformer(deformer.get(), geometry.get());
    // The deformer goes in before the toggler at the same priority, and the expected list `both`
    // relies on that order.
    simulation->add(deformer.get(), 50);
    simulation->add(toggler.get(), 50);
    vacuum->setEnablePump(true);
    cup->setCurrentLeakageArea(0.0);
    const std::vector<zelkSDK::EventListener*> both = {deformer.get(), toggler.get()};

    // What goes first leaves its own listener out, or none: the toggler
    // waits for its deformer.
    const auto drop = [&](bool theCup) {
      if (theCup) cup = nullptr;
      else geometry = nullptr;
    };
    drop(c.cupGoesFirst);
    simulation->stepForward();
    // With the cup gone the deformer still has its geometry and stays, and the toggler stays with
    // it. With the geometry gone only the deformer leaves, and the toggler goes on switching for
    // the living cup.
    if (c.cupGoesFirst) {
      EXPECT_EQ(simulation->getEventListeners(), both);
    } else {
      EXPECT_EQ(simulation->getEventListeners(), std::vector<zelkSDK::EventListener*>{toggler.get()});
      EXPECT_TRUE(collapsed->getEnable());  // still switched: sealed under the pump
      EXPECT_FALSE(resting->getEnable());
    }
    // Releases the other one. Whichever went first, a single step must now clear whatever is left.
    drop(!c.cupGoesFirst);
    simulation->stepForward();
    EXPECT_TRUE(simulation->getEventListeners().empty());
  }
}

}  // namespace
}  // namespace zelktavrin::test
