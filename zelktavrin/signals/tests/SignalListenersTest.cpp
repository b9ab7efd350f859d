// The signal listeners in a stepping simulation: when queued signals act,
// including those sent before the listener joined, and the faults the listeners must
// survive: deleted engine objects, null signals and natives that throw.
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <zelk/Joints.h>
#include <zelkModel/SuctionGripper.h>
#include <zelktavrin/SuctionCupStateToggler.h>

#include "SignalTestSupport.h"

namespace zelktavrin::test {
namespace {

namespace PS = tavrin::Physics::Signals;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const std::string kMotor =
    kBodyAndHinge +
    "    m is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, Physics3D.Charges.World]\n"
    "    gripper is Robotics.EndEffectors.VacuumGripper\n";

// Sends one speed signal for the motor in every pre-collide callback.
class Sender : public zelkSDK::StepEventListener {
 public:
  Sender(std::shared_ptr<InputSignalQueue> queue, std::shared_ptr<PS::Input> target, double speed)
      : zelkSDK::StepEventListener(PRE_COLLIDE), queue(std::move(queue)), target(std::move(target)), speed(speed) {}
  void preCollide(const zelk::TimeStamp&) override { queue->send(PS::RealInputSignal::create(speed, target)); }

 private:
  std::shared_ptr<InputSignalQueue> queue;
  std::shared_ptr<PS::Input> target;
  double speed;
};

class SteppedScene : public SignalScene {
 public:
  SteppedScene() : SignalScene(kMotor) { simulation->add(assembly.get()); }
  zelk::Constraint1DOF* hinge() const {
    return dynamic_cast<zelk::Constraint1DOF*>(assembly->getConstraint(zelk::Name("Scene.h"), true));
  }
  std::shared_ptr<PS::Input> speedInput() const { return in("Scene.m.target_angular_velocity_input"); }
};

// Signals queued before the listener joins the simulation are late for the
// step that runs: one warning, and they apply, in order, at the listener's
// first step. A sender of higher priority acts in the same step, one of
// lower priority in the next.
TEST(SignalListenersTest, WhenQueuedSignalsAct) {
  SteppedScene scene;
  scene.simulation->setTimeStep(0.1);
  scene.inputQueue->send(PS::RealInputSignal::create(5, scene.speedInput()));
  scene.inputQueue->send(PS::RealInputSignal::create(6, scene.speedInput()));
  WarningLog log;
  scene.simulation->add(&scene.input(), InputSignalListener_RECOMMENDED_PRIO);
  EXPECT_THAT(log.lines(), ElementsAre(HasSubstr("While adding listener to simulation there were signals present")));
  EXPECT_EQ(scene.inputQueue->size(), 2u);
  scene.simulation->stepForward();
  EXPECT_EQ(scene.hinge()->getCurrentSpeed(), 6.0);
  EXPECT_TRUE(scene.inputQueue->empty());

  zelk::ref_ptr<Sender> early = new Sender(scene.inputQueue, scene.speedInput(), 1.0);
  scene.simulation->add(early.get(), InputSignalSender_RECOMMENDED_PRIO);
  scene.simulation->stepForward();
  EXPECT_EQ(scene.hinge()->getCurrentSpeed(), 1.0);

  scene.simulation->remove(early.get());
  zelk::ref_ptr<Sender> late = new Sender(scene.inputQueue, scene.speedInput(), 2.0);
  scene.simulation->add(late.get(), InputSignalListener_RECOMMENDED_PRIO - 1);
  scene.simulation->stepForward();
  EXPECT_EQ(scene.hinge()->getCurrentSpeed(), 1.0);  // still the last step's speed
  EXPECT_EQ(scene.inputQueue->size(), 1u);
  scene.simulation->stepForward();
  EXPECT_EQ(scene.hinge()->getCurrentSpeed(), 2.0);
  EXPECT_EQ(log.lines().size(), 1u);
}

TEST(SignalListenersTest, NullSignalsAreSkippedWithOneWarning) {
  SteppedScene scene;
  WarningLog log;
  scene.apply({nullptr, PS::RealInputSignal::create(3, scene.speedInput()), nullptr});
  EXPECT_EQ(scene.hinge()->getMotor1D()->getSpeed(), 3);
  EXPECT_THAT(log.lines(), ElementsAre("warning Skipped 2 null input signals sent to the queue"));
}

// Once the engine deletes the assembly, the listener lets its controllers go
// (and what it had found of them and of the assembly) and signals for them
// are silent.
TEST(SignalListenersTest, DeletedAssembly) {
  SteppedScene scene;
  scene.simulation->add(&scene.input(), InputSignalListener_RECOMMENDED_PRIO);
  scene.inputQueue->send(PS::RealInputSignal::create(3, scene.speedInput()));
  scene.inputQueue->send(PS::BoolInputSignal::create(true, scene.in("Scene.h.enable_interaction_input")));
  scene.simulation->stepForward();
  zelk::observer_ptr<zelk::ElementaryConstraint> motor(scene.hinge()->getMotor1D());
  zelk::observer_ptr<zelkSDK::Assembly> watch(scene.assembly.get());
  scene.simulation->remove(scene.assembly.get());
  scene.mapper.reset();
  scene.assembly = nullptr;
  ASSERT_FALSE(watch);
  EXPECT_TRUE(motor);  // still held by the listener's map

  WarningLog log;
  scene.inputQueue->send(PS::RealInputSignal::create(3, scene.speedInput()));
  scene.inputQueue->send(PS::BoolInputSignal::create(false, scene.in("Scene.h.enable_interaction_input")));
  scene.inputQueue->send(PS::BoolInputSignal::create(true, scene.in("Scene.gripper.activate_input")));
  scene.simulation->stepForward();
  EXPECT_FALSE(motor);
  EXPECT_TRUE(scene.input().getSecondaryConstraints().empty());
  EXPECT_THAT(log.lines(), IsEmpty());
}

// The pump that an activate signal switches decides, with the cup's leakage,
// which of a deformable cup's two locks holds (the toggler the mapping made);
// a cup deleted under its toggler leaves the locks as they are.
TEST(SignalListenersTest, SuctionCupFollowsThePump) {
  ScratchDir meshes;
  const auto mesh = meshes.write("cup.obj", "v 0 0 0\nv 0.01 0 0\nv 0 0.01 0\nv 0 0 0.01\n"
                                            "f 1 3 2\nf 1 2 4\nf 1 4 3\nf 2 3 4\n");
  SignalScene scene(
      "CupBody is Physics3D.Bodies.RigidBody:\n"
      "    box is Physics3D.Charges.Box:\n        size: Math.Vec3.from_xyz(0.02, 0.02, 0.02)\n"
      "Scene is Physics3D.System:\n"
      "    hand is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
      "    soft is Robotics.EndEffectors.SixDofSuctionCup:\n"
      "        body becomes CupBody\n"
      "        gripper_connector.redirected_parent: hand\n"
      "        geometry.path: \"" + mesh.string() + "\"\n"
      "    gripper is Robotics.EndEffectors.VacuumGripper:\n"
      "        suction_cups: [soft]\n");
  scene.simulation->add(scene.assembly.get());
  scene.simulation->add(&scene.input(), InputSignalListener_RECOMMENDED_PRIO);
  auto* gripper = dynamic_cast<zelkModel::SuctionGripper*>(scene.assembly->getAssembly(zelk::Name("Scene.gripper"), true));
  ASSERT_TRUE(gripper);
  ASSERT_EQ(gripper->getSuctionCups().size(), 1u);
  zelk::observer_ptr<zelkModel::SuctionCup> cup(gripper->getSuctionCups()[0].get());
  zelk::ref_ptr<zelkModel::VacuumSystem> vacuum = gripper->getVacuumSystem();
  zelk::ref_ptr<zelk::Constraint> collapsed = scene.assembly->getConstraint(zelk::Name("Scene.soft.collapsed_joint"), true);
  zelk::ref_ptr<zelk::Constraint> resting = scene.assembly->getConstraint(zelk::Name("Scene.soft.resting_joint"), true);
  ASSERT_TRUE(collapsed && resting);

  struct Case {
    bool pump;
    double leakage;
    bool collapsedHolds;
  };
  const Case cases[] = {{false, 0.0, false},
                        {true, 0.0, true},
                        {true, 1e-5, false},
                        {true, std::numeric_limits<double>::quiet_NaN(), false},
                        {true, 1e-6, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << "pump " << c.pump << ", leakage " << c.leakage);
    cup->setCurrentLeakageArea(c.leakage);
    scene.inputQueue->send(PS::BoolInputSignal::create(c.pump, scene.in("Scene.gripper.activate_input")));
    scene.simulation->stepForward();
    EXPECT_EQ(vacuum->getEnablePump(), c.pump);
    EXPECT_EQ(collapsed->getEnable(), c.collapsedHolds);
    EXPECT_EQ(resting->getEnable(), !c.collapsedHolds);
  }

  // The gripper goes, and its cup with it; the vacuum system stays.
  scene.assembly->remove(gripper);
  ASSERT_FALSE(cup);
  vacuum->setEnablePump(false);
  scene.simulation->stepForward();
  EXPECT_TRUE(collapsed->getEnable());  // left as the last live step set it
  EXPECT_FALSE(resting->getEnable());
}

// A native that throws while one output is read costs that output alone.
TEST(SignalListenersTest, ThrowingNativeCostsOneOutput) {
  SignalScene scene(kMotor +
                    "    sneaky is Physics.Signals.Torque1DOutput:\n        source: m\n        type: 4\n"
                    "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [sneaky]\n"
                    "    later is Robotics.Signals.RobotOutput:\n        joint_sources: [h.angle_output]\n");
  WarningLog log;
  scene.output().syncOutputSignals();
  EXPECT_THAT(log.lines(), ::testing::Contains("error Robot output Scene.robot could not be read: Value is not a "
                                               "Physics::Signals::AngleValue!"));
  const auto& signals = scene.outputQueue->getSignals();
  ASSERT_FALSE(signals.empty());
  EXPECT_EQ(signals.back()->source()->getName(), "Scene.later");
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// The target speed of the motor "Scene.m" of a mapped copy of kMotor.
double motorSpeed(const SignalScene& scene) {
  auto map = createSecondaryConstraintsMap(*scene.assembly);
  auto* motor = dynamic_cast<zelk::TargetSpeedController*>(map["Scene.m"].get());
  return motor ? motor->getSpeed() : std::numeric_limits<double>::quiet_NaN();
}

// The lines that report a signal released.
std::vector<std::string> released(const WarningLog& log) {
  std::vector<std::string> lines;
  for (const auto& line : log.lines())
    if (line.find("was released") != std::string::npos) lines.push_back(line);
  return lines;
}

// Two listeners of two copies of one model share a queue: each signal moves
// the copy whose input it names, whichever listener runs first, and a signal
// for a third copy, which no listener serves, is reported once and released.
class SharedQueueTest : public ::testing::TestWithParam<std::vector<int>> {};

TEST_P(SharedQueueTest, EachSignalMovesItsOwnModel) {
  SignalScene first(kMotor), second(kMotor), third(kMotor);
  auto queue = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> listeners[] = {new InputSignalListener(first.assembly.get(), queue),
                                                    new InputSignalListener(second.assembly.get(), queue)};
  const std::string target = "m.target_angular_velocity_input";
  queue->send(PS::RealInputSignal::create(0.5, first.in(target)));
  queue->send(PS::RealInputSignal::create(1.5, third.in(target)));
  queue->send(PS::RealInputSignal::create(-0.5, second.in(target)));
  WarningLog log;
  for (int step = 0; step < 2; ++step) {
    for (int at : GetParam()) listeners[at]->preCollide(0.0);
    EXPECT_TRUE(queue->empty());
  }
  EXPECT_EQ(motorSpeed(first), 0.5);
  EXPECT_EQ(motorSpeed(second), -0.5);
  EXPECT_EQ(motorSpeed(third), 0.0);
  EXPECT_EQ(released(log), std::vector<std::string>{"warning Input signal for Scene.m.target_angular_velocity_input was "
                                                    "released: its target belongs to no model that an input "
                                                    "listener of its queue was made for"});
}

INSTANTIATE_TEST_SUITE_P(ListenerOrders, SharedQueueTest,
                         ::testing::Values(std::vector<int>{0, 1}, std::vector<int>{1, 0}));

TEST(SignalListenersTest, ASignalForAnotherModelIsReleasedByTheOnlyListener) {
  SignalScene own(kMotor), other(kMotor);
  WarningLog log;
  own.apply({PS::RealInputSignal::create(2.0, other.in("m.target_angular_velocity_input"))});
  EXPECT_TRUE(own.inputQueue->empty());
  EXPECT_EQ(motorSpeed(own), 0.0);
  EXPECT_EQ(motorSpeed(other), 0.0);
  EXPECT_EQ(released(log).size(), 1u);
}

}  // namespace
}  // namespace zelktavrin::test
