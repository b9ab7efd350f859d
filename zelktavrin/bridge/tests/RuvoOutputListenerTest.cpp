// The remote output listener against a real server: the sensor message built
// from the output queue, the pending reset, the plain-signal fallback, and
// replies that must go out even when building them fails.
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>

#include <ruvo/Server.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/BoolValue.h>
#include <tavrin/Physics/Signals/Force1DValue.h>
#include <tavrin/Physics/Signals/Force3DValue.h>
#include <tavrin/Physics/Signals/IntValue.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/Position3DValue.h>
#include <tavrin/Physics/Signals/RPYvalue.h>
#include <tavrin/Physics/Signals/Velocity3DValue.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <tavrin/Robotics/Signals/RobotOutput.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <tavrin/Robotics/Signals/SensorValues.h>
#include <zelktavrin/RuvoDiscovery.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "LoadTesting.h"
#include "LogCapture.h"
#include "RuvoBridgeTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using tavrin::Math::Vec3;
using tavrin::testing::LogCapture;
namespace signals = tavrin::Physics::Signals;
using tavrin::Robotics::Signals::RobotOutputSignal;
using tavrin::Robotics::Signals::SensorValues;

// The scene every fixture test shares. `left` and `right` are two copies of one robot, each with
// its own output and joint, while `loose`, `angle` and `speed` sit directly in the scene with no
// robot above them. Tests look parts up without the leading `Scene.`, but names in replies and
// warnings carry it.
const char* kScene = R"(Arm is Robotics.Robots.Robot:
    output is Robotics.Signals.RobotOutput
    joint is Physics.Signals.AngleOutput
Scene is Physics3D.System:
    left is Arm
    right is Arm
    loose is Robotics.Signals.RobotOutput
    angle is Physics.Signals.AngleOutput
    speed is Physics.Signals.AngularVelocity1DOutput
)";

class OutputListenerTest : public ::testing::Test {
 protected:
  // Members are initialised before this body runs, so the controller already has the endpoint when
  // the server binds to it. The listener is created last, once the server is bound and the model
  // is loaded.
  OutputListenerTest() {
    server->bind(dir.endpoint());
    load.root = tavrin::Core::Api::loadModelFromString(kScene, "Scene", load.context);
    listener = new RuvoOutputListener(server, queue);
  }

  // The controller asks; the server reads the request, so a reply is owed.
  void owe() {
    controller.send(controlMessage());
    // The request's content is dropped; reading it is what puts the server in the state where it
    // must send. A failed assertion here returns from this helper only, so the calling test
    // carries on.
    ASSERT_TRUE(pollUntil([&] { return server->receive(false) != nullptr; }));
  }
  // Yields an empty optional when no frame arrives before polling gives up, so a missing reply
  // reaches the caller as a value and does not block the test.
  std::optional<std::string> reply() {
    std::optional<std::string> frame;
    pollUntil([&] { return (frame = controller.tryReceive()).has_value(); });
    return frame;
  }
  // One whole exchange: request, simulation step at the given time, decoded reply. Signals must be
  // queued beforehand, and they stay in the queue afterwards, so a second call reports them again.
  pb::SensorMessage answer(double time) {
    owe();
    listener->last(time);
    return decode<pb::SensorMessage>(reply(), pb::SensorMessageType);
  }

  std::shared_ptr<signals::Output> output(const std::string& path) { return load.at<signals::Output>(path); }

  // The signal of a robot's output: one joint with the angle, speed and
  // torque given, then object values and sensor records.
  std::shared_ptr<RobotOutputSignal> robotSignal(const std::string& robot, double angle,
                                                 std::vector<std::shared_ptr<signals::Value>> objects,
                                                 std::vector<std::shared_ptr<SensorValues>> sensors) {
    // Speed and torque are two and three times the angle, all on the same joint. An angle of 0.5
    // thus gives 0.5, 1.0 and 1.5, and readings put in each other's list would show up.
    auto joint = output(robot + ".joint");
    return RobotOutputSignal::create({signals::ValueOutputSignal::from_angle(angle, joint)},
                                     {signals::ValueOutputSignal::from_angular_velocity_1d(2 * angle, joint)},
                                     {signals::ValueOutputSignal::from_torque_1d(3 * angle, joint)},
                                     std::move(objects), std::move(sensors), output(robot + ".output"));
  }

