// Random and mutated frames through the decoder and every reader: each either
// works or throws std::runtime_error, and never reads outside the message
// (the sanitizer build checks the latter).

#include <ruvo/ControlMessage.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/MessageSerializer.h>
#include <ruvo/SensorMessageBuilder.h>

#include <gtest/gtest.h>

#include <functional>
#include <random>

namespace ruvo {
namespace {

const std::string kRobot = "arm";
const std::string kSensor = "s";

/// Runs a reader, accepting the errors the readers are documented to throw.
void tolerate(const std::function<void()>& read) {
  try {
    read();
  } catch (const std::runtime_error&) {
  }
}

void readEverything(Message& message) {
  if (auto* control = dynamic_cast<ControlMessage*>(&message)) {
    tolerate([&] { control->angles(kRobot); });
    tolerate([&] { control->angularVelocities(kRobot); });
    tolerate([&] { control->torques(kRobot); });
    tolerate([&] { control->values(kRobot); });
    tolerate([&] { control->controlEvent(kRobot, "grip"); });
  } else if (auto* sensor = dynamic_cast<SensorMessage*>(&message)) {
    sensor->simulatedTime();
    tolerate([&] { sensor->angles(kRobot); });
    tolerate([&] { sensor->objectPosition(kRobot); });
    tolerate([&] { sensor->objectRPY(kRobot); });
    tolerate([&] { sensor->sensor(kRobot, kSensor); });
    for (int index : {-1, 0, 1, 2, 3, 100}) {
      tolerate([&] { sensor->sensorBool(kRobot, kSensor, index); });
      tolerate([&] { sensor->sensorDouble(kRobot, kSensor, index); });
      tolerate([&] { sensor->sensorVec3(kRobot, kSensor, index); });
    }
  } else if (auto* handshake = dynamic_cast<HandshakeMessage*>(&message)) {
    handshake->simulationSettings();
    for (const std::string& robot : handshake->objects()) {
      handshake->controlsInOrder(robot);
      handshake->controlTypesInOrder(robot);
      handshake->jointSensors(robot);
      handshake->objectSensors(robot);
      for (const std::string& event : handshake->controlEvents(robot))
        handshake->controlEvent(robot, event);
      tolerate([&] { handshake->sensors(robot, kSensor); });
    }
  }
  message.debugString();
  message.serializeToBytes();
}

void decodeAndRead(const std::string& frame) {
  std::unique_ptr<Message> message;
  try {
    message = MessageSerializer().fromBytes(frame);
  } catch (const std::runtime_error&) {
    return;
  }
  ASSERT_NE(message, nullptr);
  readEverything(*message);
}

/// Well-formed frames of the three kinds that carry content.
std::vector<std::string> seeds() {
  protobuf::ControlMessage control;
  control.set_messagetype(protobuf::ControlMessageType);
  auto& arm = (*control.mutable_objects())[kRobot];
  arm.add_angles(1.0);
  arm.add_torques(2.0);
  (*arm.mutable_controlevents())["grip"] = true;

  auto sensors = SensorMessageBuilderImpl::builder();
  sensors->object(kRobot)
      .withAngles({1, 2})
      .withPosition({1, 2, 3})
      .withRPY({4, 5, 6})
      .withSensor(kSensor)
      .withActivated(true)
      .withAngle(0.5)
      .withVelocity3d({7, 8, 9});

  auto handshake = HandshakeMessageBuilderImpl::builder();
  handshake->withSimulationSettings({0.01})
      .withRobot(kRobot)
      .withControlsInOrder({"j1"})
      .withControlTypesInOrder({ValueType::Angle})
      .withSensor(kSensor)
      .withTypesInOrder({ValueType::Position})
      .withControlEvent("grip", ValueType::Activated);

  return {control.SerializeAsString(),
          sensors->withSimulatedTime(1).build()->serializeToBytes(),
          handshake->build()->serializeToBytes()};
}

TEST(Fuzz, RandomBytes) {
  ::google::protobuf::LogSilencer quiet; // bad UTF-8 is logged by protobuf too
  std::mt19937 random(20261212);
  std::uniform_int_distribution<int> length(0, 48);
  std::uniform_int_distribution<int> byte(0, 255);
  for (int i = 0; i < 20000; ++i) {
    std::string frame(length(random), '\0');
    for (char& c : frame)
      c = static_cast<char>(byte(random));
    // Half of the frames start with a valid kind, to reach the readers.
    if (i % 2 == 0 && !frame.empty())
      frame = std::string{0x08, static_cast<char>(i % 7)} + frame;
    decodeAndRead(frame);
  }
}

TEST(Fuzz, MutatedMessages) {
  ::google::protobuf::LogSilencer quiet;
  std::mt19937 random(7);
  std::uniform_int_distribution<int> byte(0, 255);
  for (const std::string& seed : seeds()) {
    decodeAndRead(seed);
    for (int i = 0; i < 5000; ++i) {
      std::string frame = seed;
      std::uniform_int_distribution<size_t> position(0, frame.size() - 1);
      for (int flips = 1 + i % 3; flips > 0; --flips)
        frame[position(random)] = static_cast<char>(byte(random));
      if (i % 5 == 0)
        frame.resize(position(random));
      decodeAndRead(frame);
    }
  }
}

} // namespace
} // namespace ruvo
