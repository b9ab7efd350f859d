// The signal listeners in a stepping simulation: when queued signals act,
// including those sent before the listener joined, and the faults the listeners must
// survive: deleted engine objects, null signals and natives that throw.
#include <chrono>
#include <limits>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <sstream>
#include <tuple>
#include <utility>

#include <gmock/gmock.h>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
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

// A vacuum gripper whose cups sit on two bodies has an engine gripper for
// each: its input switches the pump of every one, and its output reads on
// only while every pump is on. A second gripper on the same two bodies,
// mapped right after it, keeps its own pumps.
TEST(SignalListenersTest, AGripperOnTwoHoldersIsSwitchedAndReadWhole) {
  struct Case {
    bool twoHolders, activated, signal;
  };
  std::vector<Case> cases;
  for (bool twoHolders : {false, true})
    for (bool activated : {true, false}) cases.push_back({twoHolders, activated, !activated});
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::Message() << (c.twoHolders ? "two holders" : "one holder") << ", activated "
                                      << c.activated);
    std::string cups;
    for (const char* cup : {"c1: hand", "c2: hand", "c3: thumb", "d1: thumb", "d2: hand"}) {
      const std::string text(cup);
      cups += "    " + text.substr(0, 2) + " is Robotics.EndEffectors.SuctionCup:\n        body becomes CupBody\n"
              "        gripper_connector.redirected_parent: " + text.substr(4) + "\n";
    }
    SignalScene scene("CupBody is Physics3D.Bodies.RigidBody:\n    box is Physics3D.Charges.Box\n"
                      "Scene is Physics3D.System:\n"
                      "    hand is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
                      "    thumb is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n" +
                      cups +
                      "    grip is Robotics.EndEffectors.VacuumGripper:\n"
                      "        suction_cups: " + (c.twoHolders ? "[c1, c2, c3]" : "[c1, c2]") + "\n"
                      "        activated: " + (c.activated ? "true" : "false") + "\n"
                      "    other is Robotics.EndEffectors.VacuumGripper:\n        suction_cups: [d1, d2]\n"
                      "        activated: true\n");
    // The engine grippers of each model gripper, told by the bodies of their cups.
    std::map<std::string, std::vector<zelkModel::VacuumSystem*>> pumps;
    for (const auto& sub : scene.assembly->getAssemblies())
      if (auto* gripper = dynamic_cast<zelkModel::SuctionGripper*>(sub.get())) {
        ASSERT_FALSE(gripper->getSuctionCups().empty());
        const std::string body = gripper->getSuctionCups()[0]->getRigidBody()->getName().str();
        pumps[body.substr(6, 1) == "c" ? "grip" : "other"].push_back(gripper->getVacuumSystem());
      }
    ASSERT_EQ(pumps["grip"].size(), c.twoHolders ? 2u : 1u);
    ASSERT_EQ(pumps["other"].size(), 2u);
    auto pumpsOf = [&](const std::string& gripper) {
      std::vector<bool> on;
      for (auto* vacuum : pumps[gripper]) on.push_back(vacuum->getEnablePump());
      return on;
    };
    auto output = [&](const std::string& gripper) {
      auto read = scene.read("Scene." + gripper + ".activated_output");
      auto value = read.size() == 1 ? std::dynamic_pointer_cast<PS::BoolValue>(read[0]->value()) : nullptr;
      return value ? std::optional<bool>(value->value()) : std::nullopt;
    };
    const std::vector<bool> before(pumps["grip"].size(), c.activated), after(pumps["grip"].size(), c.signal);
    const std::vector<bool> otherOn(2, true);
    WarningLog log;
    EXPECT_EQ(pumpsOf("grip"), before);
    EXPECT_EQ(output("grip"), c.activated);
    scene.apply({PS::BoolInputSignal::create(c.signal, scene.in("Scene.grip.activate_input"))});
    EXPECT_EQ(pumpsOf("grip"), after);
    EXPECT_EQ(output("grip"), c.signal);
    EXPECT_EQ(pumpsOf("other"), otherOn);
    EXPECT_EQ(output("other"), true);
    // One pump of the two off: the gripper is not on.
    pumps["other"].back()->setEnablePump(false);
    EXPECT_EQ(output("other"), false);
    EXPECT_THAT(log.lines(), IsEmpty());
  }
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

// A third listener of the queue that does not run: the signals for its
// model, and those for a model no listener serves, stay for one step and
// are released when they come back to a listener that passed them over.
// When the third runs, it takes its own, and a signal all three passed over
// is released.
TEST(SignalListenersTest, SignalsThatNoRunningListenerServesLeaveAtTheNextStep) {
  SignalScene copies[] = {SignalScene(kMotor), SignalScene(kMotor), SignalScene(kMotor), SignalScene(kMotor)};
  auto queue = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> listeners[] = {new InputSignalListener(copies[0].assembly.get(), queue),
                                                    new InputSignalListener(copies[1].assembly.get(), queue),
                                                    new InputSignalListener(copies[2].assembly.get(), queue)};
  const auto send = [&] {
    for (int c = 0; c < 4; ++c)
      queue->send(PS::RealInputSignal::create(c + 1.0, copies[c].in("m.target_angular_velocity_input")));
  };
  WarningLog log;
  send();
  for (int step = 0; step < 2; ++step) {
    listeners[0]->preCollide(0.0);
    listeners[1]->preCollide(0.0);
    EXPECT_EQ(queue->size(), step == 0 ? 2u : 0u);
  }
  EXPECT_EQ(motorSpeed(copies[0]), 1.0);
  EXPECT_EQ(motorSpeed(copies[1]), 2.0);
  EXPECT_EQ(motorSpeed(copies[2]), 0.0);
  EXPECT_EQ(released(log).size(), 2u);

  send();
  listeners[0]->preCollide(0.0);
  listeners[1]->preCollide(0.0);
  EXPECT_EQ(queue->size(), 2u);
  listeners[2]->preCollide(0.0);
  EXPECT_EQ(motorSpeed(copies[2]), 3.0);
  EXPECT_TRUE(queue->empty());  // the fourth copy's, passed over by all three
  EXPECT_EQ(released(log).size(), 2u);  // its target again: counted, not named
}

// Three loads, each with a listener of its own assembly, share one queue,
// and a fourth load with no listener joins the first one's assembly after a
// step: in whichever order the listeners run, each signal moves the load its
// target belongs to, the fourth's from the step it joins, and the signals of
// no load a listener serves (the fourth's before it joins, a fifth load's, a
// model never mapped) are released, each target named once. The queue is
// empty after every step.
class SharedByThreeTest : public ::testing::TestWithParam<std::vector<int>> {
 protected:
  // The speed of the motor its mapping made: namesakes of other loads inside
  // its assembly are not it.
  static double speedOf(SignalScene& load) {
    auto* hinge = dynamic_cast<zelk::Constraint1DOF*>(
        load.mapper->lookupZelkConstraint(load.at<tavrin::Core::Object>("h")).get());
    return hinge ? hinge->getMotor1D()->getSpeed() : std::numeric_limits<double>::quiet_NaN();
  }
};

TEST_P(SharedByThreeTest, EachSignalMovesItsOwnLoad) {
  SignalScene loads[] = {SignalScene(kMotor), SignalScene(kMotor), SignalScene(kMotor), SignalScene(kMotor),
                         SignalScene(kMotor)};
  MappedLoad unmapped(signalBundles());
  ASSERT_TRUE(unmapped.load(kMotor));
  auto queue = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> listeners[] = {new InputSignalListener(loads[0].assembly.get(), queue),
                                                    new InputSignalListener(loads[1].assembly.get(), queue),
                                                    new InputSignalListener(loads[2].assembly.get(), queue)};
  const std::string target = "m.target_angular_velocity_input";
  WarningLog log;
  for (int step = 0; step < 2; ++step) {
    if (step == 1) loads[0].assembly->add(loads[3].assembly.get());
    for (int load = 0; load < 5; ++load)
      queue->send(PS::RealInputSignal::create(10 * step + load + 1.0, loads[load].in(target)));
    queue->send(PS::RealInputSignal::create(9.0, tavrin::Core::as<PS::Input>(unmapped.root->getObject(target))));
    for (int at : GetParam()) listeners[at]->preCollide(0.0);
    EXPECT_TRUE(queue->empty()) << "step " << step;
    for (int load = 0; load < 3; ++load) EXPECT_EQ(speedOf(loads[load]), 10 * step + load + 1.0) << "step " << step;
    EXPECT_EQ(speedOf(loads[3]), step == 0 ? 0.0 : 14.0);
    EXPECT_EQ(speedOf(loads[4]), 0.0);
  }
  EXPECT_EQ(released(log), std::vector<std::string>(3, "warning Input signal for Scene.m.target_angular_velocity_input "
                                                       "was released: its target belongs to no model that an input "
                                                       "listener of its queue was made for"));
}

