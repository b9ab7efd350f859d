// The output signal listener on a mapped scene: the value each output class
// reads from its source's engine object, or the message that says why it
// cannot, the world and relative readings of mate connectors, and the frame
// of a refresh.
#include <algorithm>
#include <cmath>
#include <functional>
#include <map>

#include <gmock/gmock.h>

#include <fmt/format.h>

#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/RealValue.h>
#include <tavrin/Physics/Signals/Vec3Value.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <zelk/Joints.h>
#include <zelkDriveTrain/DriveTrain.h>

#include "SignalTestSupport.h"

namespace zelktavrin::test {
namespace {

namespace PS = tavrin::Physics::Signals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// "<value class> <value>" of a value signal.
std::string describe(const PS::ValueOutputSignal& signal) {
  auto value = signal.value();
  if (!value) return "no value";
  std::string kind = value->getTypeList().empty() ? "?" : value->getTypeList().back();
  kind = kind.substr(kind.rfind(':') + 1);
  if (auto real = std::dynamic_pointer_cast<PS::RealValue>(value)) return fmt::format("{} {}", kind, real->value());
  if (auto integer = std::dynamic_pointer_cast<PS::IntValue>(value)) return fmt::format("{} {}", kind, integer->value());
  if (auto flag = std::dynamic_pointer_cast<PS::BoolValue>(value)) return fmt::format("{} {}", kind, flag->value());
  if (auto vector = std::dynamic_pointer_cast<PS::Vec3Value>(value); vector && vector->value())
    return fmt::format("{} {} {} {}", kind, vector->value()->x(), vector->value()->y(), vector->value()->z());
  return kind;
}

class OutputSignalsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    joint("Scene.h")->getAngleObject()->setValue(0.25);
    joint("Scene.h")->getAngleObject()->setSpeed(0.5);
    joint("Scene.h")->getLock1D()->setPosition(0.3);   // the torsion spring's lock
    joint("Scene.h")->getMotor1D()->setCurrentForce(7);  // the velocity motor
    joint("Scene.h")->getMotor1D()->setSpeed(0.8);
    joint("Scene.pr")->getAngleObject()->setValue(0.1);
    joint("Scene.pr")->getAngleObject()->setSpeed(-0.2);
    joint("Scene.pr")->getLock1D()->setPosition(0.05);  // the linear spring's lock
    joint("Scene.pr")->getMotor1D()->setSpeed(-0.6);     // the linear velocity motor
    joint("Scene.pr")->getMotor1D()->setCurrentForce(4);
    scene.output().getSecondaryConstraints().at("Scene.fm")->setCurrentForce(3);
    auto* body = scene.assembly->getRigidBody(zelk::Name("Scene.a"), true);
    body->setPosition(zelk::Vec3(1, 2, 3));
    body->setVelocity(zelk::Vec3(0, 0, -1));
    unit<zelkDriveTrain::CombustionEngine>("Scene.engine")->setEnable(true);
    unit<zelkDriveTrain::CombustionEngine>("Scene.engine")->setThrottle(0.5);
    unit<zelkPowerLine::RotationalUnit>("Scene.s3")->setAngularVelocity(5);
    unit<zelkPowerLine::RotationalUnit>("Scene.s4")->setAngularVelocity(2);
    unit<zelkPowerLine::RotationalUnit>("Scene.s6")->setAngularVelocity(2);
    connector<zelkDriveTrain::GearBox>("Scene.gearbox")->setGear(3);
    connector<zelkDriveTrain::DryClutch>("Scene.clutch")->setFraction(0.4);
    connector<zelkDriveTrain::DryClutch>("Scene.auto")->setEngage(true);
    auto* converter = connector<zelkDriveTrain::TorqueConverter>("Scene.converter");
    converter->setPumpTorque(12.5);
    converter->setTurbineTorque(30);
    converter->enableLockUp(true);
    vacuumOf(*scene.assembly, "Scene.gripper")->setEnablePump(true);
    // The frame of a.q is gone: the reading relative to it goes on without.
    scene.assembly->remove(scene.assembly->getObserverFrame(zelk::Name("Scene.a.q"), true));
  }

