// The remote-control adapter on a real server: one bind for its life, one
// live output listener, the sensor-request callback through the newest
// listeners, and the lifetimes and thread that it guards.
#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>

#include <gmock/gmock.h>

#include <ruvo/Server.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/RuvoAdapter.h>
#include <zelktavrin/RuvoInputListener.h>
#include <zelktavrin/RuvoOutputListener.h>
#include <zelktavrin/SignalQueues.h>

#include "LoadTesting.h"
#include "LogCapture.h"
#include "RuvoBridgeTestSupport.h"

namespace zelktavrin::test {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using tavrin::testing::LogCapture;

// The robot's name is spliced in after the raw string's four trailing spaces, which make it a
// member of Scene. For "two" the full name is "Scene.two" and the messages carry "two".
std::string sceneText(const std::string& robot) {
  return R"(Bot is Robotics.Robots.Robot:
    a is Physics.Signals.AngleInput
    input is Robotics.Signals.RobotInput:
        targets: [a]
    output is Robotics.Signals.RobotOutput
Scene is Physics3D.System:
    )" + robot + " is Bot\n";
}

/// One scene with its simulation, queues and output signal listener, as an
/// owner sets them up before handing them to the adapter.
struct Scene {
  /// The scene of one robot of that name, or the model `text` of that name.
  explicit Scene(const std::string& robot, const std::string& text = {}) {
    load.root = tavrin::Core::Api::loadModelFromString(text.empty() ? sceneText(robot) : text, "Scene", load.context);
    EXPECT_EQ(load.diagnostics(), "");
    // The same step that `addTo` passes on; one stepForward therefore yields the simulated time
    // 0.01 that the first test expects.
    simulation->setTimeStep(0.01);
    LogCapture quiet;  // no assembly: the listener says so
    refresh = new OutputSignalListener(nullptr, load.root, outputs);
    simulation->add(refresh.get(), OutputSignalListener_RECOMMENDED_PRIO);
  }
  // Each call hands over the same objects, so calling it twice adds the same scene again, and
  // calling it on the other scene moves the adapter there.
  void addTo(RuvoAdapter& adapter, const std::string& endpoint) {
    adapter.add_listeners(simulation.get(), endpoint, load.root, inputs, outputs, refresh.get(), 0.01, true);
  }
  /// The bridge's output listeners that the simulation holds.
  int bridgeListeners() const {
    // Counted in the simulation itself, so a listener that the adapter has dropped but not removed
    // would still show.
    int count = 0;
    for (auto* listener : simulation->getEventListeners()) count += dynamic_cast<RuvoOutputListener*>(listener) != nullptr;
    return count;
  }

  // Declared first, so it is constructed before the scene's other members and destroyed after
  // them.
  zelk::AutoInit engine;
  tavrin::bundletest::Load load;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  std::shared_ptr<InputSignalQueue> inputs = InputSignalQueue::create();
  std::shared_ptr<OutputSignalQueue> outputs = OutputSignalQueue::create();
  zelk::ref_ptr<OutputSignalListener> refresh;
};

// Plays both ends in one thread: the controller sends a request, and the test drives the adapter
// by hand until the reply is there.
class AdapterTest : public ::testing::Test {
 protected:
  // Serving and receiving alternate because the frame may not have arrived at the first try. The
  // result of `serve` is ignored, and the reply is empty if polling ends without one.
  std::optional<std::string> exchange(const std::string& frame, const std::function<bool()>& serve) {
    controller.sendFrame(frame);
    std::optional<std::string> reply;
    pollUntil([&] {
      serve();
      return (reply = controller.tryReceive()).has_value();
    });
    return reply;
  }
  // The time 0.5 is what a sensor request answered this way reports, which tells it from a reply
  // made by a step.
  std::optional<std::string> exchange(const std::string& frame) {
    return exchange(frame, [&] { return adapter->manualPreFrame(0.5); });
  }
  static std::string sensorRequest() {
    return request<pb::SensorRequestMessage>(pb::SensorRequestMessageType).SerializeAsString();
  }

  // The directory comes before the controller, whose initializer needs its endpoint. The adapter
  // comes before the scenes and so is destroyed after them, unless a test resets it.
  ruvo::test::TempDir dir;
  Controller controller{dir.endpoint()};
  std::unique_ptr<RuvoAdapter> adapter = std::make_unique<RuvoAdapter>();
  Scene first{"one"}, second{"two"};
};