INSTANTIATE_TEST_SUITE_P(ListenerOrders, SharedByThreeTest,
                         ::testing::Values(std::vector<int>{0, 1, 2}, std::vector<int>{0, 2, 1},
                                           std::vector<int>{1, 0, 2}, std::vector<int>{1, 2, 0},
                                           std::vector<int>{2, 0, 1}, std::vector<int>{2, 1, 0}));

// A listener keeps what it serves: the input listener the model its
// assembly was mapped from, the output listener the scene it reads, each as
// long as it lives and no longer. The load (its mapper and context) is gone
// before the first step; then one listener goes, and the other keeps the
// model until it goes too.
class ListenerLifetimeTest : public ::testing::TestWithParam<bool> {};

TEST_P(ListenerLifetimeTest, AListenerKeepsItsModelAsLongAsItLives) {
  const bool inputGoesFirst = GetParam();
  auto scene = std::make_unique<SignalScene>(
      kBodyAndHinge +
      "    m is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, Physics3D.Charges.World]\n");
  zelk::ref_ptr<zelkSDK::Simulation> simulation = scene->simulation;
  simulation->add(scene->assembly.get());
  zelk::ref_ptr<InputSignalListener> input = &scene->input();
  zelk::ref_ptr<OutputSignalListener> output = &scene->output();
  simulation->add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  simulation->add(output.get(), OutputSignalListener_RECOMMENDED_PRIO);
  auto inputs = scene->inputQueue;
  auto outputs = scene->outputQueue;
  auto target = scene->in("Scene.m.target_angular_velocity_input");
  std::weak_ptr<tavrin::Core::Object> model = scene->root;
  scene.reset();

  WarningLog log;
  inputs->send(PS::RealInputSignal::create(0.5, target));
  target.reset();
  simulation->stepForward();
  std::map<std::string, std::shared_ptr<PS::Value>> read;
  for (const auto& signal : outputs->getSignals())
    if (auto value = std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal)) read[value->source()->getName()] = value->value();
  ASSERT_TRUE(read.count("Scene.m.target_angular_velocity_output"));
  EXPECT_EQ(std::dynamic_pointer_cast<PS::RealValue>(read["Scene.m.target_angular_velocity_output"])->value(), 0.5);
  EXPECT_TRUE(read.count("Scene.h.angle_output"));
  EXPECT_THAT(log.lines(), IsEmpty());

  read.clear();
  outputs->clear();
  if (inputGoesFirst) {
    simulation->remove(input.get());
    input = nullptr;
  } else {
    simulation->remove(output.get());
    output = nullptr;
  }
  EXPECT_FALSE(model.expired());
  input = nullptr;
  output = nullptr;
  simulation = nullptr;
  EXPECT_TRUE(model.expired());
}

INSTANTIATE_TEST_SUITE_P(WhichGoesFirst, ListenerLifetimeTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "InputFirst" : "OutputFirst"; });

// Released signals are reported, not flooded: 50 targets released in each
// of 200 steps of 1/60 s give one warning for each target, naming it, then
// one summary a second, and the count left over in one last line when the
// report goes; every release is counted once.
TEST(SignalListenersTest, ReleasedSignalsAreReportedNotFlooded) {
  std::string text = "Scene is Physics3D.System:\n";
  for (int i = 0; i < 50; ++i) text += "    i" + std::to_string(i) + " is Physics.Signals.AngleInput\n";
  SignalScene scene(text);
  std::vector<std::shared_ptr<PS::Input>> targets;
  for (int i = 0; i < 50; ++i) targets.push_back(scene.in("Scene.i" + std::to_string(i)));
  WarningLog log;
  {
    detail::ReleaseReport report;
    const auto start = detail::ReleaseReport::Clock::now();
    for (int step = 0; step < 200; ++step) {
      const auto now = start + step * std::chrono::microseconds(16667);
      report.tick(now);
      for (const auto& target : targets) report.released(target, now);
    }
  }
  std::set<std::string> warned;
  std::vector<long> summed;
  const std::regex summary(R"(warning Released (\d+) more input signals whose targets were reported above: .*)");
  for (const auto& line : log.lines()) {
    std::smatch match;
    if (std::regex_match(line, match, summary)) summed.push_back(std::stol(match[1]));
    else if (line.ends_with(" was released: its target belongs to no model that an input listener of its queue was made for"))
      warned.insert(line);
    else ADD_FAILURE() << line;
  }
  EXPECT_EQ(warned.size(), 50u);
  EXPECT_TRUE(warned.count("warning Input signal for Scene.i7 was released: its target belongs to no model that an "
                           "input listener of its queue was made for"));
  EXPECT_EQ(summed, (std::vector<long>{2950, 3000, 3000, 1000}));
}

// A motor, a range and a spring that the model switches off do nothing
// until a signal switches them on; from that step they work, quietly, and a
// signal switches them off again.
TEST(SignalListenersTest, SwitchedOffInteractionsSwitchOnBySignal) {
  SignalScene off(kBodyAndHinge +
                  "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                  "        charges: [a.c, Physics3D.Charges.World]\n        target_speed: 2\n        enabled: false\n"
                  "    r is Physics3D.Interactions.RotationalRange:\n        charges: [a.c, Physics3D.Charges.World]\n"
                  "        start: -1\n        end: 0.5\n        enabled: false\n"
                  "    s is Physics3D.Interactions.TorsionSpring:\n        charges: [a.c, Physics3D.Charges.World]\n"
                  "        angle: 0.3\n        enabled: false\n");
  off.simulation->add(off.assembly.get());
  off.simulation->setTimeStep(0.01);
  off.simulation->add(&off.input(), InputSignalListener_RECOMMENDED_PRIO);
  auto* hinge = dynamic_cast<zelk::Constraint1DOF*>(off.assembly->getConstraint(zelk::Name("Scene.h"), true));
  ASSERT_TRUE(hinge);
  const auto enable = [&](const std::string& name, bool on) {
    off.inputQueue->send(PS::BoolInputSignal::create(on, off.in("Scene." + name + ".enable_interaction_input")));
  };
  const auto step = [&](int steps) {
    for (int i = 0; i < steps; ++i) off.simulation->stepForward();
    return hinge->getAngle();
  };
  WarningLog log;
  EXPECT_EQ(step(10), 0.0);  // nothing drives it
  enable("m", true);
  EXPECT_NEAR(step(10), 0.2, 1e-9);  // the motor drives it at 2 rad/s
  enable("r", true);
  EXPECT_NEAR(step(50), 0.5, 1e-9);  // the range stops it
  enable("s", true);
  EXPECT_NEAR(step(1), 0.3, 1e-9);  // the spring holds its angle
  enable("s", false);
  enable("r", false);
  EXPECT_NEAR(step(50), 1.3, 1e-9);  // the motor alone again
  EXPECT_THAT(log.lines(), IsEmpty());
}

// The sources of the signals, in their order.
std::vector<const tavrin::Core::Object*> sourcesOf(const std::vector<OutputSignalPtr>& signals) {
  std::vector<const tavrin::Core::Object*> sources;
  for (const auto& signal : signals) sources.push_back(signal ? signal->source().get() : nullptr);
  return sources;
}