  // Declared first because the controller's initialiser below asks it for the endpoint; members
  // are built in declaration order and destroyed in reverse.
  ruvo::test::TempDir dir;
  std::shared_ptr<ruvo::Server> server = std::make_shared<ruvo::Server>();
  Controller controller{dir.endpoint()};
  tavrin::bundletest::Load load;
  std::shared_ptr<OutputSignalQueue> queue = OutputSignalQueue::create();
  zelk::ref_ptr<RuvoOutputListener> listener;
};

// Copies the repeated field into a vector that the matchers can compare by size and order. A field
// that was never filled gives an empty vector.
std::vector<double> arr(const pb::SensorMessage::Vec3& v) { return {v.arr().begin(), v.arr().end()}; }
std::vector<double> list(const google::protobuf::RepeatedField<double>& values) {
  return {values.begin(), values.end()};
}

// Without `owe()` the server has read no request, so it may not send. The step must end in one
// warning and nothing else, and leave the server still waiting to receive.
TEST_F(OutputListenerTest, NothingIsSentWhileNoRequestWaits) {
  LogCapture log;
  listener->last(0.1);
  EXPECT_THAT(log.lines(), ElementsAre("warning Must recv - skipping signal output"));
  EXPECT_TRUE(server->must_recv());
  EXPECT_EQ(listener->getMask(), 8);
  EXPECT_EQ(listener->getName(), "RuvoOutputListener");
}

// The reset is asked for before any request exists, so it has to be kept until a reply is owed.
// Each request gets one reply: the reset takes the place of the first, and the second exchange
// must carry sensor values again.
TEST_F(OutputListenerTest, PendingResetGoesOutInsteadOfSensorValues) {
  listener->sendResetMessage();
  owe();
  listener->last(0.1);
  decode<pb::ResetMessage>(reply(), pb::ResetMessageType);
  EXPECT_FALSE(listener->isResetPending());
  EXPECT_EQ(answer(0.2).simvars().simulatedtime(), 0.2);
}

TEST_F(OutputListenerTest, TwoRobotsWithPoseAndSensors) {
  auto at = [](double x, double y, double z) { return Vec3::from_xyz(x, y, z); };
  // The three records cover the naming rule: `Scene.left.camera` is shortened to `camera`, while
  // `Scene.left` and `elsewhere.probe` do not start with the robot's name plus a dot and stay
  // whole.
  queue->send(robotSignal("left", 0.5,
                          {signals::Position3DValue::create(at(1, 2, 3)), signals::RPYvalue::create(at(0.1, 0.2, 0.3)),
                           signals::BoolValue::create(true)},
                          {SensorValues::create("Scene.left.camera", {signals::AngleValue::create(0.7),
                                                                      signals::Velocity3DValue::create(at(4, 5, 6))}),
                           SensorValues::create("Scene.left", {signals::BoolValue::create(true)}),
                           SensorValues::create("elsewhere.probe", {signals::BoolValue::create(false)})}));
  queue->send(robotSignal("right", 1, {}, {}));
  // A plain signal queued beside robot signals is left out: the reply holds two objects, with no
  // third one for this angle.
  queue->send(signals::ValueOutputSignal::from_angle(9, output("angle")));
  LogCapture log;
  const auto message = answer(2.5);
  EXPECT_EQ(message.simvars().simulatedtime(), 2.5);
  ASSERT_EQ(message.objects_size(), 2);

  const auto& left = message.objects().at("left");
  EXPECT_THAT(list(left.anglesensors()), ElementsAre(0.5));
  EXPECT_THAT(list(left.angularvelocitysensors()), ElementsAre(1.0));
  EXPECT_THAT(list(left.torquesensors()), ElementsAre(1.5));
  // Three object values went in and two come out, in their order; the boolean is the one dropped,
  // with the warning checked below.
  ASSERT_EQ(left.objectsensors_size(), 2);
  EXPECT_THAT(arr(left.objectsensors(0).position()), ElementsAre(1, 2, 3));
  EXPECT_THAT(arr(left.objectsensors(1).rpy()), ElementsAre(0.1, 0.2, 0.3));
  EXPECT_THAT(log.lines(), Contains(::testing::StartsWith("warning Ignoring object_value")));

  ASSERT_EQ(left.sensors_size(), 3);
  const auto& camera = left.sensors().at("camera");
  ASSERT_EQ(camera.sensor_size(), 2);
  EXPECT_EQ(camera.sensor(0).angle(), 0.7);
  EXPECT_THAT(arr(camera.sensor(1).velocity3d()), ElementsAre(4, 5, 6));
  // A record named exactly like the robot, or after another, keeps its name.
  EXPECT_TRUE(left.sensors().at("Scene.left").sensor(0).activated());
  EXPECT_TRUE(left.sensors().contains("elsewhere.probe"));

  const auto& right = message.objects().at("right");
  EXPECT_THAT(list(right.anglesensors()), ElementsAre(1.0));
  EXPECT_EQ(right.objectsensors_size(), 0);
}