  zelk::Constraint1DOF* joint(const std::string& name) {
    return dynamic_cast<zelk::Constraint1DOF*>(scene.assembly->getConstraint(zelk::Name(name), true));
  }
  template <typename T>
  T* connector(const std::string& name) {
    for (const auto& c : scene.mapper->getPowerLine()->getConnectors())
      if (c->getName().str() == name) return dynamic_cast<T*>(c.get());
    return nullptr;
  }
  template <typename T>
  T* unit(const std::string& name) {
    return dynamic_cast<T*>(scene.mapper->getPowerLine()->getUnit(zelk::Name(name)));
  }

  // Every value signal of one refresh by its output's name ("twice" when an
  // output gave two), and the log lines of that refresh.
  std::map<std::string, std::string> refresh(std::vector<std::string>& log) {
    WarningLog capture;
    scene.output().syncOutputSignals();
    log = capture.lines();
    std::map<std::string, std::string> values;
    for (const auto& signal : scene.outputQueue->getSignals()) {
      auto value = std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal);
      if (!value) continue;
      auto [at, added] = values.emplace(value->source()->getName(), describe(*value));
      if (!added) at->second = "twice";
    }
    return values;
  }

  SignalScene scene{kSignalScene};
};

TEST_F(OutputSignalsTest, EachOutputClassAndSource) {
  std::vector<std::string> log;
  const auto values = refresh(log);
  const std::vector<std::pair<std::string, std::string>> rows = {
      // Boolean outputs.
      {"Scene.converter.locked_up_output", "BoolValue true"},
      {"Scene.auto.engaged_output", "BoolValue true"},
      {"Scene.gripper.activated_output", "BoolValue true"},
      {"Scene.h.interaction_enabled_output", "BoolValue true"},   // a joint, found on the assembly
      {"Scene.vm.interaction_enabled_output", "BoolValue true"},  // a controller of the map
      {"Scene.off.interaction_enabled_output", "BoolValue false"},
      {"Scene.odd_bool", "none"},
      {"Scene.loose_bool", "none"},
      // The gear index minus the two reverse gears.
      {"Scene.gearbox.gear_selection_output", "IntValue 1"},
      {"Scene.loose_int", "none"},
      {"Scene.fm.force_output", "Force1DValue 3"},
      {"Scene.lm.force_output", "Force1DValue 4"},
      {"Scene.h.angle_output", "AngleValue 0.25"},
      {"Scene.ts.target_angle_output", "AngleValue 0.3"},
      {"Scene.s1.angle_output", "AngleValue 0"},
      {"Scene.vm.torque_output", "Torque1DValue 7"},
      {"Scene.off.torque_output", "Torque1DValue 0"},  // switched off: it exerts none, quietly
      {"Scene.engine.torque_output", "Torque1DValue 125"},
      {"Scene.dtm.torque_output", "Torque1DValue 0"},  // no torque input yet
      {"Scene.gear.torque_output", "Torque1DValue 0"},
      {"Scene.pr.position_output", "DistanceValue 0.1"},
      {"Scene.ls.target_position_output", "DistanceValue 0.05"},
      {"Scene.h.angular_velocity_output", "AngularVelocity1DValue 0.5"},
      {"Scene.s4.angular_velocity_output", "AngularVelocity1DValue 2"},
      {"Scene.vm.target_angular_velocity_output", "AngularVelocity1DValue 0.8"},
      {"Scene.off.target_angular_velocity_output", "AngularVelocity1DValue 0"},  // as the model has it
      {"Scene.lm.target_linear_velocity_output", "Velocity1DValue -0.6"},
      {"Scene.pr.velocity_output", "Velocity1DValue -0.2"},
      {"Scene.clutch.engagement_fraction_output", "FractionValue 0.4"},
      {"Scene.gear.ratio_output", "FractionValue 1"},
      {"Scene.clutch.slip_velocity_output", "AngularVelocity1DValue 3"},
      {"Scene.converter.slip_velocity_output", "AngularVelocity1DValue 0"},  // its input shaft stands still
      {"Scene.pump", "Torque1DValue -12.5"},
      {"Scene.turbine", "Torque1DValue 30"},
      // Bodies and mate connectors.
      {"Scene.a.position_output", "Position3DValue 1 2 3"},
      {"Scene.a.linear_velocity_world_output", "Velocity3DValue 0 0 -1"},
      {"Scene.loose_position", "none"},
      {"Scene.at_world", "Position3DValue 1 2 3"},
      {"Scene.at_b", "Position3DValue 1 2 3"},  // b rests at the origin
      {"Scene.turn_q", "RPYvalue 0 0 0"},
      {"Scene.speed_b", "Velocity3DValue 0 0 -1"},
      {"Scene.spin", "AngularVelocity3DValue 0 0 0"},
      {"Scene.push", "Acceleration3DValue 0 0 0"},
      {"Scene.twist", "AngularAcceleration3DValue 0 0 0"},
      {"Scene.quiet", "none"},
  };
  for (const auto& [output, expected] : rows) {
    auto found = values.find(output);
    EXPECT_EQ(found == values.end() ? "none" : found->second, expected) << output;
  }

  const std::string unsupported = " does not support the type of the source. ";
  EXPECT_THAT(log, ::testing::UnorderedElementsAreArray(std::vector<std::string>{
      "error Physics::Signals::BoolOutput: Scene.odd_bool" + unsupported +
          "VacuumGripper This error should have been found by TavrinToZelkMapper.",
      "error Physics::Signals::BoolOutput: Scene.loose_bool" + unsupported +
          " This error should have been found by TavrinToZelkMapper.",
      "error Physics::Signals::IntOutput: Scene.loose_int" + unsupported +
          " This error should have been found by TavrinToZelkMapper.",
      "error Corrupt simulation unable to process output for Scene.loose_position",
      "error Physics::Signals::LinearVelocity3DOutput: Scene.loose_speed does not support the type of the source. "
      "This error should have been found by TavrinToZelkMapper.",
      "error Could not find observer frame with name Scene.a.q",
      "error Corrupt simulation unable to process output for Scene.lost.activated_output",
  }));
}

