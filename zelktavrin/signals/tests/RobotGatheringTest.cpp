// The output listener's gathering of a robot output's signal through an
// index it keeps from one refresh to the next: it gathers as a fresh
// RobotOutput::process does while the names change on either side.
#include <functional>
#include <limits>
#include <string_view>
#include <tuple>

#include <gmock/gmock.h>

#include <StandardBundles.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/OutputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/Sensor.h>
#include <tavrin/Robotics/Signals/SensorValues.h>
#include <zelktavrin/RobotGathering.h>

#include "LogCapture.h"

namespace zelktavrin::test {
namespace {

using ::testing::IsEmpty;
using tavrin::Core::Any;
using tavrin::Core::Object;
using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::ValueOutputSignal;
using tavrin::Robotics::Signals::RobotOutput;

constexpr std::int64_t kPosition1D = 1, kAngle = 4, kVelocity1D = 5, kAngularVelocity = 7, kTorque = 9, kForce = 11,
                       kBoolean = 15;
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

class RobotGatheringTest : public ::testing::Test {
 protected:
  void SetUp() override { registerStandardBundles(registry); }
  template <typename T>
  std::shared_ptr<T> make(const std::string& key, const std::string& name) {
    auto made = std::dynamic_pointer_cast<T>(registry.factories.at(key)());
    made->setName(name);
    return made;
  }
  std::shared_ptr<Output> output(const std::string& name, std::int64_t kind = kAngle) {
    auto made = make<Output>("Physics::Signals::Output", name);
    made->setDynamic("type", Any(kind));
    return made;
  }
  // A reading from a source of that name: a new output object, since
  // readings match their sources by name alone.
  std::shared_ptr<OutputSignal> reading(const std::string& source, std::int64_t kind, double value) {
    auto from = output(source, kind);
    switch (kind) {
      case kPosition1D: return ValueOutputSignal::from_distance(value, from);
      case kAngle: return ValueOutputSignal::from_angle(value, from);
      case kVelocity1D: return ValueOutputSignal::from_velocity_1d(value, from);
      case kAngularVelocity: return ValueOutputSignal::from_angular_velocity_1d(value, from);
      case kForce: return ValueOutputSignal::from_force_1d(value, from);
      case kBoolean: return ValueOutputSignal::from_bool(value != 0, from);
      default: return ValueOutputSignal::from_torque_1d(value, from);
    }
  }
  static Any list(const std::vector<std::shared_ptr<Object>>& objects) {
    Any::Array out;
    for (const auto& o : objects) out.emplace_back(o);
    return Any(std::move(out));
  }