// Two copies of one robot: each robot's readings under the name the
// handshake gives it, those of an output that does not answer for its robot
// left out; without the scene's robots, the robots of the queue are told
// apart by the same rule.
TEST_F(OutputListenerTest, RobotsOfOneShortNameReplyUnderTheirOwnNames) {
  // Both robots end in `arm`, so only the longer path tells them apart. Each also has two robot
  // outputs, so a signal can come from one that does not answer for its robot.
  tavrin::bundletest::Load cells(R"(Arm is Robotics.Robots.Robot:
    joint is Physics.Signals.AngleOutput
    output is Robotics.Signals.RobotOutput
    spare is Robotics.Signals.RobotOutput
Cell is Physics3D.System:
    arm is Arm
Scene is Physics3D.System:
    left is Cell
    right is Cell
)");
  ASSERT_EQ(cells.diagnostics(), "");
  // Takes the robot from the output's path by cutting at the last dot: `left.arm.spare` gives
  // `left.arm`. The angle is reused as the x of the position, so joint readings and object values
  // can both be traced to their signal. An empty sensor name means no record.
  auto signalOf = [&](const std::string& output, double angle, const std::string& sensor) {
    const std::string robot = output.substr(0, output.rfind('.'));
    std::vector<std::shared_ptr<SensorValues>> records;
    if (!sensor.empty()) records.push_back(SensorValues::create("Scene." + robot + "." + sensor, {}));
    return RobotOutputSignal::create(
        {signals::ValueOutputSignal::from_angle(angle, cells.at<signals::Output>(robot + ".joint"))}, {}, {},
        {signals::Position3DValue::create(Vec3::from_xyz(angle, 0, 0))}, std::move(records),
        cells.at<signals::Output>(output));
  };
  const auto robots = createRobotInputOutputList(cells.root, false);
  // The output that answers for each robot (the model's text does not fix
  // which), and the left robot's other one.
  std::map<std::string, std::string> answering;
  // Cuts off the six characters of `Scene.`, so that the names can be handed to `signalOf`, which
  // looks them up without it.
  for (const auto& robot : robots) answering[robot.name] = robot.output->getName().substr(6);
  // The map is sorted by key, so the fixed order here does not depend on the order of the robot
  // list.
  ASSERT_THAT(answering, ElementsAre(::testing::Key("left.arm"), ::testing::Key("right.arm")));
  const std::string spare = answering["left.arm"] == "left.arm.output" ? "left.arm.spare" : "left.arm.output";
  for (bool named : {true, false}) {
    SCOPED_TRACE(named ? "the scene's robots" : "the queue's robots");
    // Signals outlive the reply that reports them, so those of the first round would otherwise
    // show up in the second.
    queue->clear();
    // Queued first and with a reading of 9, so it would show in the left robot's values if it were
    // not left out.
    if (named) queue->send(signalOf(spare, 9, ""));
    queue->send(signalOf(named ? answering["left.arm"] : "left.arm.output", 0.5, "camera"));
    queue->send(signalOf(named ? answering["right.arm"] : "right.arm.output", 1, "probe"));
    // A new listener for each round, so that the robots set in the first do not carry over to the
    // second.
    zelk::ref_ptr<RuvoOutputListener> replies = new RuvoOutputListener(server, queue);
    if (named) replies->setRobots(robots);
    owe();
    replies->last(1);
    const auto message = decode<pb::SensorMessage>(reply(), pb::SensorMessageType);
    ASSERT_EQ(message.objects_size(), 2);
    const auto& left = message.objects().at("left.arm");
    EXPECT_THAT(list(left.anglesensors()), ElementsAre(0.5));
    ASSERT_EQ(left.objectsensors_size(), 1);
    EXPECT_THAT(arr(left.objectsensors(0).position()), ElementsAre(0.5, 0, 0));
    EXPECT_THAT(left.sensors(), ::testing::UnorderedElementsAre(::testing::Key("camera")));
    const auto& right = message.objects().at("right.arm");
    EXPECT_THAT(list(right.anglesensors()), ElementsAre(1));
    ASSERT_EQ(right.objectsensors_size(), 1);
    EXPECT_THAT(arr(right.objectsensors(0).position()), ElementsAre(1, 0, 0));
    EXPECT_THAT(right.sensors(), ::testing::UnorderedElementsAre(::testing::Key("probe")));
  }
}

