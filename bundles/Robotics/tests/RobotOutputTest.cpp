// A robot output's gathering of one step's readings: joint readings by kind,
// object and sensor readings as the signals' own values, the error lines, and
// the refusals of the signal's factory.
#include <functional>
#include <limits>
#include <tuple>

#include <gmock/gmock.h>

#include "LogCapture.h"
#include "RoboticsTestSupport.h"

namespace tavrin::Robotics::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::Value;
using tavrin::Physics::Signals::ValueOutputSignal;
using tavrin::Robotics::Signals::RobotOutput;
using tavrin::Robotics::Signals::RobotOutputSignal;
using tavrin::Robotics::Signals::Sensor;
using tavrin::Robotics::Signals::SensorValues;

// These numbers become an output's "type". The joint cases below show where each one leads: 4
// fills angles, 7 angular velocities and 9 torques, while 11 also lands in torques but with an
// error line.
constexpr std::int64_t kAngle = 4, kAngularVelocity = 7, kTorque = 9, kForce = 11;

using Signals = std::vector<std::shared_ptr<OutputSignal>>;

class RobotOutputTest : public RoboticsTest {
 protected:
  // The kind matters where an output serves as a joint source. Object and sensor lookups go by
  // name alone: the default-kind "grip" output below still collects a force reading.
  std::shared_ptr<Output> output(const std::string& name, std::int64_t kind = kAngle) {
    return signalEnd<Output>("Physics::Signals::Output", name, kind);
  }
  // A reading of the kind from a source of that name: a new output object,
  // since readings match their sources by name alone.
  std::shared_ptr<OutputSignal> reading(const std::string& source, std::int64_t kind, double value) {
    // The signal's own source carries the same kind as its value, so a mismatch arises when a test
    // gives the joint source of that name another kind.
    auto from = output(source, kind);
    switch (kind) {
      case kAngle: return ValueOutputSignal::from_angle(value, from);
      case kAngularVelocity: return ValueOutputSignal::from_angular_velocity_1d(value, from);
      case kTorque: return ValueOutputSignal::from_torque_1d(value, from);
      // Any kind without a case of its own becomes a force reading, so a new constant needs a case
      // here or its tests will silently run on forces.
      default: return ValueOutputSignal::from_force_1d(value, from);
    }
  }
  // The name set here is part of the expected log text "RobotOutput arm.output". The lists take
  // plain Objects and are set by name, so a test can also put in an element of a foreign type,
  // which the typed list then holds as an empty entry.
  std::shared_ptr<RobotOutput> robotOutput(const std::vector<std::shared_ptr<Object>>& joints,
                                           const std::vector<std::shared_ptr<Object>>& objects = {},
                                           const std::vector<std::shared_ptr<Object>>& sensors = {}) {
    auto robot = make<RobotOutput>("Robotics::Signals::RobotOutput");
    robot->setName("arm.output");
    auto array = [](const std::vector<std::shared_ptr<Object>>& list) {
      Any::Array out;
      for (const auto& o : list) out.emplace_back(o);
      return Any(std::move(out));
    };
    robot->setDynamic("joint_sources", array(joints));
    robot->setDynamic("object_sources", array(objects));
    robot->setDynamic("sensors", array(sensors));
    return robot;
  }
  // An empty reference makes the gathered set take the sensor's own name, as with "arm.wrist";
  // otherwise the reference names it, so "arm.tip" with reference "tip" yields "tip".
  std::shared_ptr<Sensor> sensor(const std::string& name, const std::string& reference,
                                 const std::vector<std::shared_ptr<Object>>& outputs) {
    auto made = make<Sensor>("Robotics::Signals::Sensor");
    made->setName(name);
    made->setDynamic("reference_id", Any(reference));
    Any::Array list;
    for (const auto& o : outputs) list.emplace_back(o);
    made->setDynamic("outputs", Any(std::move(list)));
    return made;
  }
};

// One gathering: joints are the robot's sources as name and kind, readings are the step's signals
// as source name, kind and value in list order. The rest is what must come out, with log holding
// the exact lines, so an empty log means that nothing may be reported.
struct JointCase {
  std::string name;
  std::vector<std::pair<std::string, std::int64_t>> joints;
  std::vector<std::tuple<std::string, std::int64_t, double>> readings;
  std::vector<double> angles, angularVelocities, torques;
  std::vector<std::string> log;
};

