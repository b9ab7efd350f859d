// The remote input listener against a real server: the handshake of a scene,
// both forms of a control message, the requests it answers at once, and the
// failures that must cost one robot or one reply, never the exchange.
#include <cmath>
#include <fstream>
#include <iterator>
#include <limits>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gmock/gmock.h>

#include <ruvo/Server.h>
#include <tavrin/Physics/Signals/AngleValue.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/AngularVelocity1DValue.h>
#include <tavrin/Physics/Signals/Torque1DValue.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotInputSignal.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/RuvoInputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "LoadTesting.h"
#include "LogCapture.h"
#include "MappingTestSupport.h"
#include "RuvoBridgeTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::Pair;
using ::testing::UnorderedElementsAre;
using tavrin::Robotics::Signals::RobotInputSignal;
using tavrin::testing::LogCapture;

// The arm has an angle (listed under its reference id), a control event and
// a torque; the cart only an input; the eye only an output.
const char* kScene = R"(Arm is Robotics.Robots.Robot:
    shoulder is Physics.Signals.AngleInput:
        reference_id: "shoulder"
    grip is Physics.Signals.BoolInput
    wrist is Physics.Signals.Torque1DInput
    input is Robotics.Signals.RobotInput:
        targets: [shoulder, grip, wrist]
    shoulder_angle is Physics.Signals.AngleOutput
    grip_state is Physics.Signals.BoolOutput
    pose is Physics3D.Signals.Position3DOutput
    camera is Robotics.Signals.Sensor:
        reference_id: "cam"
        outputs: [pose, shoulder_angle, grip_state]
    output is Robotics.Signals.RobotOutput:
        joint_sources: [shoulder_angle, grip_state]
        object_sources: [pose]
        sensors: [camera]
Cart is Robotics.Robots.Robot:
    speed is Physics.Signals.AngularVelocity1DInput
    input is Robotics.Signals.RobotInput:
        targets: [speed]
Eye is Robotics.Robots.Robot:
    angle is Physics.Signals.AngleOutput
    lens is Robotics.Signals.Sensor:
        outputs: [angle]
    output is Robotics.Signals.RobotOutput:
        joint_sources: [angle]
        sensors: [lens]
Scene is Physics3D.System:
    arm is Arm
    cart is Cart
    eye is Eye
)";

// Counts the application's callbacks.
class Listener : public RuvoInputListener {
 public:
  using RuvoInputListener::RuvoInputListener;
  void autostepOffCallback() override { ++off; }
  void autostepOnCallback() override { ++on; }
  void stopApplicationCallback() override { ++stops; }
  void resetCallback() override {
    ++resets;
    if (onReset) onReset(*server);
  }
  int off = 0, on = 0, stops = 0, resets = 0;
  std::function<void(ruvo::Server&)> onReset;
};

class InputListenerTest : public ::testing::Test {
 protected:
  InputListenerTest() { server->bind(dir.endpoint()); }

  void useScene(const std::string& text, const std::string& model = "Scene") {
    load = std::make_unique<tavrin::bundletest::Load>();
    load->root = tavrin::Core::Api::loadModelFromString(text, model, load->context);
    ASSERT_EQ(load->diagnostics(), "");
    listener = std::make_unique<Listener>(server, load->root, queue, 0.01, true);
  }

  // Sends the frame and polls as the application does until it is dispatched.
  void deliver(const std::string& frame) {
    controller.sendFrame(frame);
    ASSERT_TRUE(pollUntil([&] { return listener->preFrame(1.5); }));
  }
  template <typename Wire>
  void deliver(const Wire& message) {
    deliver(message.SerializeAsString());
  }

  std::optional<std::string> reply() {
    std::optional<std::string> frame;
    pollUntil([&] { return (frame = controller.tryReceive()).has_value(); });
    return frame;
  }

  // What the output listener does after a step: the owed reply goes out.
  void answerControl() {
    server->send(request<pb::SensorMessage>(pb::SensorMessageType).SerializeAsString());
    reply();
  }

  pb::HandshakeMessage handshake() {
    deliver(request<pb::HandshakeInitMessage>(pb::HandshakeInitMessageType));
    return decode<pb::HandshakeMessage>(reply(), pb::HandshakeMessageType);
  }

  // The robot input signals queued so far, taken off the queue.
  std::vector<std::shared_ptr<RobotInputSignal>> sent() {
    std::vector<std::shared_ptr<RobotInputSignal>> out;
    for (auto& signal : queue->popSignals()) out.push_back(std::dynamic_pointer_cast<RobotInputSignal>(signal));
    return out;
  }

  ruvo::test::TempDir dir;
  std::shared_ptr<ruvo::Server> server = std::make_shared<ruvo::Server>();
  Controller controller{dir.endpoint()};
  std::unique_ptr<tavrin::bundletest::Load> load;
  std::shared_ptr<InputSignalQueue> queue = InputSignalQueue::create();
  std::unique_ptr<Listener> listener;
};