TEST_F(OutputSignalsTest, ReadingsFollowTheEngine) {
  std::vector<std::string> log;
  // A gear index below the reverse gears' count; a converter whose input turns.
  connector<zelkDriveTrain::GearBox>("Scene.gearbox")->setGear(0);
  unit<zelkPowerLine::RotationalUnit>("Scene.s5")->setAngularVelocity(4);
  // The torque that the input listener applied to the drive-train motor, clamped.
  scene.apply({PS::RealInputSignal::create(-40, scene.in("Scene.dtm.torque_input"))});
  auto values = refresh(log);
  EXPECT_EQ(values["Scene.gearbox.gear_selection_output"], "IntValue -2");
  EXPECT_EQ(values["Scene.converter.slip_velocity_output"], "AngularVelocity1DValue 0.5");
  EXPECT_EQ(values["Scene.dtm.torque_output"], "Torque1DValue -10");

  // Without its converter on the power line a pump output is corrupt.
  auto* converter = connector<zelkDriveTrain::TorqueConverter>("Scene.converter");
  converter->setName(zelk::Name("renamed"));
  values = refresh(log);
  EXPECT_EQ(values.count("Scene.pump"), 0u);
  EXPECT_THAT(log, ::testing::Contains("error Corrupt simulation unable to process output for Scene.pump"));
  converter->setName(zelk::Name("Scene.converter"));
  EXPECT_EQ(refresh(log)["Scene.pump"], "Torque1DValue -12.5");

  // A shaft and a clutch that take the names of those on the line, the
  // shaft added since the last refresh and the clutch joined to it, are read.
  auto& line = *scene.mapper->getPowerLine();
  connector<zelkDriveTrain::DryClutch>("Scene.clutch")->setName(zelk::Name("old clutch"));
  unit<zelkPowerLine::RotationalUnit>("Scene.s3")->setName(zelk::Name("old s3"));
  zelk::ref_ptr<zelkDriveTrain::Shaft> shaft = new zelkDriveTrain::Shaft();
  shaft->setName(zelk::Name("Scene.s3"));
  shaft->setAngularVelocity(9);
  line.add(shaft.get());
  zelk::ref_ptr<zelkDriveTrain::DryClutch> clutch = new zelkDriveTrain::DryClutch();
  clutch->setName(zelk::Name("Scene.clutch"));
  clutch->setFraction(0.75);
  clutch->connect(zelkPowerLine::INPUT, zelkPowerLine::OUTPUT, shaft.get());
  values = refresh(log);
  EXPECT_EQ(values["Scene.s3.angular_velocity_output"], "AngularVelocity1DValue 9");
  EXPECT_EQ(values["Scene.clutch.engagement_fraction_output"], "FractionValue 0.75");
}

