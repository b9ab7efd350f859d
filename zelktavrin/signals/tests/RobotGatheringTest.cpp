// The output listener's gathering of a robot output's signal through an
// index it keeps from one refresh to the next: it gathers as a fresh
// RobotOutput::process does while the names change on either side.
#include <functional>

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

constexpr std::int64_t kAngle = 4, kTorque = 9;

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
    return kind == kAngle ? ValueOutputSignal::from_angle(value, from) : ValueOutputSignal::from_torque_1d(value, from);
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

// A joint source of a kind a robot output cannot carry (a prismatic joint's
// position) is said once for the index kept, not at every refresh; a fresh
// index (another listener) says it again.
TEST_F(RobotGatheringTest, UnsupportedJointSourceIsSaidOnce) {
  constexpr std::int64_t kPosition1D = 1;
  auto j1 = output("j1"), slide = output("slide", kPosition1D);
  std::vector<std::shared_ptr<OutputSignal>> signals{reading("j1", kAngle, 1.0)};
  auto robot = make<RobotOutput>("Robotics::Signals::RobotOutput", "arm.output");
  robot->setDynamic("joint_sources", list({j1, slide}));
  const std::string said = "error Unsupported named source slide in RobotOutput arm.output";
  tavrin::testing::LogCapture log;
  SourceIndex kept;
  for (int refresh = 0; refresh < 60; ++refresh)
    EXPECT_EQ(gatherRobotSignal(robot, signals, kept)->angles(), (std::vector<double>{1.0}));
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(said));
  SourceIndex other;
  gatherRobotSignal(robot, signals, other);
  EXPECT_THAT(log.lines(), ::testing::ElementsAre(said, said));
}

}  // namespace
}  // namespace zelktavrin::test