std::vector<std::string> list(const google::protobuf::RepeatedPtrField<std::string>& names) {
  return {names.begin(), names.end()};
}
std::vector<int> list(const google::protobuf::RepeatedField<int>& kinds) { return {kinds.begin(), kinds.end()}; }

TEST_F(InputListenerTest, HandshakeDescribesEveryRobot) {
  useScene(kScene);
  LogCapture log;
  const auto message = handshake();
  // Each sensor output has the kind the sensor message carries it as; a
  // Boolean one, carried as `activated`, is `Multiple`, with no warning.
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("Unknown output type"))) << line;
  EXPECT_EQ(message.controltype(), pb::Multiple);
  EXPECT_EQ(message.simsettings().timestep(), 0.01);
  ASSERT_EQ(message.objects_size(), 3);

  const auto& arm = message.objects().at("arm");
  EXPECT_THAT(list(arm.controlsinorder()), ElementsAre("shoulder", "Scene.arm.wrist"));
  EXPECT_THAT(list(arm.controltypesinorder()), ElementsAre(pb::Angle, pb::Torque1D));
  // The Boolean joint source keeps its place among the angles (as NaN).
  EXPECT_THAT(list(arm.jointsensors()), ElementsAre(pb::Angle, pb::Angle));
  EXPECT_THAT(list(arm.jointsensorsinorder()), ElementsAre("Scene.arm.shoulder_angle", "Scene.arm.grip_state"));
  EXPECT_THAT(list(arm.objectsensors()), ElementsAre(pb::Position));
  ASSERT_EQ(arm.sensors_size(), 1);
  EXPECT_THAT(list(arm.sensors().at("cam").types()), ElementsAre(pb::Position, pb::Angle, pb::Multiple));
  ASSERT_EQ(arm.controlevents_size(), 1);
  EXPECT_EQ(arm.controlevents().at("grip"), pb::Activated);

  const auto& cart = message.objects().at("cart");
  EXPECT_THAT(list(cart.controlsinorder()), ElementsAre("Scene.cart.speed"));
  EXPECT_THAT(list(cart.jointsensors()), IsEmpty());
  EXPECT_EQ(cart.sensors_size(), 0);

  const auto& eye = message.objects().at("eye");
  EXPECT_THAT(list(eye.controlsinorder()), IsEmpty());
  EXPECT_THAT(list(eye.jointsensorsinorder()), ElementsAre("Scene.eye.angle"));
  EXPECT_THAT(list(eye.sensors().at("Scene.eye.lens").types()), ElementsAre(pb::Angle));
}

// A control type shared by every control of every robot, else Multiple.
TEST_F(InputListenerTest, HandshakeControlType) {
  auto robot = [](const std::string& name, const std::vector<std::string>& inputs) {
    std::string text = name + " is Robotics.Robots.Robot:\n", targets;
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      text += "    c" + std::to_string(i) + " is Physics.Signals." + inputs[i] + "\n";
      targets += (i ? ", c" : "c") + std::to_string(i);
    }
    return text + "    input is Robotics.Signals.RobotInput:\n        targets: [" + targets + "]\n";
  };
  struct Case {
    std::vector<std::string> first, second;
    pb::ValueType expected;
  } cases[] = {
      {{"AngleInput", "AngleInput"}, {"AngleInput"}, pb::Angle},
      {{"AngleInput"}, {"AngleInput", "Torque1DInput"}, pb::Multiple},
      {{}, {"BoolInput"}, pb::Multiple},
      {{}, {"AngularVelocity1DInput"}, pb::AngularVelocity1D},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expected);
    const std::string text = robot("A", c.first) + robot("B", c.second) +
                             "Scene is Physics3D.System:\n    a is A\n    b is B\n";
    useScene(text);
    EXPECT_EQ(handshake().controltype(), c.expected);
  }
}

TEST_F(InputListenerTest, AnEmptyFrameIsAHandshakeRequest) {
  useScene(kScene);
  deliver(std::string());
  decode<pb::HandshakeMessage>(reply(), pb::HandshakeMessageType);
}

