// The input signal listener on a mapped scene: every row of the application
// tables as the engine value it sets or the message it logs, the effort
// clamp, the drive-train torque motor, the order in which one step applies
// the queued and the robot signals, and engine objects that change between
// steps.
#include <array>
#include <cmath>
#include <functional>
#include <limits>

#include <gmock/gmock.h>

#include <tavrin/Any.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/IntInputSignal.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/Vec3InputSignal.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotInputSignal.h>
#include <zelk/Joints.h>
#include <zelkDriveTrain/DriveTrain.h>

#include "SignalTestSupport.h"

namespace zelktavrin::test {
namespace {

namespace PS = tavrin::Physics::Signals;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Doubles as a signal value to be refused and as the `expected` of rows that have no engine
// reading. NaN equals nothing, itself included, so a row that compared against it would fail; such
// rows leave `engine` empty and the comparison is skipped.
const double kNaN = std::numeric_limits<double>::quiet_NaN();

// All tests of this fixture share one scene, so whatever a signal sets stays set for the rows and
// tests after it. A new test must not assume untouched engine values, nor drive an object whose
// first state another test checks, such as Scene.dtm.
class InputSignalsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { scene = new SignalScene(kSignalScene); }
  static void TearDownTestSuite() {
    delete scene;
    scene = nullptr;
  }

  // Null both for a name the assembly lacks and for a constraint that is not a
  // one-degree-of-freedom joint, since the cast covers both.
  static zelk::Constraint1DOF* joint(const std::string& name) {
    return dynamic_cast<zelk::Constraint1DOF*>(scene->assembly->getConstraint(zelk::Name(name), true));
  }
  // Reads the input listener's own map of controllers. It uses `find` so that asking for an absent
  // name does not add an entry to the map under test.
  static zelk::ElementaryConstraint* entry(const std::string& name) {
    auto& map = scene->input().getSecondaryConstraints();
    auto found = map.find(name);
    return found == map.end() ? nullptr : found->second.get();
  }
  // Stops at the first connector of that name: when its class is not T the answer is null, and no
  // later connector of the same name is tried.
  template <typename T>
  static T* connector(const std::string& name) {
    for (const auto& c : scene->mapper->getPowerLine()->getConnectors())
      if (c->getName().str() == name) return dynamic_cast<T*>(c.get());
    return nullptr;
  }
  template <typename T>
  static T* unit(const std::string& name) {
    return dynamic_cast<T*>(scene->mapper->getPowerLine()->getUnit(zelk::Name(name)));
  }
  static std::shared_ptr<PS::Input> in(const std::string& path) { return scene->in(path); }