// An output whose source is changed between refreshes reads its new source,
// by that source's class, and again the old one when it comes back.
TEST_F(OutputSignalsTest, ChangedSourceIsReadByItsClass) {
  std::vector<std::string> log;
  auto output = scene.root->getObject("h.angle_output");
  ASSERT_TRUE(output);
  EXPECT_EQ(refresh(log)["Scene.h.angle_output"], "AngleValue 0.25");
  output->setDynamic("source", tavrin::Core::Any(scene.root->getObject("ts")));
  EXPECT_EQ(refresh(log)["Scene.h.angle_output"], "AngleValue 0.3");  // the spring's lock
  output->setDynamic("source", tavrin::Core::Any(scene.root->getObject("h")));
  EXPECT_EQ(refresh(log)["Scene.h.angle_output"], "AngleValue 0.25");
}

// Value signals in discovery order, then the robot output signals; a second
// refresh without a step gives the same signals, not twice as many.
TEST(OutputListenerTest, RefreshReplacesTheQueue) {
  SignalScene scene(kBodyAndHinge +
                    "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [h.angle_output]\n"
                    "        enabled: false\n");
  auto& listener = scene.output();
  auto names = [&] {
    std::vector<std::string> out;
    for (const auto& signal : scene.outputQueue->getSignals()) out.push_back(signal->source()->getName());
    return out;
  };
  listener.syncOutputSignals();
  const auto first = names();
  listener.syncOutputSignals();
  EXPECT_EQ(names(), first);
  ASSERT_FALSE(first.empty());
  EXPECT_EQ(first.back(), "Scene.robot");  // a disabled robot output still reports
  EXPECT_EQ(std::count(first.begin(), first.end(), "Scene.h.angle_output"), 1);
}

