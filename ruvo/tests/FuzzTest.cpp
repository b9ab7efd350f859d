// Random and mutated frames through the decoder and every reader: each either
// works or throws std::runtime_error, and never reads outside the message
// (the sanitizer build checks the latter).

#include "RuvoTestSupport.h"

#include <ruvo/ControlMessage.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/MessageSerializer.h>
#include <ruvo/SensorMessageBuilder.h>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string_view>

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

/// The decoder reads a frame's kind without keeping its other fields; the
/// frames it refuses as broken and the kinds it reads must be protobuf's own.
void decodeAndRead(const std::string& frame) {
  protobuf::Message generic;
  bool readable = generic.ParseFromString(frame);
  std::unique_ptr<Message> message;
  try {
    message = MessageSerializer().fromBytes(frame);
  } catch (const std::runtime_error& error) {
    EXPECT_EQ(std::string_view(error.what()).starts_with(
                  "Malformed message: the bytes are not a valid ruvo.protobuf.Message encoding"),
              !readable)
        << error.what() << " for " << ::testing::PrintToString(frame);
    if (readable && std::string_view(error.what()).starts_with("Serializing not implemented for: ")) {
      EXPECT_THAT(error.what(), ::testing::HasSubstr(fmt::format(
                                    "messageType: {} ", static_cast<int>(generic.messagetype()))));
    }
    return;
  }
  ASSERT_NE(message, nullptr);
  EXPECT_TRUE(readable);
  EXPECT_EQ(message->messageType(), generic.messagetype());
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

/// `count` groups of field 3 nested in each other after kind 7.
std::string nestedGroups(int count) {
  return "\x08\x07" + std::string(count, '\x1B') + std::string(count, '\x1C');
}

// Frames at the edges of the encoding rules, where a reader of the kind alone
// could part from protobuf's own reading.
TEST(Fuzz, EdgesOfTheEncoding) {
  using test::bytes;
  std::string frames[] = {
      nestedGroups(100), nestedGroups(101),
      bytes({0x08, 0x07, 0x1B, 0x24}),       // a group closed by another field's end
      bytes({0x08, 0x07, 0x1B}),             // a group never closed
      bytes({0x08, 0x07, 0x0C}),             // an end of a group never opened
      bytes({0x08, 0x07, 0xF8, 0x80, 0x80, 0x80, 0x00, 0x01}), // a five-byte tag
      bytes({0x08, 0x07, 0xF8, 0x80, 0x80, 0x80, 0x70, 0x01}), // ... whose value overflows
      bytes({0x08, 0x07, 0xF8, 0x80, 0x80, 0x80, 0x80, 0x00, 0x01}), // a six-byte tag
      bytes({0x08, 0x87, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), // kind in ten bytes
      bytes({0x08, 0x87, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x00}), // in eleven
      bytes({0x08, 0x07, 0x7A, 0x81, 0x80, 0x80, 0x80, 0x00, 0x00}), // a five-byte length
      bytes({0x08, 0x07, 0x7A, 0xFF, 0xFF, 0xFF, 0xFF, 0x0F}),       // a length of 4 GB
      bytes({0x08, 0x07, 0x7A, 0x05, 0x00}),                         // a length past the end
      bytes({0x08, 0x07, 0x00}), bytes({0x08, 0x07, 0x02, 0x00}),    // field number 0
      bytes({0x08, 0x07, 0x0E}), bytes({0x08, 0x07, 0x0F}),          // wire types 6 and 7
      bytes({0x08, 0x07, 0x79, 0, 0, 0, 0, 0, 0, 0}),                // fixed64 cut short
      bytes({0x08, 0x07, 0x7D, 0, 0, 0, 0}),                         // whole fixed32
      bytes({0x08, 0x07, 0x08, 0x02}), bytes({0x08, 0x02, 0x08, 0x07}), // the last kind counts
      bytes({0x08, 0x07, 0x10, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x01}), // an id in ten
  };
  for (const std::string& frame : frames)
    decodeAndRead(frame);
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