std::vector<const tavrin::Core::Object*> joined(std::vector<const tavrin::Core::Object*> first,
                                                const std::vector<const tavrin::Core::Object*>& second) {
  first.insert(first.end(), second.begin(), second.end());
  return first;
}

// Two output listeners of two models share one queue: each refresh replaces
// the listener's own signals (and those no listener sent), so after a round
// the queue holds each listener's signals of that round, as a queue of its
// own holds them, in the order the listeners refreshed; a listener that
// goes leaves its signals to the other's next refresh.
TEST(SignalListenersTest, OutputListenersSharingAQueueEachReplaceTheirOwn) {
  SignalScene arm(kBodyAndHinge + "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                                   "        charges: [a.c, Physics3D.Charges.World]\n"),
      crane(kBodyAndHinge);
  auto shared = OutputSignalQueue::create();
  zelk::ref_ptr<OutputSignalListener> listeners[] = {
      new OutputSignalListener(arm.assembly.get(), arm.root, shared),
      new OutputSignalListener(crane.assembly.get(), crane.root, shared)};
  arm.output().syncOutputSignals();
  crane.output().syncOutputSignals();
  const auto armAlone = sourcesOf(arm.outputQueue->getSignals());
  const auto craneAlone = sourcesOf(crane.outputQueue->getSignals());
  ASSERT_FALSE(armAlone.empty());
  ASSERT_FALSE(craneAlone.empty());
  ASSERT_NE(armAlone.size(), craneAlone.size());

  WarningLog log;
  listeners[0]->syncOutputSignals();
  EXPECT_EQ(sourcesOf(shared->getSignals()), armAlone);
  listeners[1]->syncOutputSignals();
  EXPECT_EQ(sourcesOf(shared->getSignals()), joined(armAlone, craneAlone));
  listeners[1]->syncOutputSignals();
  listeners[0]->syncOutputSignals();
  EXPECT_EQ(sourcesOf(shared->getSignals()), joined(craneAlone, armAlone));
  listeners[0]->syncOutputSignals();  // again: its own replaced, not doubled
  EXPECT_EQ(sourcesOf(shared->getSignals()), joined(craneAlone, armAlone));

  // Each refresh reads its model anew.
  arm.apply({PS::RealInputSignal::create(0.5, arm.in("m.target_angular_velocity_input"))});
  listeners[0]->syncOutputSignals();
  double speed = 0;
  for (const auto& signal : shared->getSignals())
    if (signal->source()->getName() == "Scene.m.target_angular_velocity_output")
      speed = std::dynamic_pointer_cast<PS::RealValue>(
                  std::static_pointer_cast<PS::ValueOutputSignal>(signal)->value())->value();
  EXPECT_EQ(speed, 0.5);

  // A signal sent by no listener goes at the next refresh.
  shared->send(shared->getSignals().front());
  listeners[1]->syncOutputSignals();
  EXPECT_EQ(sourcesOf(shared->getSignals()), joined(armAlone, craneAlone));
  // A listener that goes leaves its signals to the other's next refresh.
  listeners[0] = nullptr;
  EXPECT_EQ(sourcesOf(shared->getSignals()), joined(armAlone, craneAlone));
  listeners[1]->syncOutputSignals();
  EXPECT_EQ(sourcesOf(shared->getSignals()), craneAlone);
  EXPECT_THAT(log.lines(), IsEmpty());
}

// Two loads of one model, whose engine objects carry the same names, in one
// engine tree: the second's assembly inside the first's (before or after the
// first's listeners are made), or both inside an assembly that gathers them,
// whose listeners serve both. A signal reaches the controller made from its
// own model object and the outputs read their own model's objects, checked
// against each load's engine objects as its mapping made them.
enum class Nesting { SecondInsideFirst, SecondAddedLater, Gathered };

class NamesakeTest : public ::testing::TestWithParam<Nesting> {};

TEST_P(NamesakeTest, SignalsAndOutputsKeepToTheirOwnModel) {
  const std::string model = kBodyAndHinge +
                            "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                            "        charges: [a.c, Physics3D.Charges.World]\n"
                            "        target_speed: 1\n        enabled: false\n";
  SignalScene first(model), second(model);
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Both"));
  zelkSDK::Assembly* listened = first.assembly.get();
  switch (GetParam()) {
    case Nesting::SecondInsideFirst: first.assembly->add(second.assembly.get()); break;
    case Nesting::SecondAddedLater: break;
    case Nesting::Gathered:
      gathering->add(first.assembly.get());
      gathering->add(second.assembly.get());
      listened = gathering.get();
      break;
  }
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(listened, first.inputQueue);
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(listened, first.root, first.outputQueue);
  if (GetParam() == Nesting::SecondAddedLater) first.assembly->add(second.assembly.get());
  auto& simulation = *first.simulation;
  simulation.add(listened);
  simulation.setTimeStep(0.1);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(output.get(), OutputSignalListener_RECOMMENDED_PRIO);

  // Each load's hinge, as its mapping made it from its own model object.
  auto hingeOf = [](SignalScene& load) {
    auto* hinge = dynamic_cast<zelk::Constraint1DOF*>(load.mapper->lookupZelkConstraint(load.at<tavrin::Core::Object>("h")).get());
    EXPECT_TRUE(hinge && hinge->getMotor1D());
    return hinge;
  };
  zelk::Constraint1DOF* hinges[] = {hingeOf(first), hingeOf(second)};
  ASSERT_TRUE(hinges[0] && hinges[1]);

  WarningLog log;
  first.inputQueue->send(PS::BoolInputSignal::create(true, first.in("m.enable_interaction_input")));
  first.inputQueue->send(PS::RealInputSignal::create(0.5, first.in("m.target_angular_velocity_input")));
  // The gathering's listener serves the second load too.
  const bool both = GetParam() == Nesting::Gathered;
  if (both) first.inputQueue->send(PS::RealInputSignal::create(-0.5, second.in("m.target_angular_velocity_input")));
  for (int step = 0; step < 2; ++step) simulation.stepForward();

  EXPECT_NEAR(hinges[0]->getAngle(), 0.1, 1e-12);  // 0.5 rad/s for 0.2 s
  EXPECT_TRUE(hinges[0]->getMotor1D()->isEnabled());
  EXPECT_EQ(hinges[0]->getMotor1D()->getSpeed(), 0.5);
  EXPECT_EQ(hinges[1]->getAngle(), 0.0);
  EXPECT_FALSE(hinges[1]->getMotor1D()->isEnabled());
  EXPECT_EQ(hinges[1]->getMotor1D()->getSpeed(), both ? -0.5 : 1.0);

  std::map<std::string, std::shared_ptr<PS::Value>> read;
  for (const auto& signal : first.outputQueue->getSignals())
    if (auto value = std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal); value && value->source())
      read[value->source()->getName()] = value->value();
  auto real = [&](const std::string& name) {
    auto value = std::dynamic_pointer_cast<PS::RealValue>(read["Scene." + name]);
    return value ? value->value() : std::numeric_limits<double>::quiet_NaN();
  };
  EXPECT_EQ(real("h.angle_output"), hinges[0]->getAngle());
  EXPECT_EQ(real("m.target_angular_velocity_output"), 0.5);
  auto enabled = std::dynamic_pointer_cast<PS::BoolValue>(read["Scene.m.interaction_enabled_output"]);
  ASSERT_TRUE(enabled);
  EXPECT_TRUE(enabled->value());
  EXPECT_THAT(log.lines(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Nestings, NamesakeTest,
                         ::testing::Values(Nesting::SecondInsideFirst, Nesting::SecondAddedLater, Nesting::Gathered),
                         [](const auto& info) {
                           switch (info.param) {
                             case Nesting::SecondInsideFirst: return "SecondInsideFirst";
                             case Nesting::SecondAddedLater: return "SecondAddedLater";
                             case Nesting::Gathered: return "Gathered";
                           }
                           return "";
                         });

// A body hinged to the world, driven by a velocity motor "m" at `speed`.
std::string drivenHinge(const char* speed) {
  return kBodyAndHinge + "    m is Physics3D.Interactions.RotationalVelocityMotor:\n"
                         "        charges: [a.c, Physics3D.Charges.World]\n        target_speed: " + speed + "\n";
}

// The hinge that `mapper` made from the load's model object "h".
zelk::Constraint1DOF* hingeMadeBy(const TavrinToZelkMapper& mapper, const SignalScene& load) {
  return dynamic_cast<zelk::Constraint1DOF*>(mapper.lookupZelkConstraint(load.at<tavrin::Core::Object>("h")).get());
}

// The real readings in the queue, by output name.
std::map<std::string, double> realsIn(const OutputSignalQueue& queue) {
  std::map<std::string, double> read;
  for (const auto& signal : queue.getSignals())
    if (auto value = std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal))
      if (auto real = std::dynamic_pointer_cast<PS::RealValue>(value->value())) read[value->source()->getName()] = real->value();
  return read;
}

// Two loads of one model, whose motors drive their hinges at 1 and 0 rad/s,
// gathered in one assembly, and listeners for the second load's scene made
// while the gathering holds the first load only: once the second joins, they
// move and read its own engine objects. Listeners given the first load's
// assembly and the second's scene read and move nothing of either: one line
// says so, and the second's signal is released.
enum class Listened { GatheredLater, OtherLoadsAssembly };

class SecondLoadTest : public ::testing::TestWithParam<Listened> {};

TEST_P(SecondLoadTest, ListenersReadTheirOwnLoadOrNothing) {
  SignalScene first(drivenHinge("1.0")), second(drivenHinge("0.0"));
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Both"));
  gathering->add(first.assembly.get());
  const bool gathered = GetParam() == Listened::GatheredLater;
  zelkSDK::Assembly* listened = gathered ? gathering.get() : first.assembly.get();
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(listened, second.inputQueue);
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(listened, second.root, second.outputQueue);
  gathering->add(second.assembly.get());
  auto& simulation = *first.simulation;
  simulation.add(gathering.get());
  simulation.setTimeStep(0.1);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(output.get(), OutputSignalListener_RECOMMENDED_PRIO);
  zelk::Constraint1DOF* hinges[] = {hingeMadeBy(*first.mapper, first), hingeMadeBy(*second.mapper, second)};
  ASSERT_TRUE(hinges[0] && hinges[1]);

  WarningLog log;
  for (int step = 0; step < 10; ++step) simulation.stepForward();
  EXPECT_NEAR(hinges[0]->getAngle(), 1.0, 1e-9);
  EXPECT_EQ(hinges[1]->getAngle(), 0.0);
  const std::map<std::string, double> read = realsIn(*second.outputQueue);
  if (gathered) {
    EXPECT_EQ(read.at("Scene.h.angle_output"), 0.0);
    EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), 0.0);
    EXPECT_THAT(log.lines(), IsEmpty());
  } else {
    EXPECT_THAT(read, IsEmpty());
    EXPECT_THAT(log.lines(), ElementsAre("warning The output signal listener's scene \"Scene\" belongs to no load in its "
                                         "assembly \"Scene\": its outputs are read once that load is added to the "
                                         "assembly"));
  }

  // A signal for the second load's motor moves its hinge, and only when its
  // load is in the listener's assembly.
  second.inputQueue->send(PS::RealInputSignal::create(-0.5, second.in("m.target_angular_velocity_input")));
  for (int step = 0; step < 2; ++step) simulation.stepForward();
  EXPECT_NEAR(hinges[0]->getAngle(), 1.2, 1e-9);
  EXPECT_NEAR(hinges[1]->getAngle(), gathered ? -0.1 : 0.0, 1e-9);
  EXPECT_EQ(released(log).size(), gathered ? 0u : 1u);
}