TEST_F(InputListenerTest, PollingWhileAReplyIsOwedReadsNothing) {
  useScene(kScene);
  EXPECT_FALSE(listener->preFrame(0));
  EXPECT_EQ(listener->off, 1);
  deliver(controlMessage());
  EXPECT_TRUE(listener->is_ruvo_signal_available());
  EXPECT_EQ(listener->on, 1);
  queue->clear();
  // A second controller's request waits while the first one's reply is owed.
  Controller second(dir.endpoint());
  second.send(controlMessage());
  std::this_thread::sleep_for(20ms);
  const int idle = listener->off;
  EXPECT_FALSE(listener->preFrame(0));
  EXPECT_TRUE(listener->is_ruvo_signal_available());
  EXPECT_EQ(listener->off, idle);
  EXPECT_TRUE(queue->empty());
  EXPECT_TRUE(server->must_send());
  // Once answered, a poll that finds nothing clears the flag.
  answerControl();
  ASSERT_TRUE(pollUntil([&] { return listener->preFrame(0); }));
  server->send(request<pb::SensorMessage>(pb::SensorMessageType).SerializeAsString());
  EXPECT_FALSE(listener->preFrame(0));
  EXPECT_FALSE(listener->is_ruvo_signal_available());
}

TEST_F(InputListenerTest, AutosteppingFollowsTheFlag) {
  useScene(kScene);
  listener->set_autostepping_enabled(false);
  deliver(controlMessage());
  EXPECT_EQ(listener->on, 0);
}

// Unserved kinds get the error reply, and the exchange goes on.
TEST_F(InputListenerTest, UnservedKindsAreAnsweredWithAnError) {
  useScene(kScene);
  for (auto kind : {pb::HandshakeMessageType, pb::SensorMessageType}) {
    deliver(request<pb::HandshakeMessage>(kind));
    auto error = decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType);
    EXPECT_EQ(error.errormessage(), "Sorry, but answering your message is not implemented on this server yet");
  }
  EXPECT_EQ(handshake().objects_size(), 3);
}