TEST_F(AdapterTest, OneBindOneListeningLineOneLiveOutputListener) {
  EXPECT_FALSE(adapter->manualPreFrame(0));
  LogCapture log;
  first.addTo(*adapter, dir.endpoint());
  // Kept to compare later: both must be the same objects after the adapter has moved to another
  // scene.
  auto server = adapter->getServer();
  auto input = adapter->getInputListener();
  EXPECT_EQ(first.bridgeListeners(), 1);
  EXPECT_EQ(adapter->getOutputListener()->getPriority(), 90);

  // A different endpoint on a later call changes nothing: the old listener is replaced, not joined
  // by a second one, and the first bind stays.
  first.addTo(*adapter, dir.endpoint("other.sock"));
  EXPECT_EQ(first.bridgeListeners(), 1);
  second.addTo(*adapter, dir.endpoint("third.sock"));
  EXPECT_EQ(first.bridgeListeners(), 0);
  EXPECT_EQ(second.bridgeListeners(), 1);
  EXPECT_EQ(adapter->getServer(), server);
  EXPECT_EQ(adapter->getInputListener(), input);
  int listening = 0;
  // Each match adds 1. The capture began before the first `addTo`, so it covers all three calls,
  // of which one may bind.
  for (const auto& line : log.lines()) listening += line.starts_with("info Ruvo is listening on ");
  EXPECT_EQ(listening, 1);
  // Dropping the first six characters of the endpoint leaves the path of the socket file, which
  // would exist had the second call bound it.
  EXPECT_FALSE(std::filesystem::exists(dir.endpoint("other.sock").substr(6)));

  // The newest scene, queue and listeners serve the connection.
  auto handshake = decode<pb::HandshakeMessage>(
      exchange(request<pb::HandshakeInitMessage>(pb::HandshakeInitMessageType).SerializeAsString()),
      pb::HandshakeMessageType);
  EXPECT_TRUE(handshake.objects().contains("two"));
  auto control = controlMessage();
  (*control.mutable_objects())["two"].add_angles(0.5);
  controller.send(control);
  // Polled until the control message has been taken in; its single angle then stands as one signal
  // in the second scene's queue.
  ASSERT_TRUE(pollUntil([&] { return adapter->manualPreFrame(0); }));
  EXPECT_EQ(second.inputs->size(), 1u);
  EXPECT_TRUE(first.inputs->empty());
  // A control message is answered after the step, by the output listener's `last`, so no reply can
  // be awaited before this call.
  second.simulation->stepForward();
  std::optional<std::string> reply;
  ASSERT_TRUE(pollUntil([&] { return (reply = controller.tryReceive()).has_value(); }));
  auto sensors = decode<pb::SensorMessage>(reply, pb::SensorMessageType);
  EXPECT_DOUBLE_EQ(sensors.simvars().simulatedtime(), 0.01);
  EXPECT_TRUE(sensors.objects().contains("two"));

  // A sensor request needs no step: the answer carries the time given to manualPreFrame, exactly
  // 0.5.
  auto answer = decode<pb::SensorMessage>(exchange(sensorRequest()), pb::SensorMessageType);
  EXPECT_TRUE(answer.objects().contains("two"));
  EXPECT_EQ(answer.simvars().simulatedtime(), 0.5);
}

// A model without robots (the save of a cell among them) is said to hold
// none each time it is served, and its handshake lists none; a model of
// robots is not.
TEST_F(AdapterTest, AModelWithoutRobotsIsSaidToHoldNone) {
  // The robot name is unused here because a text is given.
  Scene saved{"", "Scene is Physics3D.System:\n    body is Physics3D.Bodies.RigidBody\n"};
  const std::string none =
      "warning The model Scene holds no robot: the handshake lists none, and no control message reaches anything. "
      "Robots are served from the model's Robotics.Robots.Robot members with a Robotics.Signals.RobotInput or "
      "RobotOutput, which a save of a model does not keep";
  auto count = [&](const LogCapture& log) {
    const auto lines = log.lines();
    return std::count(lines.begin(), lines.end(), none);
  };
  {
    // The inner block ends this capture before the next begins, so the two counts stay apart.
    LogCapture log;
    first.addTo(*adapter, dir.endpoint());
    EXPECT_EQ(count(log), 0);
  }
  LogCapture log;
  saved.addTo(*adapter, dir.endpoint());
  auto handshake = decode<pb::HandshakeMessage>(
      exchange(request<pb::HandshakeInitMessage>(pb::HandshakeInitMessageType).SerializeAsString()),
      pb::HandshakeMessageType);
  EXPECT_EQ(handshake.objects_size(), 0);
  saved.addTo(*adapter, dir.endpoint());
  // Two `addTo` calls, two warnings; the handshake between them adds none.
  EXPECT_EQ(count(log), 2);
}