INSTANTIATE_TEST_SUITE_P(Listeners, SecondLoadTest,
                         ::testing::Values(Listened::GatheredLater, Listened::OtherLoadsAssembly),
                         [](const auto& info) {
                           return info.param == Listened::GatheredLater ? "GatheredLater" : "OtherLoadsAssembly";
                         });

// Robots spawned into a running simulation: an assembly made to gather
// loads, empty or holding a body of its own, is in the simulation, with an
// input listener and one output listener per load's scene made on it, before
// two loads of one model join it, one per step. Each output listener reads
// its own load from the step in which that load joined, and every signal
// sent once a load has joined drives it; a signal sent before is released
// with the queue's warning. No line calls the assembly invalid or the
// simulation corrupt.
enum class Gathering { Empty, HoldingABody };

class SpawnedLoadsTest : public ::testing::TestWithParam<Gathering> {};

TEST_P(SpawnedLoadsTest, EachLoadIsServedOnceItJoins) {
  SignalScene loads[] = {SignalScene(drivenHinge("1.0")), SignalScene(drivenHinge("-1.0"))};
  const double modelSpeeds[] = {1.0, -1.0};
  auto& simulation = *loads[0].simulation;
  simulation.setTimeStep(0.1);
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Robots"));
  zelk::ref_ptr<zelk::RigidBody> stand = new zelk::RigidBody(zelk::Name("stand"));
  if (GetParam() == Gathering::HoldingABody) gathering->add(stand.get());
  simulation.add(gathering.get());
  WarningLog log;
  auto inputs = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(gathering.get(), inputs);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  zelk::ref_ptr<OutputSignalListener> outputs[2];
  for (int i = 0; i < 2; ++i) {
    outputs[i] = new OutputSignalListener(gathering.get(), loads[i].root, loads[i].outputQueue);
    simulation.add(outputs[i].get(), OutputSignalListener_RECOMMENDED_PRIO);
  }
  zelk::Constraint1DOF* hinges[] = {hingeMadeBy(*loads[0].mapper, loads[0]), hingeMadeBy(*loads[1].mapper, loads[1])};
  ASSERT_TRUE(hinges[0] && hinges[1]);
  const auto speed = [&](int load, double value) {
    inputs->send(PS::RealInputSignal::create(value, loads[load].in("m.target_angular_velocity_input")));
  };

  speed(0, 0.5);  // before its load joins
  simulation.stepForward();
  EXPECT_THAT(released(log), ElementsAre("warning Input signal for Scene.m.target_angular_velocity_input was released: "
                                         "its load is not in the input listener's assembly \"Robots\" now: it has "
                                         "not joined yet, and its signals apply from the step it joins"));
  for (int joined = 0; joined < 2; ++joined) {
    SCOPED_TRACE(::testing::Message() << "load " << joined << " joined");
    gathering->add(loads[joined].assembly.get());
    simulation.stepForward();
    for (int i = 0; i < 2; ++i) {
      const auto read = realsIn(*loads[i].outputQueue);
      if (i > joined) {
        EXPECT_THAT(read, IsEmpty());
        continue;
      }
      EXPECT_EQ(hinges[i]->getMotor1D()->getSpeed(), modelSpeeds[i]);
      EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), modelSpeeds[i]);
      EXPECT_NE(hinges[i]->getAngle(), 0.0);
      EXPECT_EQ(read.at("Scene.h.angle_output"), hinges[i]->getAngle());
    }
  }

  for (int step = 0; step < 3; ++step) {
    speed(0, 0.5 + step);
    speed(1, -0.25 - step);
    simulation.stepForward();
    for (int i = 0; i < 2; ++i) {
      const double sent = i == 0 ? 0.5 + step : -0.25 - step;
      EXPECT_EQ(hinges[i]->getMotor1D()->getSpeed(), sent);
      const auto read = realsIn(*loads[i].outputQueue);
      EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), sent);
      EXPECT_EQ(read.at("Scene.h.angle_output"), hinges[i]->getAngle());
    }
  }
  EXPECT_EQ(log.lines(), released(log));
}

INSTANTIATE_TEST_SUITE_P(Gatherings, SpawnedLoadsTest, ::testing::Values(Gathering::Empty, Gathering::HoldingABody),
                         [](const auto& info) { return info.param == Gathering::Empty ? "Empty" : "HoldingABody"; });

// One queue shared by a listener of an assembly gathering loads and by a
// listener of another load's own assembly: a signal for a load that has
// left the gathering is let go by whichever of them passes it over last,
// and the warning says the load has left either way.
class LeftLoadSharedQueueTest : public ::testing::TestWithParam<bool> {};