// Reading only the robots' sources: the outputs a robot output reports, by
// the names of its joint and object sources and its sensors' outputs, then
// the same robot output signals as a full refresh gives. A model without
// robot outputs is read whole, and switching it off reads everything again.
TEST(OutputListenerTest, RobotSourcesOnlyReadWhatRobotsReport) {
  const std::string bodies =
      "Scene is Physics3D.System:\n"
      "    a is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
      "        c is Physics3D.Charges.MateConnector\n"
      "    b is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n"
      "        c is Physics3D.Charges.MateConnector\n"
      "    h is Physics3D.Interactions.Hinge:\n        charges: [a.c, Physics3D.Charges.World]\n"
      "        enable_snap: false\n"
      "    g is Physics3D.Interactions.Hinge:\n        charges: [b.c, a.c]\n        enable_snap: false\n";
  const std::string robot =
      "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [g.angle_output, h.angle_output]\n"
      "        object_sources: [b.position_output]\n        sensors: [wrist]\n"
      "    wrist is Robotics.Signals.Sensor:\n        outputs: [g.angular_velocity_output]\n";
  struct Refresh {
    std::vector<std::string> sources;
    std::vector<double> angles;
    std::size_t objectValues = 0;
  };
  auto refresh = [](SignalScene& scene) {
    scene.output().syncOutputSignals();
    Refresh out;
    for (const auto& signal : scene.outputQueue->getSignals()) {
      out.sources.push_back(signal->source()->getName());
      if (auto robotSignal = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotOutputSignal>(signal)) {
        out.angles = robotSignal->angles();
        out.objectValues = robotSignal->object_values().size();
      }
    }
    return out;
  };

  SignalScene withRobot(bodies + robot);
  for (auto [name, angle] : {std::pair{"Scene.h", 0.25}, std::pair{"Scene.g", -0.5}})
    dynamic_cast<zelk::Constraint1DOF&>(*withRobot.assembly->getConstraint(zelk::Name(name), true))
        .getAngleObject()
        ->setValue(angle);
  const Refresh full = refresh(withRobot);
  withRobot.output().setRobotSourcesOnly(true);
  const Refresh reported = refresh(withRobot);
  EXPECT_THAT(reported.sources, ElementsAre("Scene.h.angle_output", "Scene.g.angle_output",
                                            "Scene.g.angular_velocity_output", "Scene.b.position_output",
                                            "Scene.robot"));
  EXPECT_LT(reported.sources.size(), full.sources.size());
  EXPECT_THAT(reported.angles, ElementsAre(-0.5, 0.25));
  EXPECT_EQ(reported.angles, full.angles);
  EXPECT_EQ(reported.objectValues, 1u);
  EXPECT_EQ(reported.objectValues, full.objectValues);
  withRobot.output().setRobotSourcesOnly(false);
  EXPECT_EQ(refresh(withRobot).sources, full.sources);

  SignalScene withoutRobot(bodies);
  const Refresh whole = refresh(withoutRobot);
  withoutRobot.output().setRobotSourcesOnly(true);
  EXPECT_EQ(refresh(withoutRobot).sources, whole.sources);
}

// When every robot output fails, a narrow refresh reads the other outputs
// too: the queue holds what a full refresh gives, and no output is read and
// no error logged more than once in a refresh.
TEST(OutputListenerTest, FailingRobotsFallBackToOneReadOfEachOutput) {
  SignalScene scene(
      kBodyAndHinge +
      "    m is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [a.c, Physics3D.Charges.World]\n"
      "    sneaky is Physics.Signals.Torque1DOutput:\n        source: m\n        type: 4\n"
      "    robot is Robotics.Signals.RobotOutput:\n        joint_sources: [sneaky, h.angle_output]\n");
  // The robot fails on its torque that claims to be an angle; the hinge (which
  // it reports) and the body (which it does not) are missing from the engine.
  scene.assembly->getConstraint(zelk::Name("Scene.h"), true)->setName(zelk::Name("elsewhere"));
  scene.assembly->getRigidBody(zelk::Name("Scene.a"), true)->setName(zelk::Name("elsewhere too"));
  struct Refresh {
    std::vector<std::string> sources, log;
    bool operator==(const Refresh&) const = default;
  };
  auto refresh = [&scene] {
    WarningLog capture;
    scene.output().syncOutputSignals();
    Refresh out;
    for (const auto& signal : scene.outputQueue->getSignals()) out.sources.push_back(signal->source()->getName());
    out.log = capture.lines();
    std::sort(out.log.begin(), out.log.end());
    return out;
  };
  const Refresh full = refresh();
  const std::string robotError =
      "error Robot output Scene.robot could not be read: Value is not a Physics::Signals::AngleValue!";
  EXPECT_EQ(std::count(full.log.begin(), full.log.end(), robotError), 1);
  for (const std::string output : {"Scene.h.angle_output", "Scene.a.position_output"}) {
    const std::string corrupt = "error Corrupt simulation unable to process output for " + output;
    EXPECT_EQ(std::count(full.log.begin(), full.log.end(), corrupt), 1) << output;
  }
  EXPECT_THAT(full.sources, ::testing::Contains("Scene.sneaky"));
  // The outputs' failures were reported at the first refresh; the robot's
  // error stands in every one.
  scene.output().setRobotSourcesOnly(true);
  for (int step = 1; step <= 2; ++step) {
    SCOPED_TRACE(step);
    const Refresh narrow = refresh();
    EXPECT_EQ(narrow.sources, full.sources);
    EXPECT_THAT(narrow.log, ElementsAre(robotError));
  }
}