// Values form: one value per target, or one per listed control.
TEST_F(InputListenerTest, ValuesForm) {
  useScene(kScene);
  struct Case {
    const char* name;
    std::vector<double> values;
    bool event, withEvent;
    bool signal;
    const char* warning;
  } cases[] = {
      {"per target", {0.5, 99, -2}, true, true, true, nullptr},
      {"per control", {0.5, -2}, false, true, true, nullptr},
      {"count mismatch", {1, 2, 3, 4}, true, true, false,
       "warning ControlMessage contained 4 values, but target Scene.arm.input requires 2 (one per control, in "
       "controlsInOrder) or 3 (one per target) - will not propagate signal!"},
      {"missing event", {0.5, 99, -2}, true, false, false,
       "warning Control message for robot arm lacks the control event grip - no signal for its robot input "
       "Scene.arm.input"},
      {"not a number", {std::nan(""), 99, -2}, true, true, false,
       "warning Control message for robot arm holds a value that is not a finite number - no signal for this robot"},
      {"infinite", {0.5, std::numeric_limits<double>::infinity()}, true, true, false,
       "warning Control message for robot arm holds a value that is not a finite number - no signal for this robot"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = controlMessage();
    auto& arm = (*message.mutable_objects())["arm"];
    for (double v : c.values) arm.add_values(v);
    if (c.withEvent) (*arm.mutable_controlevents())["grip"] = c.event;
    (*message.mutable_objects())["cart"].add_values(3);
    LogCapture log;
    deliver(message);
    auto signals = sent();
    ASSERT_EQ(signals.size(), c.signal ? 2u : 1u);
    EXPECT_EQ(signals.back()->target()->getName(), "Scene.cart.input");
    if (c.warning) {
      EXPECT_THAT(log.lines(), Contains(c.warning));
    }
    answerControl();
    if (!c.signal) continue;
    const auto values = signals[0]->values();
    ASSERT_EQ(values.size(), 2u);
    EXPECT_TRUE(std::dynamic_pointer_cast<tavrin::Physics::Signals::AngleValue>(values[0]));
    EXPECT_EQ(values[0]->value(), 0.5);
    EXPECT_TRUE(std::dynamic_pointer_cast<tavrin::Physics::Signals::Torque1DValue>(values[1]));
    EXPECT_EQ(values[1]->value(), -2);
    EXPECT_THAT(signals[0]->control_events(), ElementsAre(c.event));
    // The robot input turns the signal into one signal per target.
    EXPECT_EQ(load->at<tavrin::Robotics::Signals::RobotInput>("arm.input")->process(signals[0]).size(), 3u);
  }
}

// A robot of three robot inputs (the issue's: in0 [p0 speed], in1 [p1
// speed], in2 [p2 speed, p0 switch]) takes one number per control, each to
// the control the handshake names at its place; a list of one number per
// target, whose order the model's text does not fix for several inputs, is
// refused with a warning that says so, never read in another order. A
// wrong count names the count the robot takes; a robot of one input with a
// control event names both.
TEST_F(InputListenerTest, ValuesOfARobotOfSeveralInputs) {
  useScene(R"(Bot is Robotics.Robots.Robot:
    p0 is Physics.Signals.AngularVelocity1DInput:
        reference_id: "p0"
    p1 is Physics.Signals.AngularVelocity1DInput:
        reference_id: "p1"
    p2 is Physics.Signals.AngularVelocity1DInput:
        reference_id: "p2"
    switch0 is Physics.Signals.BoolInput
    in0 is Robotics.Signals.RobotInput:
        targets: [p0]
    in1 is Robotics.Signals.RobotInput:
        targets: [p1]
    in2 is Robotics.Signals.RobotInput:
        targets: [p2, switch0]
Scene is Physics3D.System:
    robot is Bot
)");
  const auto message = handshake();
  const auto& described = message.objects().at("robot");
  const auto controls = list(described.controlsinorder());
  ASSERT_THAT(controls, ::testing::UnorderedElementsAre("p0", "p1", "p2"));
  // Each control gets the number at its place in controlsInOrder.
  const std::map<std::string, double> wanted{{"p0", 0.1}, {"p1", 0.2}, {"p2", 0.3}};
  auto control = controlMessage();
  auto& robot = (*control.mutable_objects())["robot"];
  for (const auto& name : controls) robot.add_values(wanted.at(name));
  (*robot.mutable_controlevents())["switch0"] = true;
  deliver(control);
  std::map<std::string, double> got;
  for (const auto& signal : sent()) {
    auto input = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotInput>(signal->target());
    ASSERT_TRUE(input);
    for (const auto& target : input->process(signal)) {
      auto real = std::dynamic_pointer_cast<tavrin::Physics::Signals::RealInputSignal>(target);
      if (real) got[real->target()->reference_id()] = real->value();
    }
  }
  EXPECT_EQ(got, wanted);
  answerControl();

  // One number per target: refused, with why; the robot gets no signal.
  const char* const refused =
      "warning ControlMessage contained 4 values for robot robot, one per target of its robot inputs ";
  for (std::size_t count : {4u, 5u}) {
    SCOPED_TRACE(count);
    auto wrong = controlMessage();
    auto& entry = (*wrong.mutable_objects())["robot"];
    for (std::size_t i = 0; i < count; ++i) entry.add_values(1.0 + i);
    (*entry.mutable_controlevents())["switch0"] = true;
    LogCapture log;
    deliver(wrong);
    EXPECT_THAT(sent(), IsEmpty());
    if (count == 4) {
      ASSERT_THAT(log.lines(), Contains(HasSubstr(refused)));
      EXPECT_THAT(log.lines(), Contains(HasSubstr(
                                   ", but a robot of several robot inputs takes 3, one per control in the handshake's "
                                   "controlsInOrder: the model's text does not fix the order of its inputs - will "
                                   "not propagate signal!")));
    } else {
      EXPECT_THAT(log.lines(), Contains(::testing::AllOf(
                                   HasSubstr("warning ControlMessage contained 5 values, but target "),
                                   HasSubstr(" requires 3 (one per control, in controlsInOrder) - will not propagate "
                                             "signal!"))));
    }
    answerControl();
  }
}

// Arrays form: each kind from its own array; missing entries are warned and
// the signal still goes out; a force takes nothing from the arrays.
TEST_F(InputListenerTest, ArraysForm) {
  useScene(R"(Two is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    b is Physics.Signals.AngleInput
    s is Physics.Signals.AngularVelocity1DInput
    f is Physics.Signals.Force1DInput
    grip is Physics.Signals.BoolInput
    input is Robotics.Signals.RobotInput:
        targets: [a, s, b, grip]
    pushed is Robotics.Signals.RobotInput:
        targets: [f]
)",
           "Two");
  auto message = controlMessage();
  auto& two = (*message.mutable_objects())["Two"];
  two.add_angles(0.25);
  two.add_angularvelocities(4);
  LogCapture log;
  deliver(message);
  std::shared_ptr<RobotInputSignal> joints, pushed;
  for (auto& signal : sent()) (signal->target()->getName() == "Two.input" ? joints : pushed) = signal;
  ASSERT_TRUE(joints && pushed);
  const auto values = joints->values();
  ASSERT_EQ(values.size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<tavrin::Physics::Signals::AngleValue>(values[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<tavrin::Physics::Signals::AngularVelocity1DValue>(values[1]));
  EXPECT_EQ(values[1]->value(), 4);
  EXPECT_THAT(joints->control_events(), IsEmpty());
  EXPECT_THAT(log.lines(), Contains("warning Not enough angles in control message for robot Two"));

  // No real control reaches the pushed target, and the robot input says so.
  EXPECT_THAT(pushed->values(), IsEmpty());
  LogCapture processLog;
  EXPECT_THAT(load->at<tavrin::Robotics::Signals::RobotInput>("pushed")->process(pushed), IsEmpty());
  EXPECT_THAT(processLog.lines(), Contains(HasSubstr("contained 0 values, but targets had 1 value targets")));
}

// A robot with two inputs, one target listed by both: the handshake lists
// every control once, and each number of either form goes to its own target
// in each input that lists it.
TEST_F(InputListenerTest, EveryInputOfARobotHasItsOwnControls) {
  useScene(R"(Scene is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    s is Physics.Signals.AngularVelocity1DInput
    m is Physics.Signals.AngularVelocity1DInput
    grip is Physics.Signals.BoolInput
    speeds is Robotics.Signals.RobotInput:
        targets: [a, s, grip]
    motor is Robotics.Signals.RobotInput:
        targets: [m, a]
)");
  // The controls in the order of the handshake, each once, and the number
  // each case gives each of them.
  const auto robot = handshake().objects().at("Scene");
  const auto controls = list(robot.controlsinorder());
  ASSERT_THAT(controls, UnorderedElementsAre("Scene.a", "Scene.s", "Scene.m"));
  for (std::size_t i = 0; i < controls.size(); ++i) {
    EXPECT_EQ(robot.controltypesinorder(static_cast<int>(i)), controls[i] == "Scene.a" ? pb::Angle : pb::AngularVelocity1D);
  }
  EXPECT_THAT(robot.controlevents(), UnorderedElementsAre(Pair("grip", pb::Activated)));
  const std::map<std::string, double> number{{"Scene.a", 1}, {"Scene.s", 2}, {"Scene.m", 3}};

  // The numbers each input's signal holds, in its own order; a control
  // message without the event sends, in the values form, nothing to the
  // robot input that holds it.
  using Held = std::map<std::string, std::vector<double>>;
  const Held both{{"Scene.motor", {3, 1}}, {"Scene.speeds", {1, 2}}};
  struct Case {
    const char* name;
    bool values, event;
    Held held;
  } cases[] = {
      {"arrays", false, true, both},
      {"values", true, true, both},
      {"arrays without the event", false, false, both},
      {"values without the event", true, false, {{"Scene.motor", {3, 1}}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto message = controlMessage();
    auto& object = (*message.mutable_objects())["Scene"];
    for (const auto& control : controls) {
      const double n = number.at(control);
      if (c.values) object.add_values(n);
      else if (control == "Scene.a") object.add_angles(n);
      else object.add_angularvelocities(n);
    }
    if (c.event) (*object.mutable_controlevents())["grip"] = true;
    deliver(message);
    Held held;
    for (const auto& signal : sent()) {
      auto& numbers = held[signal->target()->getName()];
      for (const auto& value : signal->values()) numbers.push_back(value->value());
      if (signal->target()->getName() == "Scene.speeds") {
        EXPECT_EQ(signal->control_events(), c.event ? std::vector<bool>{true} : std::vector<bool>{});
      }
    }
    EXPECT_EQ(held, c.held);
    answerControl();
  }
}

// Two copies of one robot, one of them with a second input, and a robot of a
// short name no other has: each robot is one entry of the handshake under its
// own name, with its own controls and sensors, and each control message's
// numbers go to that robot's inputs alone, in either form.
TEST_F(InputListenerTest, RobotsOfOneShortNameAreToldApart) {
  useScene(R"(Arm is Robotics.Robots.Robot:
    shoulder is Physics.Signals.AngleInput:
        reference_id: "shoulder"
    grip is Physics.Signals.BoolInput
    angle is Physics.Signals.AngleOutput
    hand is Physics3D.Signals.Position3DOutput
    input is Robotics.Signals.RobotInput:
        targets: [shoulder, grip]
    output is Robotics.Signals.RobotOutput:
        joint_sources: [angle]
        object_sources: [hand]
TwoInputArm is Arm:
    elbow is Physics.Signals.AngleInput
    more is Robotics.Signals.RobotInput:
        targets: [elbow]
Cell is Physics3D.System:
    arm is Arm
TwoInputCell is Physics3D.System:
    arm is TwoInputArm
Cart is Robotics.Robots.Robot:
    speed is Physics.Signals.AngularVelocity1DInput
    input is Robotics.Signals.RobotInput:
        targets: [speed]
Scene is Physics3D.System:
    left is Cell
    right is TwoInputCell
    cart is Cart
)");
  LogCapture log;
  const auto message = handshake();
  ASSERT_EQ(message.objects_size(), 3);
  for (const std::string cell : {"left", "right"}) {
    SCOPED_TRACE(cell);
    const auto& robot = message.objects().at(cell + ".arm");
    const std::vector<std::string> controls =
        cell == "left" ? std::vector<std::string>{"shoulder"}
                       : std::vector<std::string>{"shoulder", "Scene.right.arm.elbow"};
    EXPECT_EQ(list(robot.controlsinorder()), controls);
    EXPECT_THAT(robot.controlevents(), UnorderedElementsAre(Pair("grip", pb::Activated)));
    EXPECT_THAT(list(robot.jointsensorsinorder()), ElementsAre("Scene." + cell + ".arm.angle"));
    EXPECT_THAT(list(robot.objectsensors()), ElementsAre(pb::Position));
  }
  EXPECT_THAT(list(message.objects().at("cart").controlsinorder()), ElementsAre("Scene.cart.speed"));
  for (const auto& line : log.lines()) EXPECT_THAT(line, Not(HasSubstr("skipping"))) << line;

  // Each robot's numbers in its own input's signal.
  for (bool values : {false, true}) {
    SCOPED_TRACE(values ? "values" : "arrays");
    auto control = controlMessage();
    auto add = [&](const std::string& robot, std::vector<double> numbers, bool grip) {
      auto& object = (*control.mutable_objects())[robot];
      for (double n : numbers) values ? object.add_values(n) : object.add_angles(n);
      (*object.mutable_controlevents())["grip"] = grip;
    };
    add("left.arm", {1}, true);
    add("right.arm", {2, 3}, false);
    (*control.mutable_objects())["cart"].add_values(4);
    deliver(control);
    std::map<std::string, std::vector<double>> held;
    std::map<std::string, std::vector<bool>> events;
    for (const auto& signal : sent()) {
      for (const auto& value : signal->values()) held[signal->target()->getName()].push_back(value->value());
      events[signal->target()->getName()] = signal->control_events();
    }
    EXPECT_EQ(held, (std::map<std::string, std::vector<double>>{{"Scene.left.arm.input", {1}},
                                                                {"Scene.right.arm.input", {2}},
                                                                {"Scene.right.arm.more", {3}},
                                                                {"Scene.cart.input", {4}}}));
    EXPECT_EQ(events["Scene.left.arm.input"], std::vector<bool>{true});
    EXPECT_EQ(events["Scene.right.arm.input"], std::vector<bool>{false});
    answerControl();
  }
}

// The engine's switched-off joints and controllers, in the assembly and its
// sub-assemblies, with their names.
using SwitchedOff = std::map<const void*, std::string>;
void switchedOff(const zelkSDK::Assembly& assembly, SwitchedOff& off) {
  for (const auto& sub : assembly.getAssemblies())
    if (sub) switchedOff(*sub, off);
  for (const auto& constraint : assembly.getConstraints()) {
    if (!constraint) continue;
    if (!constraint->getEnable()) off.emplace(constraint.get(), constraint->getName().str());
    for (std::size_t i = 0; i < constraint->getNumSecondaryConstraints(); ++i) {
      const auto* secondary = constraint->getSecondaryConstraint(i);
      if (secondary && !secondary->getEnable()) off.emplace(secondary, secondary->getName().str());
    }
  }
}

// The arm example with both motors' enable inputs among its robot input's
// targets, one short name for the two: the handshake lists an event for
// each, and each event switches its own motor alone, as the engine reads.
TEST_F(InputListenerTest, EachControlEventSwitchesItsOwnTarget) {
  std::ifstream file(fs::path(TAVRIN_BUNDLES_DIR) / ".." / "examples" / "arm" / "Arm.tavrin");
  std::string arm{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  const std::string targets = "elbow.actuator.target_angular_velocity_input";
  const std::string commands = "    commands is Robotics.Signals.RobotInput:";
  const auto listed = arm.find(targets + "]"), block = arm.find(commands);
  ASSERT_NE(listed, std::string::npos);
  ASSERT_NE(block, std::string::npos);
  arm.insert(listed + targets.size(),
             ", shoulder.actuator.enable_interaction_input, elbow.actuator.enable_interaction_input");
  struct Case {
    const char* ids;
    std::string shoulder, elbow;  // the two events
  } cases[] = {
      {"", "shoulder.actuator.enable_interaction_input", "elbow.actuator.enable_interaction_input"},
      {"    shoulder.actuator.enable_interaction_input.reference_id: \"shoulder_on\"\n"
       "    elbow.actuator.enable_interaction_input.reference_id: \"elbow_on\"\n",
       "shoulder_on", "elbow_on"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shoulder);
    std::string text = arm;
    text.insert(block, c.ids);
    std::vector<std::string> bundles;
    for (const char* bundle : {"Physics1D", "DriveTrain", "Robotics"})
      bundles.push_back((fs::path(TAVRIN_BUNDLES_DIR) / bundle).string());
    MappedLoad mapped(bundles);
    mapped.map(text);
    ASSERT_THAT(mapped.diagnostics(), IsEmpty());
    listener = std::make_unique<Listener>(server, mapped.root, queue, 0.01, true);
    zelk::ref_ptr<InputSignalListener> engine = new InputSignalListener(mapped.assembly.get(), queue);

    SwitchedOff before;  // what the engine holds switched off from the start
    switchedOff(*mapped.assembly, before);

    const auto events = handshake().objects().at("arm").controlevents();
    EXPECT_THAT(events, UnorderedElementsAre(Pair(c.shoulder, pb::Activated), Pair(c.elbow, pb::Activated)));
    // Either event off and the other on, in the arrays form and then the
    // values form (one value per control).
    struct Step {
      const std::string& off;
      const std::string& on;
      bool values;
      const char* switchedOff;
    } steps[] = {{c.shoulder, c.elbow, false, "Arm.arm.shoulder.actuator"},
                 {c.elbow, c.shoulder, true, "Arm.arm.elbow.actuator"}};
    for (const auto& step : steps) {
      auto message = controlMessage();
      auto& object = (*message.mutable_objects())["arm"];
      for (int i = 0; i < 2; ++i) step.values ? object.add_values(0.1) : object.add_angularvelocities(0.1);
      (*object.mutable_controlevents())[step.off] = false;
      (*object.mutable_controlevents())[step.on] = true;
      deliver(message);
      engine->preCollide(0.0);
      answerControl();
      SwitchedOff now;
      switchedOff(*mapped.assembly, now);
      std::vector<std::string> off;
      for (const auto& [object, name] : now)
        if (!before.contains(object)) off.push_back(name);
      EXPECT_THAT(off, ElementsAre(step.switchedOff));
    }
  }
}

TEST_F(InputListenerTest, RobotsMissingFromTheMessageAreSkipped) {
  useScene(kScene);
  auto message = controlMessage();
  (*message.mutable_objects())["cart"].add_angularvelocities(1);
  (*message.mutable_objects())["ghost"].add_angles(1);
  LogCapture log;
  deliver(message);
  EXPECT_EQ(sent().size(), 1u);
  EXPECT_THAT(log.lines(), Contains("warning Robot name arm not found in control message, skipping this robot"));
}

// A control message that names robots the server does not serve (one with
// only a RobotOutput, one the scene lacks, a name from another model) is
// answered as before and the served robots are driven; each such name is
// said once, as given, however many messages carry it, and once more for a
// new scene, which may also drop a robot served before. A message that names
// served robots only logs nothing.
TEST_F(InputListenerTest, RobotsItDoesNotServeAreNamedOncePerName) {
  useScene(kScene);
  LogCapture log;
  spdlog::default_logger()->set_level(spdlog::level::info);
  auto served = controlMessage();
  (*served.mutable_objects())["arm"].add_angles(0.5);
  (*served.mutable_objects())["arm"].add_torques(2);
  (*served.mutable_objects())["cart"].add_angularvelocities(1);
  auto mixed = served;
  const std::string longName = std::string(199, 'x') + "\u00e9" + std::string(99, 'y');
  for (const std::string name : {"std9", "eye", "two\nlines", longName.c_str()})
    (*mixed.mutable_objects())[name].add_angles(1);
  auto drive = [&](const pb::ControlMessage& message, std::size_t signals) {
    deliver(message);
    EXPECT_EQ(sent().size(), signals);
    answerControl();
  };
  for (int i = 0; i < 100; ++i) drive(mixed, 2);
  const std::string ignored = "\", which this server does not serve - its controls are ignored (robots served: ";
  const std::vector<std::string> named{
      "warning Control message names robot \"eye\", which has no RobotInput - its controls are ignored",
      "warning Control message names robot \"std9" + ignored + "arm, cart)",
      "warning Control message names robot \"two\\x0alines" + ignored + "arm, cart)",
      "warning Control message names robot \"" + std::string(199, 'x') + "... (300 bytes)" + ignored + "arm, cart)"};
  EXPECT_EQ(log.lines(), named);
  for (int i = 0; i < 20; ++i) drive(served, 2);
  EXPECT_EQ(log.lines(), named);

  // The cell without its cart: the cart is named as well, and the arm is
  // driven alone.
  tavrin::bundletest::Load other;
  std::string text = kScene;
  text.erase(text.find("    cart is Cart\n"), 17);
  other.load(text);
  listener->updateScene(other.root);
  for (int i = 0; i < 20; ++i) drive(served, 1);
  const std::vector<std::string> lines = log.lines();
  EXPECT_THAT(std::vector<std::string>(lines.begin() + 4, lines.end()),
              ElementsAre("warning Control message names robot \"cart\", which this server does not serve - its "
                          "controls are ignored (robots served: arm)"));
}

// The names kept to say each once are bounded: past 256 one line says that
// further names go unsaid.
TEST_F(InputListenerTest, UnservedNamesAreKeptUpToABound) {
  useScene(kScene);
  LogCapture log(512);
  spdlog::default_logger()->set_level(spdlog::level::info);
  auto many = controlMessage();
  for (int i = 0; i < 300; ++i) (*many.mutable_objects())[fmt::format("ghost{:03}", i)];
  deliver(many);
  answerControl();
  auto further = controlMessage();
  (*further.mutable_objects())["phantom"];
  deliver(further);
  const auto lines = log.lines();
  std::size_t named = 0, capped = 0;
  for (const auto& line : lines) {
    named += line.starts_with("warning Control message names robot \"ghost");
    capped += line == "warning Control messages name more than 256 robots that this server does not serve; further "
                      "names are not logged";
  }
  EXPECT_EQ(named, 256u);
  EXPECT_EQ(capped, 1u);
  EXPECT_THAT(lines, Not(Contains(HasSubstr("phantom"))));
}

// Reset: the callback runs before the reply; a reply it sends replaces the reset.
TEST_F(InputListenerTest, ResetIsAnsweredAfterTheCallback) {
  useScene(kScene);
  deliver(request<pb::ResetMessage>(pb::ResetMessageType));
  decode<pb::ResetMessage>(reply(), pb::ResetMessageType);
  EXPECT_EQ(listener->resets, 1);

  listener->onReset = [](ruvo::Server& server) {
    pb::ErrorMessage error;
    error.set_messagetype(pb::ErrorMessageType);
    error.set_errormessage("reload failed");
    server.send(error.SerializeAsString());
  };
  deliver(request<pb::ResetMessage>(pb::ResetMessageType));
  EXPECT_EQ(decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType).errormessage(), "reload failed");
}

// A failing callback costs the reply its content, never the exchange.
TEST_F(InputListenerTest, FailuresBecomeErrorReplies) {
  useScene(kScene);
  listener->onReset = [](ruvo::Server&) { throw std::runtime_error("disk on fire"); };
  LogCapture log;
  deliver(request<pb::ResetMessage>(pb::ResetMessageType));
  EXPECT_EQ(decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType).errormessage(),
            "Could not serve the reset request: disk on fire");
  EXPECT_THAT(log.lines(), Contains("error Could not serve the reset request: disk on fire"));
  EXPECT_EQ(handshake().objects_size(), 3);
}

TEST_F(InputListenerTest, ErrorMessageStopsTheApplicationWithoutReply) {
  useScene(kScene);
  deliver(request<pb::ErrorMessage>(pb::ErrorMessageType));
  EXPECT_EQ(listener->stops, 1);
  EXPECT_TRUE(server->must_send());
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(controller.tryReceive());
}

TEST_F(InputListenerTest, SensorRequests) {
  useScene(kScene);
  double asked = -1;
  listener->setSensorRequestCallback([&](const double& time) {
    asked = time;
    server->send(request<pb::SensorMessage>(pb::SensorMessageType).SerializeAsString());
  });
  deliver(request<pb::SensorRequestMessage>(pb::SensorRequestMessageType));
  decode<pb::SensorMessage>(reply(), pb::SensorMessageType);
  EXPECT_EQ(asked, 1.5);

  // A callback that sends nothing, or none at all: the client still gets a reply.
  for (auto callback : {std::function<void(const double&)>([](const double&) {}),
                        std::function<void(const double&)>()}) {
    listener->setSensorRequestCallback(callback);
    deliver(request<pb::SensorRequestMessage>(pb::SensorRequestMessageType));
    EXPECT_EQ(decode<pb::ErrorMessage>(reply(), pb::ErrorMessageType).errormessage(),
              "No sensor values are available for this request");
  }
}

// A scene replaced between two messages is served at the next (the robot
// inputs the listener keeps from the first scene's controls go with it); a
// fresh queue and time step come with it.
TEST_F(InputListenerTest, UpdatedSceneQueueAndTimeStep) {
  useScene(kScene);
  for (int i = 0; i < 2; ++i) {
    auto control = controlMessage();
    (*control.mutable_objects())["cart"].add_values(3);
    deliver(control);
    auto signals = sent();
    ASSERT_EQ(signals.size(), 1u);
    EXPECT_EQ(signals[0]->target()->getName(), "Scene.cart.input");
    answerControl();
  }
  tavrin::bundletest::Load other;
  other.load("Solo is Robotics.Robots.Robot:\n    input is Robotics.Signals.RobotInput\n");
  auto fresh = InputSignalQueue::create();
  listener->updateScene(other.root, fresh, 0.02);
  EXPECT_EQ(listener->getTimeStep(), 0.02);
  const auto message = handshake();
  EXPECT_EQ(message.simsettings().timestep(), 0.02);
  EXPECT_THAT(message.objects(), ::testing::SizeIs(1));
  auto control = controlMessage();
  (*control.mutable_objects())["Solo"];
  (*control.mutable_objects())["Solo"].add_angles(1);
  deliver(control);
  EXPECT_EQ(fresh->size(), 1u);
  EXPECT_TRUE(queue->empty());
}

}  // namespace
}  // namespace zelktavrin::test