  tavrin::Core::EvaluatorContext registry;
};

// A reading's source renamed away and back, a joint source renamed, a
// source list that grows, and sensor outputs after the joints.
TEST_F(RobotGatheringTest, KeptIndexFollowsRenamedSources) {
  auto j1 = output("j1"), j2 = output("j2", kTorque), pose = output("pose");
  std::vector<std::shared_ptr<OutputSignal>> signals{reading("j1", kAngle, 1.0), reading("j2", kTorque, 2.0),
                                                     reading("pose", kAngle, 3.0), reading("j1", kAngle, 4.0)};
  auto sensor = make<tavrin::Robotics::Signals::Sensor>("Robotics::Signals::Sensor", "s");
  sensor->setDynamic("outputs", list({pose}));
  auto robot = make<RobotOutput>("Robotics::Signals::RobotOutput", "arm.output");
  robot->setDynamic("joint_sources", list({j1, j2}));
  robot->setDynamic("sensors", list({sensor}));
  SourceIndex kept;
  struct Step {
    std::string name;
    std::function<void()> change;
  } steps[] = {
      {"as made", [] {}},
      {"a reading's source renamed away", [&] { signals[0]->source()->setName("elsewhere"); }},
      {"renamed back", [&] { signals[0]->source()->setName("j1"); }},
      {"a reading's source renamed to a sensor output's name", [&] { signals[3]->source()->setName("pose"); }},
      {"a joint source renamed", [&] { j1->setName("pose"); }},
      {"a joint source added", [&] { robot->setDynamic("joint_sources", list({j1, j2, output("j1")})); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    tavrin::testing::LogCapture log;
    auto fresh = robot->process(robot, signals);
    auto gathered = gatherRobotSignal(robot, signals, kept);
    EXPECT_EQ(gathered->angles(), fresh->angles());
    EXPECT_EQ(gathered->torques(), fresh->torques());
    ASSERT_EQ(gathered->sensor_values().size(), 1u);
    EXPECT_EQ(gathered->sensor_values()[0]->values(), fresh->sensor_values()[0]->values());
    EXPECT_THAT(log.lines(), IsEmpty());
  }
  // The steps did change what is gathered.
  auto last = gatherRobotSignal(robot, signals, kept);
  EXPECT_EQ(last->angles(), (std::vector<double>{3.0, 4.0, 1.0}));
  EXPECT_EQ(last->sensor_values()[0]->values().size(), 2u);
}

// One index serves every robot output of a refresh: each gathers as
// RobotOutput::process does over the list as it stands when its turn comes,
// the signals of the robot outputs before it included, while names change
// between refreshes on either side.
TEST_F(RobotGatheringTest, OneIndexGathersEveryRobotOutputAsProcessDoes) {
  auto j1 = output("j1"), j2 = output("j2", kTorque), pose = output("pose");
  auto first = make<RobotOutput>("Robotics::Signals::RobotOutput", "a.output");
  first->setDynamic("joint_sources", list({j1, j2}));
  auto sensor = make<tavrin::Robotics::Signals::Sensor>("Robotics::Signals::Sensor", "s");
  sensor->setDynamic("outputs", list({pose, j1}));
  auto second = make<RobotOutput>("Robotics::Signals::RobotOutput", "b.output");
  second->setDynamic("joint_sources", list({j2}));
  second->setDynamic("sensors", list({sensor}));
  // The third reads the first robot output's signal among its object
  // sources: no value signal, said as process says it.
  auto third = make<RobotOutput>("Robotics::Signals::RobotOutput", "c.output");
  third->setDynamic("joint_sources", list({output("j1")}));
  third->setDynamic("object_sources", list({first}));
  const std::vector<std::shared_ptr<RobotOutput>> robots{first, second, third};
  std::vector<std::shared_ptr<OutputSignal>> values{reading("j1", kAngle, 1.0), reading("j2", kTorque, 2.0),
                                                    reading("pose", kAngle, 3.0), reading("j1", kAngle, 4.0)};
  SourceIndex index;
  index.setRobots(robots.size());
  struct Step {
    std::string name;
    std::function<void()> change;
  } steps[] = {
      {"as made", [] {}},
      {"a reading's source renamed", [&] { values[3]->source()->setName("pose"); }},
      {"a joint source renamed", [&] { j1->setName("pose"); }},
      {"a source list grown", [&] { second->setDynamic("joint_sources", list({j2, output("j1")})); }},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.name);
    step.change();
    // The listener's refresh: the names, one build, and each robot output's
    // signal appended as it is gathered.
    std::vector<std::shared_ptr<OutputSignal>> gathered = values;
    std::vector<std::string_view> names;
    for (std::size_t r = 0; r < robots.size(); ++r) {
      names.clear();
      appendSourceNames(*robots[r], names);
      index.setNames(r, names);
    }
    tavrin::testing::LogCapture gatheredLog;
    index.build(gathered);
    for (std::size_t r = 0; r < robots.size(); ++r) {
      gathered.push_back(gatherRobotSignal(robots[r], r, index));
      index.add(gathered.size() - 1);
    }
    // The same by process, each over the list as it then stood.
    std::vector<std::shared_ptr<OutputSignal>> processed = values;
    tavrin::testing::LogCapture processedLog;
    for (const auto& robot : robots) processed.push_back(robot->process(robot, processed));
    EXPECT_EQ(gatheredLog.lines(), processedLog.lines());
    ASSERT_EQ(gathered.size(), processed.size());
    for (std::size_t i = values.size(); i < gathered.size(); ++i) {
      const auto& a = static_cast<const tavrin::Robotics::Signals::RobotOutputSignal&>(*gathered[i]);
      const auto& b = static_cast<const tavrin::Robotics::Signals::RobotOutputSignal&>(*processed[i]);
      EXPECT_EQ(a.source(), b.source());
      EXPECT_EQ(a.angles(), b.angles());
      EXPECT_EQ(a.torques(), b.torques());
      EXPECT_EQ(a.object_values().size(), b.object_values().size());
      ASSERT_EQ(a.sensor_values().size(), b.sensor_values().size());
      for (std::size_t k = 0; k < a.sensor_values().size(); ++k)
        EXPECT_EQ(a.sensor_values()[k]->values(), b.sensor_values()[k]->values());
    }
  }
  // The steps did change what is gathered, robot output by robot output.
  const auto alone = gatherRobotSignal(second, values, index);
  EXPECT_EQ(alone->angles(), (std::vector<double>{1.0}));
  EXPECT_EQ(alone->torques(), (std::vector<double>{2.0}));
}

// A joint source of a kind a robot output cannot carry (a prismatic joint's
// position) is said once for the index kept, not at every refresh; a fresh
// index (another listener) says it again.
TEST_F(RobotGatheringTest, UnsupportedJointSourceIsSaidOnce) {
  auto j1 = output("j1"), slide = output("slide", kPosition1D);
  std::vector<std::shared_ptr<OutputSignal>> signals{reading("j1", kAngle, 1.0), reading("slide", kPosition1D, 0.2)};
  auto robot = make<RobotOutput>("Robotics::Signals::RobotOutput", "arm.output");
  robot->setDynamic("joint_sources", list({j1, slide}));
  const std::string said =
      "error Unsupported named source slide in RobotOutput arm.output: its Position1D reading goes into angles[1] as "
      "it is";
  tavrin::testing::LogCapture log;
  SourceIndex kept;
  for (int refresh = 0; refresh < 60; ++refresh)
    EXPECT_EQ(gatherRobotSignal(robot, signals, kept)->angles(), (std::vector<double>{1.0, 0.2}));
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(said));
  SourceIndex other;
  gatherRobotSignal(robot, signals, other);
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(said, said));
}

// Every joint source keeps its place, so that the k-th value is always the
// k-th source's: a prismatic joint's position, speed or force keeps it in the
// list of its rotational counterpart with its reading as it is, a source of a
// kind that has none, or one without a reading, with NaN. The error line of a
// source of another kind says where its place is. The listener's gathering and
// RobotOutput::process agree.
TEST_F(RobotGatheringTest, EveryJointSourceKeepsItsPlace) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::string, std::int64_t>> joints;
    std::vector<std::tuple<std::string, std::int64_t, double>> readings;
    std::vector<double> angles, angularVelocities, torques;
    std::vector<std::string> log;
  };
  const std::string unsupported = "error Unsupported named source ";
  const Case cases[] = {
      {"a prismatic joint's position between two hinge angles",
       {{"h1", kAngle}, {"slide", kPosition1D}, {"h2", kAngle}},
       {{"h1", kAngle, 0.0}, {"slide", kPosition1D, 0.3}, {"h2", kAngle, 0.5}},
       {0.0, 0.3, 0.5},
       {},
       {},
       {unsupported + "slide in RobotOutput arm.output: its Position1D reading goes into angles[1] as it is"}},
      {"speeds and forces beside angles",
       {{"h1", kAngle}, {"w1", kAngularVelocity}, {"v", kVelocity1D}, {"f", kForce}, {"t", kTorque}},
       {{"t", kTorque, 4.0}, {"f", kForce, 3.0}, {"v", kVelocity1D, 2.0}, {"w1", kAngularVelocity, 1.0},
        {"h1", kAngle, 0.1}},
       {0.1},
       {1.0, 2.0},
       {3.0, 4.0},
       {unsupported + "v in RobotOutput arm.output: its Velocity1D reading goes into angular_velocities[1] as it is",
        unsupported + "f in RobotOutput arm.output: its Force1D reading goes into torques[0] as it is"}},
      {"a Boolean source between two angles",
       {{"h1", kAngle}, {"grip", kBoolean}, {"h2", kAngle}},
       {{"h1", kAngle, 0.0}, {"grip", kBoolean, 1.0}, {"h2", kAngle, 0.5}},
       {0.0, kNaN, 0.5},
       {},
       {},
       {unsupported + "grip in RobotOutput arm.output: a Boolean reading is no joint reading; angles[1] holds NaN in "
                      "its place"}},
      {"sources without a reading",
       {{"h1", kAngle}, {"slide", kPosition1D}, {"h2", kAngle}},
       {{"h2", kAngle, 0.5}},
       {kNaN, kNaN, 0.5},
       {},
       {},
       {unsupported + "slide in RobotOutput arm.output: its Position1D reading goes into angles[1] as it is"}},
  };
  const auto same = [](const std::vector<double>& expected) {
    return ::testing::Pointwise(::testing::NanSensitiveDoubleEq(), expected);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::shared_ptr<Object>> joints;
    for (const auto& [name, kind] : c.joints) joints.push_back(output(name, kind));
    std::vector<std::shared_ptr<OutputSignal>> signals;
    for (const auto& [source, kind, value] : c.readings) signals.push_back(reading(source, kind, value));
    auto robot = make<RobotOutput>("Robotics::Signals::RobotOutput", "arm.output");
    robot->setDynamic("joint_sources", list(joints));
    for (bool listener : {true, false}) {
      tavrin::testing::LogCapture log;
      SourceIndex index;
      auto signal = listener ? gatherRobotSignal(robot, signals, index) : robot->process(robot, signals);
      EXPECT_THAT(signal->angles(), same(c.angles)) << (listener ? "listener" : "process");
      EXPECT_THAT(signal->angular_velocities(), same(c.angularVelocities));
      EXPECT_THAT(signal->torques(), same(c.torques));
      EXPECT_EQ(log.lines(), c.log);
    }
  }
}

}  // namespace
}  // namespace zelktavrin::test