// An output that cannot be read is reported at the refresh where it first
// fails, naming it and how to switch it off, and not again while it keeps
// failing; once it reads again, a new failure is reported anew.
TEST(OutputListenerTest, UnreadableOutputsAreReportedOnce) {
  // An angular velocity output without a source, which nothing can read.
  SignalScene scene(kBodyAndHinge + "    loose is Physics.Signals.AngularVelocity1DOutput\n");
  zelk::ref_ptr<zelk::Constraint> hinge = scene.assembly->getConstraint(zelk::Name("Scene.h"), true);
  ASSERT_TRUE(hinge);
  const std::string unreadable = "Scene.loose", angle = "Scene.h.angle_output";
  auto reportsOver = [&](int refreshes) {
    tavrin::testing::LogCapture capture;
    for (int i = 0; i < refreshes; ++i) scene.output().syncOutputSignals();
    std::vector<std::string> lines;
    for (const auto& line : capture.lines())
      if (line.starts_with("error") || line.starts_with("warning") || line.starts_with("info")) lines.push_back(line);
    return lines;
  };
  auto hint = [](const std::string& output) {
    return "info Output " + output + " is not reported again while it cannot be read; to switch it off, set " +
           output + ".enabled: false";
  };
  EXPECT_THAT(reportsOver(10),
              ElementsAre("error Physics::Signals::AngularVelocity1DOutput: " + unreadable +
                              " does not support the type of the source.  This error should have been found by "
                              "KespToZelkMapper.",
                          hint(unreadable)));
  EXPECT_THAT(reportsOver(10), IsEmpty());

  // The hinge's outputs while the engine has no joint of its name.
  const std::string corrupt = "error Corrupt simulation unable to process output for " + angle;
  auto once = [&](const std::vector<std::string>& lines) {
    EXPECT_EQ(std::count(lines.begin(), lines.end(), corrupt), 1);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), hint(angle)), 1);
  };
  hinge->setName(zelk::Name("elsewhere"));
  once(reportsOver(10));
  EXPECT_THAT(reportsOver(10), IsEmpty());
  hinge->setName(zelk::Name("Scene.h"));
  EXPECT_THAT(reportsOver(1), IsEmpty());
  EXPECT_EQ(scene.read(angle).size(), 1u);
  hinge->setName(zelk::Name("elsewhere"));
  once(reportsOver(10));
}

TEST(OutputListenerTest, RefusesMissingArguments) {
  zelk::AutoInit engine;
  auto scene = std::make_shared<tavrin::Core::Object>();
  auto queue = OutputSignalQueue::create();
  EXPECT_THROW(zelk::ref_ptr<OutputSignalListener>(new OutputSignalListener(nullptr, scene, nullptr)),
               std::invalid_argument);
  EXPECT_THROW(zelk::ref_ptr<OutputSignalListener>(new OutputSignalListener(nullptr, nullptr, queue)),
               std::invalid_argument);
  EXPECT_THROW(zelk::ref_ptr<InputSignalListener>(new InputSignalListener(nullptr, nullptr)), std::invalid_argument);

  tavrin::testing::LogCapture log;
  zelk::ref_ptr<OutputSignalListener> listener = new OutputSignalListener(nullptr, scene, queue);
  listener->syncOutputSignals();
  EXPECT_TRUE(queue->empty());
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(nullptr, InputSignalQueue::create());
  EXPECT_EQ(input->getName().str(), "InputSignalListener");
  EXPECT_THAT(log.lines(), ElementsAre("error OutputSignalListener created with null assembly",
                                       "error InputSignalListener created with null assembly"));
}