TEST_P(LeftLoadSharedQueueTest, TheWarningSaysTheLoadHasLeft) {
  const bool gatheringFirst = GetParam();
  SignalScene loads[] = {SignalScene(drivenHinge("1.0")), SignalScene(drivenHinge("-1.0"))};
  auto& simulation = *loads[0].simulation;
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Robots"));
  simulation.add(gathering.get());
  gathering->add(loads[1].assembly.get());
  WarningLog log;
  auto inputs = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> listeners[] = {new InputSignalListener(gathering.get(), inputs),
                                                    new InputSignalListener(loads[0].assembly.get(), inputs)};
  if (!gatheringFirst) std::swap(listeners[0], listeners[1]);
  for (auto& listener : listeners) simulation.add(listener.get(), InputSignalListener_RECOMMENDED_PRIO);
  zelk::Constraint1DOF* away = hingeMadeBy(*loads[1].mapper, loads[1]);
  ASSERT_TRUE(away);

  const auto speed = [&](double value) {
    inputs->send(PS::RealInputSignal::create(value, loads[1].in("m.target_angular_velocity_input")));
    simulation.stepForward();
  };
  speed(0.5);
  EXPECT_EQ(away->getMotor1D()->getSpeed(), 0.5);
  gathering->remove(loads[1].assembly.get());
  for (int step = 0; step < 3; ++step) speed(2.0);
  EXPECT_EQ(away->getMotor1D()->getSpeed(), 0.5);
  const std::vector<std::string> lines = released(log);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_THAT(lines[0], ::testing::StartsWith("warning Input signal for Scene.m.target_angular_velocity_input was "
                                              "released: its load is not in the input listener's assembly"));
  EXPECT_THAT(lines[0], ::testing::EndsWith("now: it has left, and its signals apply again from the step it joins "
                                            "again"));
}

INSTANTIATE_TEST_SUITE_P(ListenerOrders, LeftLoadSharedQueueTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "GatheringFirst" : "OwnLoadFirst"; });

// The line of a listener of `kind` ("input", "output") whose assembly holds
// `inside` copies of the scene "Scene", serving the `mapping`-th of
// `mappings`, whose mapping was given `name`, at `place`.
std::string servesLine(const std::string& kind, const std::string& gathering, int inside, int mapping, int mappings,
                       const std::string& name, const std::string& place) {
  return "warning The " + kind + " signal listener's assembly \"" + gathering + "\" holds " + std::to_string(inside) +
         " loads mapped from one scene, \"Scene\", which the scene cannot tell apart: it serves the one mapped first "
         "among them, mapping " + std::to_string(mapping) + " of " + std::to_string(mappings) + " (\"" + name +
         "\"), assembly \"Scene\" at " + place + "; to serve another, give the listener that load's assembly";
}

// One evaluated scene mapped twice, by the load and again by a mapper of its
// own, and both copies gathered in one assembly (in either order, before or
// after the scene's listeners were made): the scene alone cannot tell them
// apart, so each listener says once that it serves the copy mapped first, and
// both serve that one. The second copy's motor, set to 0.3 by hand, is read
// by no one and moved by no signal.
class SceneMappedTwiceTest : public ::testing::TestWithParam<std::tuple<bool, bool>> {};

TEST_P(SceneMappedTwiceTest, BothListenersServeTheCopyMappedFirst) {
  const bool secondCopyFirstInGathering = std::get<0>(GetParam()), copiesJoinLater = std::get<1>(GetParam());
  SignalScene load(drivenHinge("0.0"));
  TavrinToZelkMapper again(load.simulation.get(), "again");
  zelk::ref_ptr<zelkSDK::Assembly> copies[] = {load.assembly, again.mapObject(load.root)};
  ASSERT_TRUE(copies[1]);
  zelk::Constraint1DOF* hinges[] = {hingeMadeBy(*load.mapper, load), hingeMadeBy(again, load)};
  ASSERT_TRUE(hinges[0] && hinges[1] && hinges[0] != hinges[1]);
  hinges[1]->getMotor1D()->setSpeed(0.3);

  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Both"));
  const auto gather = [&] {
    for (int i : secondCopyFirstInGathering ? std::vector<int>{1, 0} : std::vector<int>{0, 1})
      gathering->add(copies[i].get());
  };
  if (!copiesJoinLater) gather();
  WarningLog log;
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(gathering.get(), load.inputQueue);
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(gathering.get(), load.root, load.outputQueue);
  if (copiesJoinLater) gather();
  auto& simulation = *load.simulation;
  simulation.setTimeStep(0.1);
  simulation.add(gathering.get());
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(output.get(), OutputSignalListener_RECOMMENDED_PRIO);

  for (int step = 0; step < 3; ++step) {
    load.inputQueue->send(PS::RealInputSignal::create(1.5, load.in("m.target_angular_velocity_input")));
    simulation.stepForward();
  }
  EXPECT_EQ(hinges[0]->getMotor1D()->getSpeed(), 1.5);
  EXPECT_EQ(hinges[1]->getMotor1D()->getSpeed(), 0.3);
  const auto read = realsIn(*load.outputQueue);
  EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), 1.5);
  EXPECT_EQ(read.at("Scene.h.angle_output"), hinges[0]->getAngle());
  EXPECT_NE(hinges[0]->getAngle(), hinges[1]->getAngle());
  const auto said = [&](const char* kind) {
    return servesLine(kind, "Both", 2, 1, 2, load.file.string(),
                      "position " + std::to_string(secondCopyFirstInGathering ? 2 : 1) + " in \"Both\"");
  };
  EXPECT_THAT(log.lines(), ::testing::UnorderedElementsAre(said("input"), said("output")));
}

INSTANTIATE_TEST_SUITE_P(Gatherings, SceneMappedTwiceTest, ::testing::Combine(::testing::Bool(), ::testing::Bool()),
                         [](const auto& info) {
                           return std::string(std::get<0>(info.param) ? "SecondCopyFirst" : "FirstCopyFirst") +
                                  (std::get<1>(info.param) ? "JoiningLater" : "GatheredBefore");
                         });

// Copies of one scene that join and leave an assembly gathering them while
// the simulation runs, the listeners made before or after: every listener of
// the scene serves, in every step, the copy mapped first among those inside
// then (none while none is), whichever it met first, and each says which,
// naming its mapping and its place, whenever that changes among several. The
// copies are A (the load's, mapped first), B and C; each motor runs at a
// speed of its own until a signal sets it, so a reading tells the copy read.
struct CopiesStep {
  // Before the step, in order: "I" makes the input listener, "O" an output
  // listener; "+A" adds copy A to the gathering, "+A^" two assemblies deep
  // inside it; "-A" removes A from where it is; "-^" and "+^" remove and add
  // again the assembly that holds the deep ones.
  std::string events;
  // Whether a fresh speed is sent to the scene's motor.
  bool send;
  // The copy that every listener serves in the step (0 for A), -1 for none.
  int served;
  // The listeners that say which copy they serve, in the order made
  // ("i" the input listener, "o" an output listener): every one of them
  // that changed copy among several, or was made while several are inside.
  std::string sayers = "";
  int inside = 0;
  std::string place = "";
};

struct CopiesCase {
  const char* name;
  std::vector<CopiesStep> steps;
};

void PrintTo(const CopiesCase& copiesCase, std::ostream* out) { *out << copiesCase.name; }

class CopiesComingAndGoingTest : public ::testing::TestWithParam<CopiesCase> {};