  // A plain pointer, so that the scene's lifetime is exactly the suite's: made before the first
  // test and deleted after the last, not at program exit.
  static inline SignalScene* scene = nullptr;
};

// One signal and its expected effect. The signal and the engine reading are functions because the
// table is built before any row runs: the signal is made when its turn comes, and the engine is
// read only after the step has applied it.
struct Row {
  std::string name;
  std::function<InputSignalPtr()> signal;
  std::function<double()> engine;  // the engine value the row sets
  double expected;                 // NaN: the row checks only the log
  // The complete log in order; an empty list demands that the row logs nothing.
  std::vector<std::string> log;
};

// These four helpers return the common signal pointer, so that one table can mix signal classes. A
// null target is handed on as it is, which the rows without a target rely on.
InputSignalPtr real(double v, std::shared_ptr<PS::Input> target) { return PS::RealInputSignal::create(v, target); }
InputSignalPtr integer(std::int64_t v, std::shared_ptr<PS::Input> target) { return PS::IntInputSignal::create(v, target); }
InputSignalPtr boolean(bool v, std::shared_ptr<PS::Input> target) { return PS::BoolInputSignal::create(v, target); }
InputSignalPtr vector(double x, double y, double z, std::shared_ptr<PS::Input> target) {
  return PS::Vec3InputSignal::create(tavrin::Math::Vec3::from_xyz(x, y, z), target);
}

// The message expected both when the engine has no object of the looked-up name and when the
// object found has the wrong class.
std::string corrupt(const std::string& input) { return "error Corrupt simulation unable to process input for " + input; }

TEST_F(InputSignalsTest, EachTargetAndSource) {
  // The rows dereference these lookups unchecked, so a scene that lacks a joint must stop the test
  // here instead of crashing within a row.
  ASSERT_TRUE(joint("Scene.h") && joint("Scene.pr") && joint("Scene.off"));
  auto* vacuum = vacuumOf(*scene->assembly, "Scene.gripper");
  ASSERT_TRUE(vacuum);
  auto* engineUnit = unit<zelkDriveTrain::CombustionEngine>("Scene.engine");
  ASSERT_TRUE(engineUnit);
  engineUnit->setEnable(true);

  // The row order matters, because refused values are checked by what an earlier row left: NaN
  // leaves the motor speed at 0.7, minus infinity leaves the force at -10, and the vector with a
  // NaN leaves y at 2. For the clamp, the two ends of the force range are added: 50 ends as 10 +
  // 10 = 20, and -50 as -10 - 10 = -20. Boolean engine states are read as 0 or 1. With two reverse
  // gears the engine index is the gear plus two, so 1 gives 3 and -2 gives 0.
  const std::vector<Row> rows = {
      // Real signals.
      {"angle on a torsion spring", [] { return real(0.3, in("Scene.ts.target_angle_input")); },
       [] { return joint("Scene.h")->getLock1D()->getPosition(); }, 0.3, {}},
      {"angular velocity on a joint motor", [] { return real(0.7, in("Scene.vm.target_angular_velocity_input")); },
       [] { return joint("Scene.h")->getMotor1D()->getSpeed(); }, 0.7, {}},
      // Kept by the switched-off motor for when it is switched on.
      {"angular velocity on a disabled motor", [] { return real(0.7, in("Scene.off.target_angular_velocity_input")); },
       [] { return joint("Scene.off")->getMotor1D()->getSpeed(); }, 0.7, {}},
      {"angular velocity on a power-line motor", [] { return real(1.5, in("Scene.motor.target_angular_velocity_input")); },
       [] {
         // This motor belongs to the drive train but is looked up among the assembly's
         // constraints, not among the units or connectors of the power line.
         return dynamic_cast<zelkDriveTrain::VelocityConstraint*>(scene->assembly->getConstraint(zelk::Name("Scene.motor"), true))
             ->getTargetVelocity();
       },
       1.5, {}},
      {"linear velocity", [] { return real(0.2, in("Scene.lm.target_linear_velocity_input")); },
       [] { return joint("Scene.pr")->getMotor1D()->getSpeed(); }, 0.2, {}},
      {"force above the maximum", [] { return real(50, in("Scene.fm.force_input")); },
       [] { return entry("Scene.fm")->getForceRange(0).lower() + entry("Scene.fm")->getForceRange(0).upper(); }, 20, {}},
      {"force below the minimum", [] { return real(-50, in("Scene.fm.force_input")); },
       [] { return entry("Scene.fm")->getForceRange(0).lower() + entry("Scene.fm")->getForceRange(0).upper(); }, -20, {}},
      {"torque within the limits", [] { return real(4, in("Scene.tm.torque_input")); },
       [] { return entry("Scene.tm")->getForceRange(0).upper(); }, 4, {}},
      {"torque with crossed limits", [] { return real(4, in("Scene.crossed.torque_input")); },
       [] { return entry("Scene.crossed")->getForceRange(0).lower(); }, 5, {}},
      {"torque without a source", [] { return real(4, in("Scene.loose_torque")); }, nullptr, kNaN,
       {"error Invalid source null in Torque1DInput"}},
      {"throttle", [] { return real(0.75, in("Scene.engine.throttle_input")); },
       [] { return unit<zelkDriveTrain::CombustionEngine>("Scene.engine")->getThrottle(); }, 0.75, {}},
      {"clutch fraction", [] { return real(0.4, in("Scene.clutch.engagement_fraction_input")); },
       [] { return connector<zelkDriveTrain::DryClutch>("Scene.clutch")->getFraction(); }, 0.4, {}},
      {"gear ratio", [] { return real(3, in("Scene.gear.ratio_input")); },
       [] { return connector<zelkDriveTrain::Gear>("Scene.gear")->getGearRatio(); }, 3, {}},
      {"fraction without a source", [] { return real(0.5, in("Scene.loose_fraction")); }, nullptr, kNaN,
       {"error Invalid source null in FractionInput"}},
      {"position on a linear spring", [] { return real(0.05, in("Scene.ls.target_position_input")); },
       [] { return joint("Scene.pr")->getLock1D()->getPosition(); }, 0.05, {}},
      {"real on an integer input", [] { return real(1, in("Scene.gearbox.gear_selection_input")); }, nullptr, kNaN,
       {"error Invalid target Scene.gearbox.gear_selection_input in RealInputSignal"}},
      {"real without a target", [] { return real(1, nullptr); }, nullptr, kNaN, {}},
      {"NaN is refused", [] { return real(kNaN, in("Scene.vm.target_angular_velocity_input")); },
       [] { return joint("Scene.h")->getMotor1D()->getSpeed(); }, 0.7,
       {"warning Input signal for Scene.vm.target_angular_velocity_input holds nan, which is not applied"}},
      {"infinity is refused", [] { return real(-INFINITY, in("Scene.fm.force_input")); },
       [] { return entry("Scene.fm")->getForceRange(0).lower(); }, -10,
       {"warning Input signal for Scene.fm.force_input holds -inf, which is not applied"}},
      // Integer signals: gear 1 is the engine's index 3 after two reverse gears.
      {"gear", [] { return integer(1, in("Scene.gearbox.gear_selection_input")); },
       [] { return connector<zelkDriveTrain::GearBox>("Scene.gearbox")->getGear(); }, 3, {}},
      {"reverse gear", [] { return integer(-2, in("Scene.gearbox.gear_selection_input")); },
       [] { return connector<zelkDriveTrain::GearBox>("Scene.gearbox")->getGear(); }, 0, {}},
      {"gear without a source", [] { return integer(1, in("Scene.loose_gear")); }, nullptr, kNaN,
       {"error Invalid source null in IntInput"}},
      {"integer on a real input", [] { return integer(1, in("Scene.ts.target_angle_input")); }, nullptr, kNaN,
       {"error Invalid target Scene.ts.target_angle_input in IntInputSignal"}},
      {"integer without a target", [] { return integer(1, nullptr); }, nullptr, kNaN,
       {"error Invalid target null in IntInputSignal"}},
      // Vector signals.
      {"linear velocity of a body", [] { return vector(1, 2, 3, in("Scene.a.linear_velocity_world_input")); },
       [] { return scene->assembly->getRigidBody(zelk::Name("Scene.a"), true)->getVelocity().z(); }, 3, {}},
      {"angular velocity of a body", [] { return vector(4, 5, 6, in("Scene.b.angular_velocity_world_input")); },
       [] { return scene->assembly->getRigidBody(zelk::Name("Scene.b"), true)->getAngularVelocity().y(); }, 5, {}},
      {"vector that is not finite", [] { return vector(1, kNaN, 3, in("Scene.a.linear_velocity_world_input")); },
       [] { return scene->assembly->getRigidBody(zelk::Name("Scene.a"), true)->getVelocity().y(); }, 2,
       {"warning Input signal for Scene.a.linear_velocity_world_input holds (1, nan, 3), which is not applied"}},
      {"vector without a source", [] { return vector(1, 2, 3, in("Scene.loose_velocity")); }, nullptr, kNaN,
       {"error Invalid source null in LinearVelocity3DInput"}},
      {"vector on a real input", [] { return vector(1, 2, 3, in("Scene.vm.target_angular_velocity_input")); }, nullptr,
       kNaN, {"error Invalid target Scene.vm.target_angular_velocity_input in Vec3InputSignal"}},
      // Boolean signals.
      {"disable a joint", [] { return boolean(false, in("Scene.h.enable_interaction_input")); },
       [] { return joint("Scene.h")->getEnable(); }, 0, {}},
      {"disable a controller", [] { return boolean(false, in("Scene.tm.enable_interaction_input")); },
       [] { return entry("Scene.tm")->getEnable(); }, 0, {}},
      {"engage a clutch", [] { return boolean(true, in("Scene.auto.engage_input")); },
       [] { return connector<zelkDriveTrain::DryClutch>("Scene.auto")->isEngaged(); }, 1, {}},
      {"lock up a converter", [] { return boolean(true, in("Scene.converter.lock_up_input")); },
       [] { return connector<zelkDriveTrain::TorqueConverter>("Scene.converter")->isLockUpEnabled(); }, 1, {}},
      {"lock up without a source", [] { return boolean(true, in("Scene.loose_lock_up")); }, nullptr, kNaN,
       {"error Invalid source null in BoolInput"}},
      {"pump on", [] { return boolean(true, in("Scene.gripper.activate_input")); },
       [vacuum] { return vacuum->getEnablePump(); }, 1, {}},
      {"gripper the engine lacks", [] { return boolean(true, in("Scene.lost.activate_input")); }, nullptr, kNaN,
       {corrupt("Scene.lost.activate_input")}},
      {"plain Boolean input", [] { return boolean(true, in("Scene.plain_switch")); }, nullptr, kNaN,
       {"error Invalid target Scene.plain_switch in BoolInputSignal"}},
      {"Boolean without a target", [] { return boolean(true, nullptr); }, nullptr, kNaN,
       {"error Invalid target null in BoolInputSignal"}},
  };
  for (const auto& row : rows) {
    // All rows fail at the same source lines, so the trace is what tells which row it was.
    SCOPED_TRACE(row.name);
    // A new log for each row, made before the step, keeps one row's messages out of the next row's
    // comparison.
    WarningLog log;
    scene->apply({row.signal()});
    // Calling an empty std::function throws, so rows that check only the log must be skipped here.
    if (row.engine) {
      EXPECT_EQ(row.engine(), row.expected);
    }
    // Compares the whole list, so a surplus message fails the row just as a missing or reordered
    // one does.
    EXPECT_EQ(log.lines(), row.log);
  }
}

// The first charge's shaft is no power-line unit: one message, then the
// second charge's unit takes the clamped torque, which the motor keeps for
// its torque output.
TEST_F(InputSignalsTest, DriveTrainTorqueMotor) {
  auto motor = scene->in<tavrin::Core::Object>("Scene.dtm");
  // Undefined until a torque has been applied. This holds only while no other test of the fixture
  // sends a torque to Scene.dtm, as they all share the scene.
  EXPECT_TRUE(motor->getDynamic("___the__last__motor__torque___").isUndefined());
  WarningLog log;
  // 50 lies above the motor's limit and arrives as 10, both in the unit's load and in the value
  // that the motor keeps.
  scene->apply({real(50, in("Scene.dtm.torque_input"))});
  // Exactly one message: the charge without a unit is reported, and it does not keep the step from
  // going on to the other charge.
  EXPECT_THAT(log.lines(), ElementsAre(corrupt("Scene.dtm.torque_input")));
  EXPECT_EQ(unit<zelkPowerLine::RotationalUnit>("Scene.s1")->getRotationalDimension()->getLoad(), 10);
  EXPECT_EQ(motor->getDynamic("___the__last__motor__torque___").asReal(), 10);
}

// Directly queued signals first, in sending order, then the joint values of
// each robot signal in queue order, as if its expansion were appended to the
// queue: the warnings of a command that does not fit come before anything is
// applied, and a half of it that does not fit is dropped alone.
TEST(InputListenerTest, RobotSignalsExpandAfterQueuedOnes) {
  using tavrin::Robotics::Signals::RobotInputSignal;
  // The appended text is indented to continue the Scene model. The robot's targets mix kinds on
  // purpose: values go to the real inputs in target order and skip the Boolean one, and control
  // events go to the Boolean ones. So {11, 12, 13} with {false} sets vm to 11, off to 12 and lm to
  // 13, and disables h.
  SignalScene scene(kSignalScene +
                    "    robot is Robotics.Signals.RobotInput:\n"
                    "        targets: [vm.target_angular_velocity_input, h.enable_interaction_input, "
                    "off.target_angular_velocity_input, lm.target_linear_velocity_input]\n"
                    "    spare is Robotics.Signals.RobotInput\n");
  auto robot = scene.in<tavrin::Robotics::Signals::RobotInput>("Scene.robot");
  auto spare = scene.in<tavrin::Robotics::Signals::RobotInput>("Scene.spare");
  // An object of another class among the targets is an empty entry.
  using tavrin::Core::Any;
  // Sets the list on the object directly, which lets an entry be of a class that is no input. That
  // entry counts as empty, and the whole command is then dropped, its fitting first value too.
  spare->setDynamic("targets",
                    Any(Any::Array{Any(scene.in<tavrin::Core::Object>("Scene.vm.target_angular_velocity_input")),
                                   Any(scene.in<tavrin::Core::Object>("Scene.loose_bool"))}));
  // Looks in this test's own scene; the fixture's helper of the same name reads the suite's shared
  // one.
  auto joint = [&](const char* name) {
    return dynamic_cast<zelk::Constraint1DOF*>(scene.assembly->getConstraint(zelk::Name(name), true));
  };
  auto command = [&](std::vector<double> values, std::vector<bool> events) -> InputSignalPtr {
    return RobotInputSignal::create(std::move(values), std::move(events), robot);
  };
  // Logged when the queued signal for Scene.loose_torque is applied. Each row expects it last,
  // which proves that the warnings about robot commands come before any signal is applied.
  const std::string torque = "error Invalid source null in Torque1DInput";

  // The expected state after one step. Where a half of the command is dropped, the queued signals
  // show through instead: 9 for vm, -1 for lm and true for h.
  struct Row {
    std::string name;
    std::function<std::vector<InputSignalPtr>()> commands;
    double vm, lm;  // the speeds of the two motors
    bool h;         // whether the hinge is enabled
    std::vector<std::string> log;
  };
  // With two commands the later wins, so vm goes from 1 to 11 and lm from 3 to 13. With {4, 5} for
  // three value targets the values are dropped, leaving 9 and -1, while the event still disables
  // h. With {6, 7, 8} and two events for one target the values arrive and h stays enabled.
  const std::vector<Row> rows = {
      {"two commands that fit",
       [&] { return std::vector{command({1, 2, 3}, {false}), command({11, 12, 13}, {false})}; }, 11, 13, false,
       {torque}},
      {"a value short", [&] { return std::vector{command({4, 5}, {false})}; }, 9, -1, false,
       {"warning RobotInputSignal contained 2 values, but targets had 3 value targets - will not propagate value "
        "signals!",
        torque}},
      {"a control event too many", [&] { return std::vector{command({6, 7, 8}, {false, true})}; }, 6, 8, true,
       {"warning RobotInputSignal contained 2 control events, but targets had 1 control events targets - will not "
        "propagate control event signals!",
        torque}},
      {"an empty value",
       [&] {
         // `create` takes plain numbers and so cannot express a missing value. A fitting command
         // is made first, its list of value signals is copied, the middle one is cleared, and
         // `from_values` builds a new command from that list. The single event still fits and
         // disables h.
         auto values = std::static_pointer_cast<RobotInputSignal>(command({1, 2, 3}, {}))->values();
         values[1] = nullptr;
         return std::vector<InputSignalPtr>{RobotInputSignal::from_values(values, {false}, robot)};
       },
       9, -1, false,
       {"warning RobotInputSignal contained an empty value among its 3 values - will not propagate value signals!",
        torque}},
      {"an empty target", [&] { return std::vector<InputSignalPtr>{RobotInputSignal::create({1, 2}, {}, spare)}; }, 9,
       -1, true,
       {"warning RobotInput Scene.spare has an empty entry in its targets - will not propagate signals!", torque}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The robot commands stand at the front of the list, so applying strictly in list order would
    // end with the queued values, 9 instead of 11 in the first row. The expected speeds therefore
    // hold only if the expansion comes after the queued signals.
    std::vector<InputSignalPtr> signals = row.commands();
    // Each row's robot signals go first; the queued ones set the motors and
    // the hinge back, and one of them logs.
    for (auto direct : {real(9, scene.in("Scene.vm.target_angular_velocity_input")),
                        real(-1, scene.in("Scene.lm.target_linear_velocity_input")),
                        boolean(true, scene.in("Scene.h.enable_interaction_input")),
                        real(1, scene.in("Scene.loose_torque"))})
      signals.push_back(direct);
    WarningLog log;
    // Everything goes in as one step; split over several calls, the order within a step would not
    // be tested.
    scene.apply(signals);
    EXPECT_EQ(joint("Scene.h")->getMotor1D()->getSpeed(), row.vm);
    EXPECT_EQ(joint("Scene.pr")->getMotor1D()->getSpeed(), row.lm);
    EXPECT_EQ(joint("Scene.h")->getEnable(), row.h);
    EXPECT_EQ(log.lines(), row.log);
  }
}

}  // namespace
}  // namespace zelktavrin::test

