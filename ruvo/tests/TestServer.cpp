// A scripted remote-control server for the end-to-end test: serves one robot
// "arm" on the endpoint given as its argument, answering each request as the
// simulation would, until the client sends an error message or nothing has
// come for the idle limit.
//
//   ruvo_test_server ipc:///tmp/x/ruvo.sock
//
// Exit status: 0 after the client's error message, 1 when idle too long,
// 2 on a usage error.

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/ResetMessageBuilder.h>
#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/Server.h>

#include <chrono>
#include <cstdio>
#include <thread>

namespace {

using namespace std::chrono_literals;
using ruvo::ValueType;

constexpr double kTimeStep = 0.01;
constexpr auto kIdleLimit = 20s;

/// The state of the pretend simulation.
struct Scene {
  double time = 0.0;
  std::vector<double> angles{0.0, 0.0};
  bool gripping = false;
};

std::unique_ptr<ruvo::Message> handshake() {
  auto builder = ruvo::HandshakeMessageBuilderImpl::builder();
  builder->withControlType(ValueType::Angle).withSimulationSettings({kTimeStep});
  builder->withRobot("arm")
      .withControlsInOrder({"shoulder", "elbow"})
      .withControlTypesInOrder({ValueType::Angle, ValueType::Angle})
      .withJointSensors({ValueType::Angle, ValueType::Angle})
      .withJointSensorsInOrder({"shoulder", "elbow"})
      .withObjectSensors({ValueType::Position, ValueType::RPY})
      .withSensor("gripper")
      .withTypesInOrder({ValueType::Activated})
      .withControlEvent("grip", ValueType::Activated);
  return builder->build();
}

std::unique_ptr<ruvo::Message> sensors(const Scene& scene) {
  auto builder = ruvo::SensorMessageBuilderImpl::builder();
  builder->object("arm")
      .withAngles(scene.angles)
      .withPosition({1, 2, 3})
      .withRPY({0, 0, 0.5})
      .withSensor("gripper")
      .withActivated(scene.gripping);
  return builder->withSimulatedTime(scene.time).build();
}

/// One step of the pretend simulation: the joints take the commanded angles.
void step(Scene& scene, const ruvo::ControlMessage& control) {
  scene.time += kTimeStep;
  if (!control.has_object("arm"))
    return;
  std::vector<double> angles = control.angles("arm");
  if (angles.size() == scene.angles.size())
    scene.angles = angles;
  if (control.hasControlEvent("arm", "grip"))
    scene.gripping = control.controlEvent("arm", "grip");
}

/// Answers one request; false when the client asked the server to stop.
bool answer(ruvo::Server& server, const ruvo::Message& request, Scene& scene) {
  switch (request.messageType()) {
  case ruvo::protobuf::HandshakeInitMessageType:
    server.send(*handshake());
    return true;
  case ruvo::protobuf::ControlMessageType:
    step(scene, dynamic_cast<const ruvo::ControlMessage&>(request));
    server.send(*sensors(scene));
    return true;
  case ruvo::protobuf::SensorRequestMessageType:
    server.send(*sensors(scene));
    return true;
  case ruvo::protobuf::ResetMessageType:
    scene = Scene{};
    server.send(*ruvo::ResetMessageBuilder::builder()->build());
    return true;
  case ruvo::protobuf::ErrorMessageType:
    return false;
  default:
    server.send(*ruvo::ErrorMessageBuilder::builder()
                     ->withMessage("Sorry, but answering your message is not implemented on "
                                   "this server yet")
                     .build());
    return true;
  }
}

} // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <endpoint>\n", argv[0]);
    return 2;
  }
  ruvo::Server server;
  server.bind(argv[1]);
  Scene scene;
  auto lastRequest = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() - lastRequest < kIdleLimit) {
    std::unique_ptr<ruvo::Message> request = server.must_recv() ? server.receive(false) : nullptr;
    if (!request) {
      std::this_thread::sleep_for(1ms);
      continue;
    }
    lastRequest = std::chrono::steady_clock::now();
    if (!answer(server, *request, scene))
      return 0;
  }
  std::fprintf(stderr, "no request for %lld s, giving up\n",
               static_cast<long long>(kIdleLimit.count()));
  return 1;
}