TEST_F(AdapterTest, FailedBindLeavesNoServerBehind) {
  // The failed call must leave the adapter as it was before, so that the same object can bind to a
  // good endpoint below.
  EXPECT_THROW(first.addTo(*adapter, "nonsense://endpoint"), std::runtime_error);
  EXPECT_FALSE(adapter->getServer());
  EXPECT_FALSE(adapter->manualPreFrame(0));
  LogCapture log;
  first.addTo(*adapter, dir.endpoint());
  EXPECT_THAT(log.lines(), Contains("info Ruvo is listening on " + dir.endpoint()));
  EXPECT_TRUE(decode<pb::SensorMessage>(exchange(sensorRequest()), pb::SensorMessageType).objects().contains("one"));
}

TEST_F(AdapterTest, NullArgumentsAreRefused) {
  EXPECT_THROW(adapter->add_listeners(nullptr, dir.endpoint(), first.load.root, first.inputs, first.outputs,
                                      first.refresh.get(), 0.01, true),
               std::invalid_argument);
  EXPECT_THROW(adapter->add_listeners(first.simulation.get(), dir.endpoint(), first.load.root, first.inputs,
                                      first.outputs, nullptr, 0.01, true),
               std::invalid_argument);
  // The endpoint was valid in both calls, so a missing server shows that the arguments are checked
  // before the bind.
  EXPECT_FALSE(adapter->getServer());
}

TEST_F(AdapterTest, PendingResetGoesToTheNextOutputListener) {
  first.addTo(*adapter, dir.endpoint());
  adapter->sendResetMessage();
  EXPECT_TRUE(adapter->willSendResetMessage());
  second.addTo(*adapter, dir.endpoint());
  EXPECT_FALSE(adapter->willSendResetMessage());
  // The first request gets the reset in place of sensor values. Sending it clears the flag, so the
  // second request gets values again.
  decode<pb::ResetMessage>(exchange(sensorRequest()), pb::ResetMessageType);
  decode<pb::SensorMessage>(exchange(sensorRequest()), pb::SensorMessageType);
}

// A listener that outlives its adapter answers with an error, not through
// the adapter it no longer has.
TEST_F(AdapterTest, InputListenerOutlivingTheAdapter) {
  first.addTo(*adapter, dir.endpoint());
  auto input = adapter->getInputListener();
  adapter.reset();
  // The listener is driven directly, since the default `exchange` would go through the adapter
  // that is now gone.
  auto reply = exchange(sensorRequest(), [&] { return input->preFrame(0); });
  EXPECT_EQ(decode<pb::ErrorMessage>(reply, pb::ErrorMessageType).errormessage(),
            "No sensor values are available for this request");
}

TEST_F(AdapterTest, OtherThreadsLeaveTheConnectionAlone) {
  first.addTo(*adapter, dir.endpoint());
  controller.sendFrame(sensorRequest());
  // Gives the request time to arrive, so that the refusal below is not just a poll that found
  // nothing.
  std::this_thread::sleep_for(20ms);
  LogCapture log;
  // Starts as true, so a false afterwards can only come from the call in the other thread.
  bool polled = true;
  std::thread([&] { polled = adapter->manualPreFrame(0); }).join();
  EXPECT_FALSE(polled);
  EXPECT_THAT(log.lines(), Contains(HasSubstr("manualPreFrame called off the thread that steps the simulation")));
  // Had the other thread received the request, the server would now owe a reply.
  EXPECT_FALSE(adapter->getServer()->must_send());
  // The request is still there for the owner's thread.
  std::optional<std::string> reply;
  ASSERT_TRUE(pollUntil([&] {
    adapter->manualPreFrame(0);
    return (reply = controller.tryReceive()).has_value();
  }));
  decode<pb::SensorMessage>(reply, pb::SensorMessageType);
}

}  // namespace
}  // namespace zelktavrin::test