// A load's assembly without the power line: one error from each
// constructor, and the drive-train signals are skipped without a word.
TEST(OutputListenerTest, AssemblyWithoutPowerLine) {
  SignalScene scene(kSignalScene);
  ASSERT_TRUE(scene.assembly->remove(scene.assembly->getAssembly(zelk::Name(kTavrinPowerLineName), false)));
  WarningLog log;
  zelk::ref_ptr<InputSignalListener> input = new InputSignalListener(scene.assembly.get(), scene.inputQueue);
  zelk::ref_ptr<OutputSignalListener> output = new OutputSignalListener(scene.assembly.get(), scene.root, scene.outputQueue);
  EXPECT_THAT(log.lines(), ElementsAre("error InputSignalListener created with invalid assembly missing TavrinPowerLine",
                                       "error OutputSignalListener created with invalid assembly missing TavrinPowerLine"));
  scene.inputQueue->send(PS::RealInputSignal::create(0.5, scene.in("Scene.engine.throttle_input")));
  scene.inputQueue->send(PS::RealInputSignal::create(0.5, scene.in("Scene.clutch.engagement_fraction_input")));
  scene.inputQueue->send(PS::RealInputSignal::create(5, scene.in("Scene.dtm.torque_input")));
  input->preCollide(0);
  EXPECT_EQ(log.lines().size(), 2u);
  output->syncOutputSignals();
  bool bodyRead = false;
  for (const auto& signal : scene.outputQueue->getSignals())
    bodyRead = bodyRead || signal->source()->getName() == "Scene.a.position_output";
  EXPECT_TRUE(bodyRead);  // what needs no power line still reads
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

/// The assembly in the tree that holds the constraint itself, or null.
zelkSDK::Assembly* holderOf(zelkSDK::Assembly& assembly, const zelk::Constraint* constraint) {
  for (const auto& own : assembly.getConstraints())
    if (own.get() == constraint) return &assembly;
  for (const auto& sub : assembly.getAssemblies())
    if (auto* found = holderOf(*sub, constraint)) return found;
  return nullptr;
}

// The listener keeps the engine objects it found by name, but an engine
// object renamed, removed or added between two refreshes is seen at the next.
TEST(OutputListenerTest, EngineObjectsChangedBetweenRefreshesAreSeen) {
  SignalScene scene(kBodyAndHinge);
  const std::string angle = "Scene.h.angle_output", position = "Scene.a.position_output";
  zelk::ref_ptr<zelk::Constraint> hinge = scene.assembly->getConstraint(zelk::Name("Scene.h"), true);
  zelk::ref_ptr<zelk::RigidBody> body = scene.assembly->getRigidBody(zelk::Name("Scene.a"), true);
  ASSERT_TRUE(hinge && body);
  zelkSDK::Assembly* holder = holderOf(*scene.assembly, hinge.get());
  ASSERT_NE(holder, nullptr);
  WarningLog log;
  ASSERT_EQ(scene.read(angle).size(), 1u);
  ASSERT_EQ(scene.read(position).size(), 1u);

  hinge->setName(zelk::Name("elsewhere"));
  body->setName(zelk::Name("elsewhere too"));
  EXPECT_THAT(scene.read(angle), IsEmpty());
  EXPECT_THAT(scene.read(position), IsEmpty());
  hinge->setName(zelk::Name("Scene.h"));
  body->setName(zelk::Name("Scene.a"));
  EXPECT_EQ(scene.read(angle).size(), 1u);
  EXPECT_EQ(scene.read(position).size(), 1u);

  ASSERT_TRUE(holder->remove(hinge.get()));
  EXPECT_THAT(scene.read(angle), IsEmpty());
  // Added back elsewhere in the tree, it is found there.
  zelk::ref_ptr<zelkSDK::Assembly> extra = new zelkSDK::Assembly(zelk::Name("extra"));
  ASSERT_TRUE(extra->add(hinge.get()));
  ASSERT_TRUE(scene.assembly->add(extra.get()));
  EXPECT_EQ(scene.read(angle).size(), 1u);
  EXPECT_THAT(log.lines(), ::testing::Contains("error Corrupt simulation unable to process output for " + angle));
  EXPECT_THAT(log.lines(), ::testing::Contains("error Corrupt simulation unable to process output for " + position));
}

// A refresh may give an output the signal it sent at the last refresh with
// the new reading, but never one that a reader still holds, nor one whose
// value a reader holds: what was read stays as it was read.
TEST(OutputListenerTest, SignalsHeldByReadersKeepTheirReadings) {
  SignalScene scene(kBodyAndHinge);
  auto* hinge = dynamic_cast<zelk::Constraint1DOF*>(scene.assembly->getConstraint(zelk::Name("Scene.h"), true));
  auto* body = scene.assembly->getRigidBody(zelk::Name("Scene.a"), true);
  ASSERT_TRUE(hinge && body);
  // Per kind of reading: the output, how to set the engine to the i-th
  // reading, and that reading as the signal gives it.
  struct Case {
    std::string output;
    std::function<void(int)> set;
    std::function<std::string(const PS::ValueOutputSignal&)> read;
    // What a reader may keep of a signal without the signal: its value, or
    // the vector inside it.
    std::function<std::shared_ptr<void>(const PS::ValueOutputSignal&)> part;
  } cases[] = {
      {"Scene.h.angle_output", [&](int i) { hinge->getAngleObject()->setValue(0.25 * i); },
       [](const PS::ValueOutputSignal& s) { return fmt::format("{}", s.as_angle()); },
       [](const PS::ValueOutputSignal& s) { return std::shared_ptr<void>(s.value()); }},
      {"Scene.a.position_output", [&](int i) { body->setPosition(zelk::Vec3(i, 2 * i, -i)); },
       [](const PS::ValueOutputSignal& s) {
         auto v = s.as_position_3d();
         return fmt::format("{} {} {}", v->x(), v->y(), v->z());
       },
       [](const PS::ValueOutputSignal& s) { return std::shared_ptr<void>(s.as_position_3d()); }},
      {"Scene.h.interaction_enabled_output", [&](int i) { hinge->setEnable(i % 2 == 1); },
       [](const PS::ValueOutputSignal& s) { return fmt::format("{}", s.as_bool()); },
       [](const PS::ValueOutputSignal& s) { return std::shared_ptr<void>(s.value()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.output);
    auto readAt = [&](int i) -> std::shared_ptr<PS::ValueOutputSignal> {
      c.set(i);
      auto found = scene.read(c.output);
      EXPECT_EQ(found.size(), 1u);
      return found.empty() ? nullptr : found[0];
    };
    auto held = readAt(1);
    ASSERT_TRUE(held);
    const std::string first = c.read(*held);
    auto next = readAt(2);
    ASSERT_TRUE(next);
    EXPECT_NE(next, held);
    EXPECT_EQ(c.read(*held), first);
    const std::string second = c.read(*next);
    EXPECT_NE(second, first);

    // Only a part held: the signal around it may go, the part stays.
    auto part = c.part(*next);
    const auto partOf = [&](const PS::ValueOutputSignal& s) { return c.part(s) == part; };
    EXPECT_TRUE(partOf(*next));
    held.reset();
    next.reset();
    auto third = readAt(3);
    ASSERT_TRUE(third);
    EXPECT_FALSE(partOf(*third));
    EXPECT_NE(c.read(*third), second);

    // Nothing held: every refresh reads the engine anew.
    third.reset();
    part.reset();
    std::string last;
    for (int i = 4; i < 7; ++i) {
      auto signal = readAt(i);
      ASSERT_TRUE(signal);
      EXPECT_NE(c.read(*signal), last);
      last = c.read(*signal);
      EXPECT_EQ(signal->source(), scene.in<PS::Output>(c.output));
    }
  }
}

}  // namespace
}  // namespace zelktavrin::test