// Without any robot signal, every value signal goes out under "signals",
// named after its output; an empty queue gives the time alone.
TEST_F(OutputListenerTest, PlainSignalsAndEmptyQueue) {
  auto empty = answer(0.5);
  EXPECT_EQ(empty.objects_size(), 0);
  EXPECT_EQ(empty.simvars().simulatedtime(), 0.5);

  queue->send(signals::ValueOutputSignal::from_angle(0.25, output("angle")));
  queue->send(signals::ValueOutputSignal::from_angular_velocity_1d(3, output("speed")));
  const auto message = answer(1);
  ASSERT_EQ(message.objects_size(), 1);
  const auto& plain = message.objects().at("signals");
  ASSERT_EQ(plain.sensors_size(), 2);
  // Here the key is the output's full name, `Scene.` included, unlike a robot's sensor records,
  // which lose the robot's prefix.
  EXPECT_EQ(plain.sensors().at("Scene.angle").sensor(0).angle(), 0.25);
  EXPECT_EQ(plain.sensors().at("Scene.speed").sensor(0).angularvelocity1d(), 3);
}

TEST_F(OutputListenerTest, RobotSignalsOutsideARobotAreLeftOut) {
  // The signal carries no values; only the place of its output matters. The reply then has no
  // objects at all, not even the `signals` entry.
  queue->send(RobotOutputSignal::create({}, {}, {}, {}, {}, output("loose")));
  LogCapture log;
  EXPECT_EQ(answer(0).objects_size(), 0);
  EXPECT_THAT(log.lines(), Contains("warning Scene.loose is not in a Robot - it will be ignored"));
}

// Values without a kind of their own: a real one goes out as an angle, warned
// once in the process; a vector one is skipped, warned every time.
TEST_F(OutputListenerTest, SensorValuesWithoutAKindOfTheirOwn) {
  queue->send(robotSignal("left", 0, {},
                          {SensorValues::create("Scene.left.odd",
                                                {signals::Force1DValue::create(12),
                                                 signals::Force3DValue::create(Vec3::from_xyz(1, 2, 3)),
                                                 signals::IntValue::create(7)})}));
  // Gathers the lines of both rounds, since the counts below tell a warning given once from one
  // given with every reply.
  std::vector<std::string> lines;
  for (int round = 0; round < 2; ++round) {
    LogCapture log;
    const auto message = answer(round);
    const auto& odd = message.objects().at("left").sensors().at("odd");
    // Three values were queued; the vector in the middle is skipped without leaving a gap, so the
    // integer moves up to index 1.
    ASSERT_EQ(odd.sensor_size(), 2);
    EXPECT_EQ(odd.sensor(0).angle(), 12);
    EXPECT_EQ(odd.sensor(1).angle(), 7);
    for (auto& line : log.lines()) lines.push_back(line);
  }
  // One warning for two replies. As it is given once per process, an earlier test that sends such
  // a value under this same name would use it up and turn this count into 0.
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "warning Unknown Sensor RealValue type for Scene.left.odd - sending as angle!"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "warning Unknown Sensor IntValue type for Scene.left.odd - sending as angle!"),
            1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "warning Unknown Sensor Value type for Scene.left.odd - skipping"),
            2);
}

// A reply that cannot be built still goes out, as an error.
TEST_F(OutputListenerTest, FailureStillAnswers) {
  // The missing queue is what makes building the reply fail. The failure must stay inside `last()`
  // and become an error message, because the waiting controller is still owed an answer.
  zelk::ref_ptr<RuvoOutputListener> broken = new RuvoOutputListener(server, nullptr);
  owe();
  broken->last(0);
  EXPECT_EQ(decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType).errormessage(),
            "Could not send the sensor values: no output queue");
  // Shows that the error counted as the reply: the server is ready for the next request.
  EXPECT_TRUE(server->must_recv());
}

TEST_F(OutputListenerTest, OtherThreadsAreRefused) {
  listener->setOwnerThread(std::this_thread::get_id());
  owe();
  LogCapture log;
  // Joined at once, so the server and the listener are not used by two threads at the same time.
  std::thread([&] { listener->last(0); }).join();
  // The refused call must not use up the request: the reply is still owed, and the same step from
  // the owner thread below delivers it.
  EXPECT_TRUE(server->must_send());
  EXPECT_THAT(log.lines(), Contains(::testing::HasSubstr("off the thread that steps the simulation")));
  listener->last(0);
  decode<pb::SensorMessage>(reply(), pb::SensorMessageType);
}

}  // namespace
}  // namespace zelktavrin::test