TEST_F(RobotOutputTest, JointReadingsByKindAndName) {
  // Results follow the joint list first and the signal list second. In the first case the readings
  // arrive as j3, j2, j1, yet the angles are 1.0, 2.0 because j1 is listed before j2. In the
  // third, "w" matches twice and gives 0.5, 0.25, while the reading from "x", which no joint
  // names, is dropped without a log line.
  const JointCase cases[] = {
      {"j1, j2, j3",
       {{"j1", kAngle}, {"j2", kAngle}, {"j3", kTorque}},
       {{"j3", kTorque, 9.0}, {"j2", kAngle, 2.0}, {"j1", kAngle, 1.0}},
       {1.0, 2.0},
       {},
       {9.0},
       {}},
      {"j1 without a signal: NaN keeps its place",
       {{"j1", kAngle}, {"j2", kAngle}},
       {{"j2", kAngle, 2.0}},
       {std::numeric_limits<double>::quiet_NaN(), 2.0},
       {},
       {},
       {}},
      {"two signals under one name, in list order",
       {{"w", kAngularVelocity}},
       {{"w", kAngularVelocity, 0.5}, {"x", kAngle, 7.0}, {"w", kAngularVelocity, 0.25}},
       {},
       {0.5, 0.25},
       {},
       {}},
      {"a Force1D joint source, among the torques",
       {{"f", kForce}, {"j1", kAngle}},
       {{"f", kForce, 3.0}, {"j1", kAngle, 1.0}},
       {1.0},
       {},
       {3.0},
       {"error Unsupported named source f in RobotOutput arm.output: its Force1D reading goes into torques[0] as it "
        "is"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<Object>> joints;
    for (const auto& [name, kind] : c.joints) joints.push_back(output(name, kind));
    Signals signals;
    for (const auto& [source, kind, value] : c.readings) signals.push_back(reading(source, kind, value));
    auto robot = robotOutput(joints);
    tavrin::testing::LogCapture log;
    auto signal = robot->process(robot, signals);
    // NaN compares unequal to itself, so plain equality would fail the case where j1 has no
    // signal. Pointwise also demands equal lengths, which is what proves that the NaN holds j1's
    // place. The other two lists expect no NaN and can use plain equality.
    EXPECT_THAT(signal->angles(), ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), c.angles));
    EXPECT_EQ(signal->angular_velocities(), c.angularVelocities);
    EXPECT_EQ(signal->torques(), c.torques);
    EXPECT_EQ(signal->source(), robot);
    EXPECT_EQ(log.lines(), c.log);
  }
}

TEST_F(RobotOutputTest, ObjectAndSensorReadingsShareTheSignalsValues) {
  auto pose = output("pose"), grip = output("grip");
  // Positions matter below: 0 and 2 come from "pose", 1 from "grip". Both pose readings must be
  // gathered, in this order.
  Signals signals{reading("pose", kAngle, 0.1), reading("grip", kForce, 4.0), reading("pose", kAngle, 0.2)};
  // This sensor is listed twice in the robot, to show that each listing gets a set of its own.
  auto named = sensor("arm.wrist", "", {grip});
  auto robot = robotOutput({}, {pose}, {named, sensor("arm.tip", "tip", {pose}), named,
                                        sensor("arm.idle", "idle", {output("nothing")})});
  // The first argument only becomes the signal's source, so null is accepted and comes back as a
  // null source while the robot's own lists are still gathered.
  auto signal = robot->process(nullptr, signals);
  // The cast holds because every entry was made by reading(), which returns only value signals. It
  // hands back the value object itself, so the matchers compare pointers: a copy with the same
  // number would fail.
  auto value = [&](std::size_t i) { return std::static_pointer_cast<ValueOutputSignal>(signals[i])->value(); };
  EXPECT_THAT(signal->object_values(), ElementsAre(value(0), value(2)));
  EXPECT_EQ(signal->source(), nullptr);
  auto sets = signal->sensor_values();
  ASSERT_EQ(sets.size(), 4u);
  EXPECT_EQ(sets[0]->name(), "arm.wrist");
  EXPECT_THAT(sets[0]->values(), ElementsAre(value(1)));
  EXPECT_EQ(sets[1]->name(), "tip");
  EXPECT_THAT(sets[1]->values(), ElementsAre(value(0), value(2)));
  EXPECT_EQ(sets[2]->name(), "arm.wrist");
  EXPECT_NE(sets[2], sets[0]);
  // A sensor whose outputs match no signal still yields a set, only an empty one, so the sets stay
  // in step with the sensor list.
  EXPECT_EQ(sets[3]->name(), "idle");
  EXPECT_THAT(sets[3]->values(), IsEmpty());
}

// A robot output signal under a source's name is no reading; empty entries
// and signals without a source are passed over without a word.
TEST_F(RobotOutputTest, SkipsWhatIsNoReading) {
  auto j1 = output("j1");
  // It carries the name of a wanted source but is not a value signal, so the name matches and the
  // type does not.
  auto other = RobotOutputSignal::create({}, {}, {}, {}, {}, output("j1"));
  auto unsourced = ValueOutputSignal::from_angle(5.0, nullptr);
  // An Input is neither an output nor a sensor, so it stands for an empty entry in all three lists
  // and in the sensor's outputs.
  auto robot = robotOutput({j1, make("Physics::Signals::Input")}, {make("Physics::Signals::Input")},
                           {make("Physics::Signals::Input"), sensor("s", "", {make("Physics::Signals::Input"), j1})});
  EXPECT_EQ(robot->joint_sources().size(), 2u);
  EXPECT_EQ(robot->joint_sources()[1], nullptr);
  tavrin::testing::LogCapture log;
  auto signal = robot->process(robot, {nullptr, other, unsourced, reading("j1", kAngle, 1.5)});
  EXPECT_EQ(signal->angles(), (std::vector<double>{1.5}));
  // The empty sensor entry produces no set at all, unlike a real sensor without readings, so one
  // set remains of the two entries.
  ASSERT_EQ(signal->sensor_values().size(), 1u);
  EXPECT_EQ(signal->sensor_values()[0]->values().size(), 1u);
  // One line comes from the joint j1 and one from the sensor's j1, since each source is matched
  // against the signals separately and each meets the mismatched signal.
  EXPECT_THAT(log.lines(), ElementsAre("error Signal from j1 is not a ValueOutputSignal",
                                       "error Signal from j1 is not a ValueOutputSignal"));
}