TEST_P(CopiesComingAndGoingTest, EveryListenerServesTheCopyMappedFirstAmongThoseInside) {
  SignalScene load(drivenHinge("0.0"));
  auto& simulation = *load.simulation;
  simulation.setTimeStep(0.1);
  TavrinToZelkMapper mappers[] = {{&simulation, "B"}, {&simulation, "C"}};
  const zelk::ref_ptr<zelkSDK::Assembly> copies[] = {load.assembly, mappers[0].mapObject(load.root),
                                                      mappers[1].mapObject(load.root)};
  zelk::Constraint1DOF* hinges[] = {hingeMadeBy(*load.mapper, load), hingeMadeBy(mappers[0], load),
                                    hingeMadeBy(mappers[1], load)};
  ASSERT_TRUE(hinges[0] && hinges[1] && hinges[2]);
  for (int c = 0; c < 3; ++c) hinges[c]->getMotor1D()->setSpeed(0.2 * (c + 1));
  const std::string names[] = {load.file.string(), "B", "C"};
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Robots"));
  zelk::ref_ptr<zelkSDK::Assembly> outer = new zelkSDK::Assembly(zelk::Name("Outer"));
  zelk::ref_ptr<zelkSDK::Assembly> inner = new zelkSDK::Assembly(zelk::Name("Inner"));
  outer->add(inner.get());
  simulation.add(gathering.get());

  WarningLog log;
  zelk::ref_ptr<InputSignalListener> input;
  std::vector<zelk::ref_ptr<OutputSignalListener>> outputs;
  std::vector<std::shared_ptr<OutputSignalQueue>> readings;
  bool releasedYet = false;
  const auto speedInput = load.in("m.target_angular_velocity_input");
  for (std::size_t n = 0; n < GetParam().steps.size(); ++n) {
    const CopiesStep& step = GetParam().steps[n];
    SCOPED_TRACE(::testing::Message() << "step " << n << " (" << step.events << ")");
    const std::size_t linesBefore = log.lines().size();
    std::istringstream events(step.events);
    for (std::string event; events >> event;) {
      if (event == "I") {
        input = new InputSignalListener(gathering.get(), load.inputQueue);
        simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
      } else if (event == "O") {
        readings.push_back(OutputSignalQueue::create());
        outputs.push_back(new OutputSignalListener(gathering.get(), load.root, readings.back()));
        simulation.add(outputs.back().get(), OutputSignalListener_RECOMMENDED_PRIO);
      } else if (event == "-^" || event == "+^") {
        ASSERT_TRUE(event[0] == '+' ? gathering->add(outer.get()) : gathering->remove(outer.get()));
      } else {
        zelkSDK::Assembly& copy = *copies[event[1] - 'A'];
        if (event[0] == '-') {
          ASSERT_TRUE(copy.getParent() && copy.getParent()->remove(&copy));
        } else if (event.size() > 2) {
          inner->add(&copy);
          if (!outer->getParent()) gathering->add(outer.get());
        } else {
          gathering->add(&copy);
        }
      }
    }
    const double sent = 1.0 + 0.125 * static_cast<double>(n);
    if (step.send) load.inputQueue->send(PS::RealInputSignal::create(sent, speedInput));
    simulation.stepForward();

    for (int c = 0; c < 3 && step.send; ++c) {
      if (c == step.served) EXPECT_EQ(hinges[c]->getMotor1D()->getSpeed(), sent) << "copy " << c << " is not driven";
      else EXPECT_NE(hinges[c]->getMotor1D()->getSpeed(), sent) << "copy " << c << " is driven";
    }
    for (std::size_t o = 0; o < readings.size(); ++o) {
      const auto read = realsIn(*readings[o]);
      if (step.served < 0) {
        EXPECT_THAT(read, IsEmpty()) << "output listener " << o;
        continue;
      }
      const zelk::Constraint1DOF& served = *hinges[step.served];
      EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), served.getMotor1D()->getSpeed()) << "output " << o;
      EXPECT_EQ(read.at("Scene.h.angle_output"), served.getAngle()) << "output listener " << o;
      for (int c = 0; c < 3; ++c) {
        if (c == step.served) continue;
        EXPECT_NE(hinges[c]->getAngle(), served.getAngle()) << "copies " << c << " and served";
      }
    }

    std::vector<std::string> lines, expected, releases;
    const std::vector<std::string> logged = log.lines();
    for (std::size_t l = linesBefore; l < logged.size(); ++l)
      (logged[l].find("was released") != std::string::npos ? releases : lines).push_back(logged[l]);
    for (char sayer : step.sayers)
      expected.push_back(servesLine(sayer == 'i' ? "input" : "output", "Robots", step.inside, step.served + 1, 3,
                                    names[step.served], step.place));
    EXPECT_THAT(lines, ::testing::UnorderedElementsAreArray(expected));
    // A signal for a load let go is released as before it joined; the queue
    // names its target the first time.
    if (step.served >= 0 || !step.send) {
      EXPECT_THAT(releases, IsEmpty());
    } else if (!std::exchange(releasedYet, true)) {
      EXPECT_THAT(releases, ElementsAre("warning Input signal for Scene.m.target_angular_velocity_input was released: "
                                        "its load is not in the input listener's assembly \"Robots\" now: it has "
                                        "left, and its signals apply again from the step it joins again"));
    }
  }
}

const std::string kSecondInRobots = "position 2 in \"Robots\"";

INSTANTIATE_TEST_SUITE_P(
    Cases, CopiesComingAndGoingTest,
    ::testing::Values(
        // The copy mapped second alone for three steps, then the first joins.
        CopiesCase{"FirstMappedJoinsLater",
                   {{"I O +B", false, 1}, {"", false, 1}, {"", false, 1},
                    {"+A", true, 0, "io", 2, kSecondInRobots}, {"", true, 0}}},
        // C, then B two assemblies deep, then A; an output listener made last.
        CopiesCase{"ThreeJoinOneByOne",
                   {{"I O +C", true, 2},
                    {"+B^", true, 1, "io", 2,
                     "position 1 in \"Inner\", position 1 in \"Outer\", position 2 in \"Robots\""},
                    {"+A", true, 0, "io", 3, "position 3 in \"Robots\""},
                    {"O", true, 0, "o", 3, "position 3 in \"Robots\""},
                    {"", true, 0}}},
        // An output listener made while B alone is inside, the others once A is.
        CopiesCase{"ListenersMadeAsCopiesJoin",
                   {{"O +B", false, 1}, {"+A I O", true, 0, "oio", 2, kSecondInRobots}, {"", true, 0}}},
        // The copy served leaves while another stays; it joins again.
        CopiesCase{"ServedCopyLeaves",
                   {{"I O +A +B", true, 0, "io", 2, "position 1 in \"Robots\""}, {"-A", true, 1}, {"", true, 1},
                    {"+A", true, 0, "io", 2, kSecondInRobots}}},
        // The only copy leaves and joins again.
        CopiesCase{"OnlyCopyLeaves",
                   {{"I O +A", true, 0}, {"-A", true, -1}, {"", true, -1}, {"+A", true, 0}, {"", true, 0}}},
        // The served copy leaves with the assembly that holds it, two deep.
        CopiesCase{"HolderOfTheServedCopyLeaves",
                   {{"I O +A^ +B", true, 0, "io", 2,
                     "position 1 in \"Inner\", position 1 in \"Outer\", position 1 in \"Robots\""},
                    {"-^", true, 1},
                    {"+^", true, 0, "io", 2,
                     "position 1 in \"Inner\", position 1 in \"Outer\", position 2 in \"Robots\""}}}),
    [](const auto& info) { return std::string(info.param.name); });

// An arm, a load of its own, in bays inside an assembly "Robots" made to
// gather them, with an input and an output listener on "Robots" made before
// it arrives: bay 1 in "Robots" (or two deep, in "Hall" in "Robots"), bay 2
// in "Robots". Moved between the bays in either order, added to a bay twice,
// added to a second bay and removed from it, removed twice: in every step the
// arm is where the engine's lists put it. Inside "Robots", the speed sent
// lands on its motor, its hinge turns by it, and its readings, its robot's
// too, equal its hinge; away, nothing drives or steps it, its queue stays
// empty, and a signal for it is released, the warning saying whether it has
// not joined yet or has left, once for each.
struct MoveStep {
  // Before the step, in order: "+2" adds the arm to bay 2, "-1" removes it
  // from bay 1; a trailing "x" when the call changes nothing (false).
  std::string events;
  // The bay the arm lies in then, 0 for none.
  int bay;
};

struct MoveCase {
  const char* name;
  std::vector<MoveStep> steps;
};