namespace zelktavrin::test {
namespace {

// The engine object of that name in the scene: a joint, a controller of a
// joint, a power-line unit or connector, or a sub-assembly; null for none.
zelk::Object* engineObject(SignalScene& scene, const std::string& name) {
  const zelk::Name key(name);
  // The places are tried in a fixed order and the first match wins: joints, then controllers,
  // power-line units, connectors and at last sub-assemblies. An object that two places could give
  // is thus returned as the constraint.
  if (auto* joint = scene.assembly->getConstraint(key, true)) return joint;
  // Controllers hang on their joints as secondary constraints, so finding one by name means
  // visiting the joints of each assembly. The list holds the assemblies still to visit, nested
  // ones included.
  std::vector<zelkSDK::Assembly*> pending{scene.assembly.get()};
  while (!pending.empty()) {
    zelkSDK::Assembly* assembly = pending.back();
    // Taken off before the sub-assemblies are pushed; popping afterwards would remove one of them
    // unvisited.
    pending.pop_back();
    for (const auto& joint : assembly->getConstraints())
      for (std::size_t i = 0; i < joint->getNumSecondaryConstraints(); ++i)
        if (joint->getSecondaryConstraint(i)->getName() == key) return joint->getSecondaryConstraint(i);
    for (const auto& sub : assembly->getAssemblies()) pending.push_back(sub.get());
  }
  auto line = scene.mapper->getPowerLine();
  if (auto* unit = line->getUnit(key)) return unit;
  for (const auto& connector : line->getConnectors())
    if (connector->getName() == key) return connector.get();
  return scene.assembly->getAssembly(key, true);
}

// A wrong engine class under a right name, which no model produces: the
// engine object of the name is renamed away and one of another class takes
// its name before the listeners are made.
TEST(WrongEngineClassTest, CorruptSimulation) {
  // The object named `engine` loses its name to the object named `impostor`, and the signal then
  // goes to the input at `target`.
  struct Case {
    std::string name, engine, impostor, target;
    // Takes the target as an argument because each case makes a scene of its own, so the input
    // does not exist yet when the table is written.
    std::function<InputSignalPtr(std::shared_ptr<PS::Input>)> signal;
  };
  auto speed = [](std::shared_ptr<PS::Input> target) { return real(0.5, std::move(target)); };
  auto gear = [](std::shared_ptr<PS::Input> target) { return integer(1, std::move(target)); };
  // Each impostor is an ordinary object of the same scene. The lookup by name therefore succeeds,
  // and it is the test of the class that has to fail: in the first case the lock of Scene.ts
  // answers to the name Scene.vm.
  const std::vector<Case> cases = {
      {"speed on a lock", "Scene.vm", "Scene.ts", "Scene.vm.target_angular_velocity_input", speed},
      {"force on a lock", "Scene.fm", "Scene.ls", "Scene.fm.force_input", speed},
      {"torque on a lock", "Scene.tm", "Scene.ts", "Scene.tm.torque_input", speed},
      {"spring position on a motor", "Scene.ls", "Scene.lm", "Scene.ls.target_position_input", speed},
      {"spring angle on a motor", "Scene.ts", "Scene.vm", "Scene.ts.target_angle_input", speed},
      {"power-line motor on a hinge", "Scene.motor", "Scene.h", "Scene.motor.target_angular_velocity_input", speed},
      {"throttle on a shaft", "Scene.engine", "Scene.s1", "Scene.engine.throttle_input", speed},
      {"clutch fraction on a gear", "Scene.clutch", "Scene.gear", "Scene.clutch.engagement_fraction_input", speed},
      {"gear ratio on a clutch", "Scene.gear", "Scene.clutch", "Scene.gear.ratio_input", speed},
      {"gear on a gear", "Scene.gearbox", "Scene.gear", "Scene.gearbox.gear_selection_input", gear},
      {"engage on a converter", "Scene.auto", "Scene.converter", "Scene.auto.engage_input",
       [](std::shared_ptr<PS::Input> target) { return boolean(true, std::move(target)); }},
      {"lock-up on a clutch", "Scene.converter", "Scene.clutch", "Scene.converter.lock_up_input",
       [](std::shared_ptr<PS::Input> target) { return boolean(true, std::move(target)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The renames spoil the scene for any other case, so it is made anew each time.
    SignalScene scene(kSignalScene);
    // Both objects are looked up before either rename, while the names still lead to the right
    // ones.
    zelk::Object* engine = engineObject(scene, c.engine);
    zelk::Object* impostor = engineObject(scene, c.impostor);
    ASSERT_TRUE(engine && impostor);
    // The old holder gives up the name first, so that no two objects bear it at once and the
    // lookup can only meet the impostor.
    engine->setName(zelk::Name("renamed"));
    impostor->setName(zelk::Name(c.engine));
    WarningLog log;
    scene.apply({c.signal(scene.in(c.target))});
    EXPECT_EQ(log.lines(), std::vector<std::string>{corrupt(c.target)});
  }

  // The output side reads the same lookups.
  const std::vector<std::array<std::string, 3>> outputs = {
      {"Scene.h", "Scene.motor", "Scene.h.angle_output"},
      {"Scene.gearbox", "Scene.gear", "Scene.gearbox.gear_selection_output"},
      {"Scene.auto", "Scene.converter", "Scene.auto.engaged_output"},
      {"Scene.ts", "Scene.vm", "Scene.ts.target_angle_output"},
  };
  for (const auto& [name, other, output] : outputs) {
    SCOPED_TRACE(output);
    SignalScene scene(kSignalScene);
    engineObject(scene, name)->setName(zelk::Name("renamed"));
    engineObject(scene, other)->setName(zelk::Name(name));
    WarningLog log;
    // A failed lookup must give no value at all, not a default one that a reader could take for a
    // measurement.
    EXPECT_THAT(scene.read(output), IsEmpty());
    // Only asks that the message is among the lines, so further lines logged during the read do
    // not fail the case.
    EXPECT_THAT(log.lines(), ::testing::Contains("error Corrupt simulation unable to process output for " + output));
  }
}

// The assembly that holds the joint or the sub-assembly itself.
zelkSDK::Assembly* holderOf(SignalScene& scene, zelk::Object* object) {
  // A sub-assembly knows its parent. For a joint the assemblies are searched, comparing pointers
  // and not names, so the result does not depend on what the joint is called.
  if (auto* assembly = dynamic_cast<zelkSDK::Assembly*>(object)) return assembly->getParent();
  std::vector<zelkSDK::Assembly*> pending{scene.assembly.get()};
  while (!pending.empty()) {
    zelkSDK::Assembly* assembly = pending.back();
    pending.pop_back();
    for (const auto& joint : assembly->getConstraints())
      if (joint.get() == object) return assembly;
    for (const auto& sub : assembly->getAssemblies()) pending.push_back(sub.get());
  }
  // Also the result for power-line units and connectors, which no assembly lists among its joints;
  // the caller needs a holder only for removal.
  return nullptr;
}

// What the input listener finds by name in the engine is looked up anew once
// an engine object is renamed, removed or added between two steps: the step
// after the object went logs as for a missing object and changes nothing, the
// step after it came back applies again.
TEST(EngineChangesTest, SeenAtTheNextStep) {
  // `first` and `second` differ in each case, so a reading tells which of the steps took effect.
  struct Case {
    std::string engine, target;
    bool flag;  // a Boolean input
    double first, second;
    // Reads from the object itself, not by name, because it must also work while the object is
    // renamed or out of the assembly.
    std::function<double(zelk::Object&)> read;
  };
  const std::vector<Case> cases = {
      {"Scene.motor", "Scene.motor.target_angular_velocity_input", false, 1.5, 2.5,
       [](zelk::Object& o) { return dynamic_cast<zelkDriveTrain::VelocityConstraint&>(o).getTargetVelocity(); }},
      {"Scene.h", "Scene.h.enable_interaction_input", true, 0, 1,
       [](zelk::Object& o) { return double(dynamic_cast<zelk::Constraint&>(o).getEnable()); }},
      {"Scene.gripper", "Scene.gripper.activate_input", true, 1, 0,
       [](zelk::Object& o) {
         return double(dynamic_cast<zelkModel::SuctionGripper&>(o).getVacuumSystem()->getEnablePump());
       }},
      {"Scene.engine", "Scene.engine.throttle_input", false, 0.25, 0.5,
       [](zelk::Object& o) { return dynamic_cast<zelkDriveTrain::CombustionEngine&>(o).getThrottle(); }},
  };
  for (const bool renamed : {true, false}) {
    for (const auto& c : cases) {
      if (!renamed && c.engine == "Scene.engine") continue;  // a power line has no removal
      SCOPED_TRACE(c.engine + (renamed ? " renamed" : " removed"));
      SignalScene scene(kSignalScene);
      // The counted reference keeps the object alive while it is out of the assembly, where it is
      // still read and from where it is added back.
      const zelk::ref_ptr<zelk::Object> engine = engineObject(scene, c.engine);
      ASSERT_TRUE(engine);
      // Found before the change: once the joint is removed, the search would no longer meet it.
      zelkSDK::Assembly* holder = holderOf(scene, engine.get());
      // At most one of these two casts succeeds for the objects in the table, and it decides which
      // kind of removal and adding is used below.
      auto* assembly = dynamic_cast<zelkSDK::Assembly*>(engine.get());
      auto* joint = dynamic_cast<zelk::Constraint*>(engine.get());
      // Renaming needs neither holder nor kind, so the engine of the power line passes here with a
      // null holder.
      ASSERT_TRUE(renamed || (holder && (assembly || joint)));
      auto signal = [&](double v) {
        return c.flag ? boolean(v != 0, scene.in(c.target)) : real(v, scene.in(c.target));
      };
      // One log spans all three steps, so the single line expected at the end shows that the first
      // and third step logged nothing.
      WarningLog log;
      scene.apply({signal(c.first)});
      EXPECT_EQ(c.read(*engine), c.first);
      if (renamed) engine->setName(zelk::Name("renamed"));
      else if (assembly) holder->remove(assembly);
      else holder->remove(joint);
      // The object is gone from the lookup now. For Scene.motor the 2.5 sent here must leave the
      // 1.5 of the first step in place.
      scene.apply({signal(c.second)});
      EXPECT_EQ(c.read(*engine), c.first);
      if (renamed) engine->setName(zelk::Name(c.engine));
      else if (assembly) holder->add(assembly);
      else holder->add(joint);
      // The same value as in the step before, this time arriving: the failed lookup must not have
      // been remembered.
      scene.apply({signal(c.second)});
      EXPECT_EQ(c.read(*engine), c.second);
      EXPECT_EQ(log.lines(), std::vector<std::string>{corrupt(c.target)});
    }
  }

  // A unit joins a power line without any change the engine counts, and is
  // found at the next step all the same.
  SignalScene scene(kSignalScene);
  auto line = scene.mapper->getPowerLine();
  // Frees the name, so that the coming step finds no unit under it.
  line->getUnit(zelk::Name("Scene.engine"))->setName(zelk::Name("renamed"));
  zelk::ref_ptr<zelkDriveTrain::CombustionEngine> added = new zelkDriveTrain::CombustionEngine();
  added->setName(zelk::Name("Scene.engine"));
  WarningLog log;
  // This step makes the listener look for the unit and fail before the new one is added; without
  // it, the later step would only test a first lookup.
  scene.apply({real(0.25, scene.in("Scene.engine.throttle_input"))});
  line->add(added.get());
  scene.apply({real(0.5, scene.in("Scene.engine.throttle_input"))});
  EXPECT_EQ(added->getThrottle(), 0.5);
  // The one message comes from the 0.25 step; the 0.5 step reached the added unit without logging.
  EXPECT_EQ(log.lines(), std::vector<std::string>{corrupt("Scene.engine.throttle_input")});
}

}  // namespace
}  // namespace zelktavrin::test