// A reading of the wrong kind fails the whole gathering with the reader's
// error; nothing of the partly built signal survives (checked by the
// sanitizers).
TEST_F(RobotOutputTest, WrongKindFailsWithTheReadersError) {
  // The joint source's kind decides how the reading is read, so a torque value under an angle
  // source reaches the angle reader.
  auto robot = robotOutput({output("j1", kAngle)});
  try {
    robot->process(robot, {reading("j1", kTorque, 1.0)});
    // Without this line a gathering that throws nothing would pass the test unnoticed.
    ADD_FAILURE() << "a torque read as an angle";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "Value is not a Physics::Signals::AngleValue!");
  }
  EXPECT_EQ(robot->joint_sources().size(), 1u);
}

TEST_F(RobotOutputTest, CreateRefusesEmptyEntries) {
  auto angle = std::static_pointer_cast<ValueOutputSignal>(reading("j", kAngle, 1.0));
  // Each row puts a null into a different list and names the list the message must blame. The
  // first row has a valid angle ahead of the null, so checking just the first entry would not be
  // enough.
  struct Refusal {
    std::function<void()> call;
    std::string list;
  } refusals[] = {
      {[&] { RobotOutputSignal::create({angle, nullptr}, {}, {}, {}, {}, nullptr); }, "angles"},
      {[&] { RobotOutputSignal::create({}, {nullptr}, {}, {}, {}, nullptr); }, "angular_velocities"},
      {[&] { RobotOutputSignal::create({}, {}, {nullptr}, {}, {}, nullptr); }, "torques"},
      {[&] { RobotOutputSignal::create({}, {}, {}, {nullptr}, {}, nullptr); }, "object_values"},
      {[&] { RobotOutputSignal::create({}, {}, {}, {}, {nullptr}, nullptr); }, "sensor_values"},
  };
  for (const auto& r : refusals) {
    try {
      r.call();
      ADD_FAILURE() << "accepted an empty entry in " << r.list;
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), "Robotics::Signals::RobotOutputSignal::create: an empty entry in " + r.list);
    }
  }
  // The same angle is accepted once no null stands beside it; a null source is no reason to
  // refuse.
  auto made = RobotOutputSignal::create({angle}, {}, {}, {}, {}, nullptr);
  EXPECT_EQ(made->angles(), (std::vector<double>{1.0}));
}

// Through the wrappers: a foreign element of a signal list reaches create as
// an empty entry and is refused; SensorValues::create reads a name and values.
TEST_F(RobotOutputTest, Wrappers) {
  auto create = registry.staticMethods.at("Robotics::Signals::RobotOutputSignal::create");
  auto source = make("Physics::Signals::Output");
  const Any empty{Any::Array{}};
  // The plain Output is valid as the source but foreign in the angles list, so it is the list
  // element that causes the refusal.
  EXPECT_THROW(create({Any(Any::Array{Any(source)}), empty, empty, empty, empty, Any(source)}), std::runtime_error);
  auto made = create({empty, empty, empty, empty, empty, Any(source)});
  EXPECT_EQ(std::dynamic_pointer_cast<RobotOutputSignal>(made.asObject())->source(), source);

  auto sensorValues = registry.staticMethods.at("Robotics::Signals::SensorValues::create");
  auto value = make("Physics::Signals::RealValue");
  auto set = std::dynamic_pointer_cast<SensorValues>(
      sensorValues({Any("tip"), Any(Any::Array{Any(value), Any(source)})}).asObject());
  ASSERT_TRUE(set);
  EXPECT_EQ(set->getDynamic("name"), Any("tip"));
  // Here the foreign element stays as a null in second place; unlike the signal's factory, this
  // one does not refuse it.
  EXPECT_THAT(set->values(), ElementsAre(value, nullptr));
  EXPECT_THROW(sensorValues({Any(1.0), empty}), std::runtime_error);
  EXPECT_THROW(sensorValues({Any("tip"), Any(1.0)}), std::runtime_error);

  auto robot = robotOutput({output("j1")});
  auto gathered = robot->callDynamic(
      "process", {Any(std::static_pointer_cast<Object>(robot)), Any(Any::Array{Any(reading("j1", kAngle, 2.0))})});
  EXPECT_EQ(std::dynamic_pointer_cast<RobotOutputSignal>(gathered.asObject())->angles(), (std::vector<double>{2.0}));
}

}  // namespace
}  // namespace tavrin::Robotics::test