void PrintTo(const MoveCase& moveCase, std::ostream* out) { *out << moveCase.name; }

class MovedLoadTest : public ::testing::TestWithParam<std::tuple<MoveCase, bool>> {};

TEST_P(MovedLoadTest, ALoadIsServedWhereTheEngineHoldsIt) {
  const auto& [moves, deep] = GetParam();
  SignalScene arm(drivenHinge("0.0") +
                  "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [h.angle_output]\n");
  auto& simulation = *arm.simulation;
  simulation.setTimeStep(0.1);
  const zelk::ref_ptr<zelkSDK::Assembly> robots = new zelkSDK::Assembly(zelk::Name("Robots")),
                                         hall = new zelkSDK::Assembly(zelk::Name("Hall"));
  const zelk::ref_ptr<zelkSDK::Assembly> bays[] = {nullptr, new zelkSDK::Assembly(zelk::Name("Bay1")),
                                                   new zelkSDK::Assembly(zelk::Name("Bay2"))};
  if (deep) {
    robots->add(hall.get());
    hall->add(bays[1].get());
  } else {
    robots->add(bays[1].get());
  }
  robots->add(bays[2].get());
  simulation.add(robots.get());
  WarningLog log;
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(robots.get(), arm.inputQueue);
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(robots.get(), arm.root, arm.outputQueue);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(output.get(), OutputSignalListener_RECOMMENDED_PRIO);
  zelk::Constraint1DOF* hinge = hingeMadeBy(*arm.mapper, arm);
  ASSERT_TRUE(hinge);
  const auto speedInput = arm.in("m.target_angular_velocity_input");
  const std::string away = "warning Input signal for Scene.m.target_angular_velocity_input was released: its load is "
                           "not in the input listener's assembly \"Robots\" now: ";
  // The reason the last release was said for; whether the arm has been inside.
  std::string lastReason;
  bool joined = false;

  for (std::size_t n = 0; n < moves.steps.size(); ++n) {
    const MoveStep& step = moves.steps[n];
    SCOPED_TRACE(::testing::Message() << "step " << n << " (" << step.events << ")");
    std::istringstream events(step.events);
    for (std::string event; events >> event;) {
      zelkSDK::Assembly& bay = *bays[event[1] - '0'];
      const bool changed = event[0] == '+' ? bay.add(arm.assembly.get()) : bay.remove(arm.assembly.get());
      EXPECT_EQ(changed, event.size() == 2) << event;
    }
    ASSERT_EQ(arm.assembly->getParent(), bays[step.bay].get());

    const double angle = hinge->getAngle(), speed = hinge->getMotor1D()->getSpeed();
    const double sent = 1.0 + 0.125 * static_cast<double>(n);
    const std::size_t linesBefore = log.lines().size();
    arm.inputQueue->send(PS::RealInputSignal::create(sent, speedInput));
    simulation.stepForward();

    std::vector<double> robotAngles;
    std::size_t robotSignals = 0;
    for (const auto& signal : arm.outputQueue->getSignals())
      if (auto robot = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotOutputSignal>(signal)) {
        ++robotSignals;
        robotAngles = robot->angles();
      }
    const std::vector<std::string> logged = log.lines();
    const std::vector<std::string> lines(logged.begin() + static_cast<std::ptrdiff_t>(linesBefore), logged.end());
    if (step.bay != 0) {
      EXPECT_EQ(hinge->getMotor1D()->getSpeed(), sent);
      EXPECT_NEAR(hinge->getAngle(), angle + 0.1 * sent, 1e-12);
      const auto read = realsIn(*arm.outputQueue);
      EXPECT_EQ(read.at("Scene.m.target_angular_velocity_output"), sent);
      EXPECT_EQ(read.at("Scene.h.angle_output"), hinge->getAngle());
      EXPECT_EQ(robotSignals, 1u);
      EXPECT_THAT(robotAngles, ElementsAre(hinge->getAngle()));
      EXPECT_THAT(lines, IsEmpty());
      joined = true;
      continue;
    }
    EXPECT_EQ(hinge->getMotor1D()->getSpeed(), speed);
    EXPECT_EQ(hinge->getAngle(), angle);
    EXPECT_THAT(arm.outputQueue->getSignals(), IsEmpty());
    const std::string reason = joined ? "it has left, and its signals apply again from the step it joins again"
                                      : "it has not joined yet, and its signals apply from the step it joins";
    if (reason == std::exchange(lastReason, reason)) EXPECT_THAT(lines, IsEmpty());
    else EXPECT_THAT(lines, ElementsAre(away + reason));
  }

  // A listener made afresh on "Robots" reads the arm where it is now.
  auto fresh = OutputSignalQueue::create();
  zelk::ref_ptr<OutputSignalListener> late = new OutputSignalListener(robots.get(), arm.root, fresh);
  late->syncOutputSignals();
  if (moves.steps.back().bay != 0) EXPECT_EQ(realsIn(*fresh).at("Scene.h.angle_output"), hinge->getAngle());
  else EXPECT_THAT(fresh->getSignals(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Moves, MovedLoadTest,
    ::testing::Combine(
        ::testing::Values(
            MoveCase{"AddThenRemove", {{"", 0}, {"+1", 1}, {"", 1}, {"+2", 2}, {"-1x", 2}, {"", 2}}},
            MoveCase{"RemoveThenAdd", {{"", 0}, {"+1", 1}, {"", 1}, {"-1", 0}, {"+2", 2}, {"", 2}}},
            MoveCase{"AddedTwice", {{"", 0}, {"+1", 1}, {"+1x", 1}, {"+2", 2}, {"+2x", 2}, {"+1", 1}}},
            MoveCase{"RemovedTwice", {{"", 0}, {"+1", 1}, {"-1", 0}, {"-1x", 0}, {"+1", 1}}},
            MoveCase{"AddedToASecondBayAndRemovedFromIt", {{"", 0}, {"+1", 1}, {"+2", 2}, {"-2", 0}, {"-1x", 0}}}),
        ::testing::Bool()),
    [](const auto& info) {
      return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "TwoDeep" : "AtTheTop");
    });

// A scene that no load holds (evaluated, never mapped) is looked up by name
// in an assembly made by hand, passing over the loads it gathers: its body
// reads the hand-made namesake, not the body of a load of that model.
TEST(SignalListenersTest, ASceneNoLoadHoldsReadsTheHandMadeObjectsOnly) {
  SignalScene mapped(kBodyAndHinge);
  MappedLoad unmapped(signalBundles());
  ASSERT_TRUE(unmapped.load(kBodyAndHinge));
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Robots"));
  gathering->add(mapped.assembly.get());
  zelk::ref_ptr<zelk::RigidBody> namesake = new zelk::RigidBody(zelk::Name("Scene.a"));
  namesake->setPosition(zelk::Vec3(1, 2, 3));
  gathering->add(namesake.get());
  auto queue = OutputSignalQueue::create();
  WarningLog log;
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(gathering.get(), unmapped.root, queue);
  output->syncOutputSignals();
  std::shared_ptr<tavrin::Math::Vec3> position;
  for (const auto& signal : queue->getSignals())
    if (signal->source()->getName() == "Scene.a.position_output")
      position = std::static_pointer_cast<PS::ValueOutputSignal>(signal)->as_position_3d();
  ASSERT_TRUE(position);
  EXPECT_EQ(std::vector<double>({position->x(), position->y(), position->z()}), std::vector<double>({1, 2, 3}));
  EXPECT_THAT(log.lines(), ::testing::Contains("error OutputSignalListener created with invalid assembly missing "
                                               "TavrinPowerLine"));
}

TEST(SignalListenersTest, ASignalForAnotherModelIsReleasedByTheOnlyListener) {
  SignalScene own(kMotor), other(kMotor);
  WarningLog log;
  own.apply({PS::RealInputSignal::create(2.0, other.in("m.target_angular_velocity_input"))});
  EXPECT_TRUE(own.inputQueue->empty());
  EXPECT_EQ(motorSpeed(own), 0.0);
  EXPECT_EQ(motorSpeed(other), 0.0);
  EXPECT_EQ(released(log).size(), 1u);
}


// A robot of the load's own: its hinge's angle.
const std::string kRobot = "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [h.angle_output]\n";

// The robot output signals in the queue.
std::size_t robotSignalsIn(const OutputSignalQueue& queue) {
  std::size_t count = 0;
  for (const auto& signal : queue.getSignals())
    count += std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotOutputSignal>(signal) != nullptr;
  return count;
}

// Robots arriving one at a time at a running cell ("Robots", one input
// listener on a queue of its own, an output listener per resident's scene):
// each is added, its motor sent a speed, stepped, removed, stepped, and let go
// for good. The listeners let go of each once the engine has deleted it: its
// model is gone after the next step that sends a signal, or within as many
// quiet steps as the listener serves loads. The two residents, whose loads
// the program dropped once they were inside, are driven and read throughout.
TEST(SignalListenersTest, ALoadGoneForGoodIsLetGoAndTheLoadsThatExistAreKept) {
  SignalScene residents[] = {SignalScene(drivenHinge("1.0") + kRobot), SignalScene(drivenHinge("-1.0") + kRobot)};
  auto& simulation = *residents[0].simulation;
  simulation.setTimeStep(0.1);
  zelk::ref_ptr<zelkSDK::Assembly> robots = new zelkSDK::Assembly(zelk::Name("Robots"));
  simulation.add(robots.get());
  auto inputs = InputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(robots.get(), inputs);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  std::shared_ptr<PS::Input> residentInputs[2];
  zelk::Constraint1DOF* residentHinges[2];
  for (int i = 0; i < 2; ++i) {
    SignalScene& resident = residents[i];
    robots->add(resident.assembly.get());
    simulation.add(new OutputSignalListener(robots.get(), resident.root, resident.outputQueue),
                   OutputSignalListener_RECOMMENDED_PRIO);
    residentInputs[i] = resident.in("m.target_angular_velocity_input");
    residentHinges[i] = hingeMadeBy(*resident.mapper, resident);
    ASSERT_TRUE(residentHinges[i]);
    resident.mapper.reset();
    resident.assembly = nullptr;
    resident.root.reset();
  }
  const auto residentsServed = [&](double speed) {
    for (int i = 0; i < 2; ++i) inputs->send(PS::RealInputSignal::create(speed + i, residentInputs[i]));
    simulation.stepForward();
    for (int i = 0; i < 2; ++i) {
      EXPECT_EQ(residentHinges[i]->getMotor1D()->getSpeed(), speed + i);
      EXPECT_EQ(realsIn(*residents[i].outputQueue).at("Scene.h.angle_output"), residentHinges[i]->getAngle());
      EXPECT_EQ(robotSignalsIn(*residents[i].outputQueue), 1u);
    }
  };

  WarningLog log;
  std::vector<std::weak_ptr<tavrin::Core::Object>> gone;
  for (int arrived = 0; arrived < 8; ++arrived) {
    SCOPED_TRACE(::testing::Message() << "robot " << arrived);
    auto robot = std::make_unique<SignalScene>(drivenHinge("0.0") + kRobot);
    if (!gone.empty()) {
      EXPECT_TRUE(gone.back().expired());
    }
    gone.push_back(robot->root);
    zelk::Constraint1DOF* hinge = hingeMadeBy(*robot->mapper, *robot);
    ASSERT_TRUE(hinge);
    robots->add(robot->assembly.get());
    inputs->send(PS::RealInputSignal::create(0.5 + arrived, robot->in("m.target_angular_velocity_input")));
    simulation.stepForward();
    EXPECT_EQ(hinge->getMotor1D()->getSpeed(), 0.5 + arrived);
    robots->remove(robot->assembly.get());
    simulation.stepForward();
    zelk::observer_ptr<zelkSDK::Assembly> assembly(robot->assembly.get());
    robot.reset();
    ASSERT_FALSE(assembly);
    residentsServed(0.25 * arrived);
  }
  // No signal since the last one went: it is let go within three steps, one
  // look at a load each.
  for (int step = 0; step < 3; ++step) simulation.stepForward();
  for (const auto& model : gone) EXPECT_TRUE(model.expired());
  residentsServed(3.0);
  // The loads' own lines alone: nothing released, nothing corrupt.
  for (const auto& line : log.lines()) EXPECT_THAT(line, ::testing::StartsWith("warning Excluding mate Scene.h from SNAP"));
}

// A load whose assembly the engine has deleted is away for good from the
// listeners of a cell ("Robots", holding the bays "Bay1" and "Bay2"), whether
// they met it or not: its scene reads nothing, no robot signal of NaN either,
// and each of three signals for it is released, the first saying it is gone,
// with no line calling the simulation corrupt. The listeners are the cell's,
// or the second bay's while the load stood in the first; the scene is held
// by its output listener, or by no one (the target alone is left).
struct GoneLoadCase {
  const char* name;
  // Where the listeners are, and where the load has been: "" for nowhere.
  const char* listened;
  const char* stood;
  bool outputListener;
};

void PrintTo(const GoneLoadCase& gone, std::ostream* out) { *out << gone.name; }

class GoneLoadTest : public ::testing::TestWithParam<GoneLoadCase> {};

TEST_P(GoneLoadTest, ALoadGoneReadsNothingAndItsSignalsAreReleasedSayingSo) {
  const GoneLoadCase& param = GetParam();
  SignalScene resident(drivenHinge("1.0") + kRobot);
  auto& simulation = *resident.simulation;
  zelk::ref_ptr<zelkSDK::Assembly> robots = new zelkSDK::Assembly(zelk::Name("Robots"));
  std::map<std::string, zelk::ref_ptr<zelkSDK::Assembly>> place = {{"Robots", robots}};
  for (const char* bay : {"Bay1", "Bay2"}) robots->add((place[bay] = new zelkSDK::Assembly(zelk::Name(bay))).get());
  place["Bay1"]->add(resident.assembly.get());
  simulation.add(robots.get());

  auto robot = std::make_unique<SignalScene>(drivenHinge("0.0") + kRobot);
  zelkSDK::Assembly* listened = place.at(param.listened).get();
  auto inputs = InputSignalQueue::create();
  auto outputs = OutputSignalQueue::create();
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(listened, inputs);
  simulation.add(input.get(), InputSignalListener_RECOMMENDED_PRIO);
  if (param.outputListener)
    simulation.add(new OutputSignalListener(listened, robot->root, outputs), OutputSignalListener_RECOMMENDED_PRIO);
  const auto target = robot->in("m.target_angular_velocity_input");
  if (*param.stood) {
    place.at(param.stood)->add(robot->assembly.get());
    inputs->send(PS::RealInputSignal::create(0.5, target));
    simulation.stepForward();
    place.at(param.stood)->remove(robot->assembly.get());
  }
  zelk::observer_ptr<zelkSDK::Assembly> assembly(robot->assembly.get());
  robot.reset();
  ASSERT_FALSE(assembly);

  WarningLog log;
  for (int step = 0; step < 3; ++step) {
    inputs->send(PS::RealInputSignal::create(2.0, target));
    simulation.stepForward();
    EXPECT_THAT(outputs->getSignals(), IsEmpty());
  }
  EXPECT_THAT(log.lines(), ElementsAre("warning Input signal for Scene.m.target_angular_velocity_input was released: "
                                       "its load is not in the input listener's assembly \"" + std::string(param.listened) +
                                       "\" now: it is gone, as the engine has deleted it, and its signals apply to "
                                       "nothing"));
  EXPECT_TRUE(inputs->empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cells, GoneLoadTest,
    ::testing::Values(GoneLoadCase{"NeverJoined", "Robots", "", true},
                      GoneLoadCase{"JoinedAndLeft", "Robots", "Bay2", true},
                      GoneLoadCase{"InTheOtherBay", "Bay2", "Bay1", true},
                      GoneLoadCase{"NeverJoinedTargetAloneLeft", "Robots", "", false},
                      GoneLoadCase{"JoinedAndLeftTargetAloneLeft", "Robots", "Bay2", false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelktavrin::test
