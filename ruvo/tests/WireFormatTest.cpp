// Byte-exact encodings of the wire format, and the serializer's decoding of
// frames into message objects.

#include "RuvoTestSupport.h"

#include <ruvo/ControlMessage.h>
#include <ruvo/ErrorMessageBuilder.h>
#include <ruvo/HandshakeInitMessage.h>
#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/MessageSerializer.h>
#include <ruvo/ResetMessageBuilder.h>
#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/SensorRequestMessage.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sstream>
#include <typeinfo>

namespace ruvo {
namespace {

using test::bytes;
using ::testing::StartsWith;

// The lists differ in length on purpose of coverage: two controls against one joint sensor, so a
// decoder that took one length for both would show up in the round trip. The stream test reads the
// time step of 0.01 back from this message.
std::unique_ptr<HandshakeMessage> fullHandshake() {
  auto builder = HandshakeMessageBuilderImpl::builder();
  builder->withControlType(ValueType::Multiple).withSimulationSettings({0.01});
  builder->withRobot("arm")
      .withControlsInOrder({"j1", "j2"})
      .withControlTypesInOrder({ValueType::Angle, ValueType::Torque1D})
      .withJointSensors({ValueType::Angle})
      .withJointSensorsInOrder({"j1"})
      .withObjectSensors({ValueType::Position, ValueType::RPY})
      .withSensor("gripper")
      .withTypesInOrder({ValueType::Activated})
      .withControlEvent("grip", ValueType::Activated);
  return builder->build();
}

// The stream test expects 1.25 and the angles 0.5 and -1.0 from here, so change them together. All
// three are exact in binary, which lets the angle vectors be compared with plain equality.
std::unique_ptr<SensorMessage> fullSensorMessage() {
  auto builder = SensorMessageBuilderImpl::builder();
  builder->object("arm")
      .withAngles({0.5, -1.0})
      .withAngularVelocities({2.0})
      .withTorques({3.0})
      .withPosition({1, 2, 3})
      .withRPY({0.1, 0.2, 0.3})
      .withSensor("gripper")
      .withActivated(true)
      .withForce3d({4, 5, 6});
  return builder->withSimulatedTime(1.25).build();
}

// Each protobuf field starts with a tag, the field number times eight plus the wire type: 0x08 is
// field 1 as a varint, 0x1A is field 3 with a length. The text "x" therefore becomes 1A 01 78,
// which is tag, length one, letter.
TEST(WireFormat, EncodesTheDocumentedBytes) {
  // The kind is left unset because this message has kind 0, and a zero scalar is not written. Its
  // expected bytes therefore hold the version alone, without a leading 0x08.
  auto init = std::make_unique<protobuf::HandshakeInitMessage>();
  init->set_version(protobuf::CURRENT_VERSION);
  auto request = std::make_unique<protobuf::SensorRequestMessage>();
  request->set_messagetype(protobuf::SensorRequestMessageType);
  auto timed = HandshakeMessageBuilderImpl::builder();
  // A zero inside the settings is dropped, but the settings themselves are still present, which
  // gives 2A 00: a submessage of length zero. The empty handshake row has no such bytes, so unset
  // and zero stay distinguishable.
  timed->withSimulationSettings({0.0});

  struct Case {
    const char* name;
    std::string encoded;
    std::string expected;
  } cases[] = {
      {"handshake request, current version", HandshakeInitMessage(std::move(init)).serializeToBytes(),
       bytes({0x10, 0x01})},
      {"sensor request", SensorRequestMessage(std::move(request)).serializeToBytes(),
       bytes({0x08, 0x06})},
      {"reset", ResetMessageBuilder::builder()->build()->serializeToBytes(), bytes({0x08, 0x04})},
      {"error without its kind", ErrorMessageBuilder::builder()->withMessage("x").build()->serializeToBytes(),
       bytes({0x08, 0x05, 0x1A, 0x01, 0x78})},
      {"empty handshake", HandshakeMessageBuilderImpl::builder()->build()->serializeToBytes(),
       bytes({0x08, 0x01, 0x10, 0x01})},
      {"handshake with a zero time step", timed->build()->serializeToBytes(),
       bytes({0x08, 0x01, 0x10, 0x01, 0x2A, 0x00})},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.encoded, c.expected) << c.name;
}

// An empty frame is a valid protobuf message with every field at its default, so it has kind 0 and
// must decode as a handshake request, not fail.
TEST(WireFormat, FromBytesPicksTheClassByKind) {
  struct Case {
    std::string frame;
    // Held by reference because type_info cannot be copied; the objects typeid refers to live
    // until the program ends.
    const std::type_info& type;
    protobuf::MessageType kind;
  } cases[] = {
      {"", typeid(HandshakeInitMessage), protobuf::HandshakeInitMessageType},
      {bytes({0x08, 0x01}), typeid(HandshakeMessage), protobuf::HandshakeMessageType},
      {bytes({0x08, 0x02}), typeid(ControlMessage), protobuf::ControlMessageType},
      {bytes({0x08, 0x03}), typeid(SensorMessage), protobuf::SensorMessageType},
      {bytes({0x08, 0x04}), typeid(ResetMessage), protobuf::ResetMessageType},
      {bytes({0x08, 0x05}), typeid(ErrorMessage), protobuf::ErrorMessageType},
      {bytes({0x08, 0x06}), typeid(SensorRequestMessage), protobuf::SensorRequestMessageType},
      // A field 1 of the wrong wire type is an unknown field: the kind stays 0.
      {bytes({0x0A, 0x01, 0x06}), typeid(HandshakeInitMessage), protobuf::HandshakeInitMessageType},
  };
  for (const Case& c : cases) {
    // The serializer is a temporary that is gone after this statement, so the message has to stand
    // on its own.
    std::unique_ptr<Message> message = MessageSerializer().fromBytes(c.frame);
    ASSERT_NE(message, nullptr);
    // Through a reference to the polymorphic base, typeid yields the class of the object itself;
    // applied to the smart pointer it would yield the pointer's type.
    const Message& decoded = *message;
    EXPECT_EQ(typeid(decoded), c.type) << c.kind;
    EXPECT_EQ(message->messageType(), c.kind);
  }
  // An error frame without a text field is accepted and reads as empty text. The reference cast
  // throws if the class is another one.
  auto error = MessageSerializer().fromBytes(bytes({0x08, 0x05}));
  EXPECT_EQ(dynamic_cast<ErrorMessage&>(*error).message(), "");
}

// Two kinds of failure are told apart by the start of the text: frames that parse but carry an
// unassigned kind, and bytes that do not parse. In the row 08 02 12 05 0A, the tag 0x12 announces
// five bytes and only one follows.
TEST(WireFormat, FromBytesRefusesKindsOutOfRangeAndBrokenBytes) {
  struct Case {
    std::string frame;
    const char* start;
  } cases[] = {
      {bytes({0x08, 0x07}), "Serializing not implemented for: messageType: 7 (a frame of 2 bytes)"},
      {bytes({0x08, 0x7F}), "Serializing not implemented for: messageType: 127 (a frame of 2 bytes)"},
      // -1 as a ten-byte varint.
      {bytes({0x08, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x01}),
       "Serializing not implemented for: messageType: -1 (a frame of 11 bytes)"},
      {bytes({0x08}), "Malformed message: "},
      {bytes({0xFF, 0xFF, 0xFF}), "Malformed message: "},
      {bytes({0x08, 0x02, 0x12, 0x05, 0x0A}), "Malformed message: "},
      // A string that is not UTF-8 in an error message's text.
      {bytes({0x08, 0x05, 0x1A, 0x01, 0xFF}), "Malformed message: "},
  };
  ::google::protobuf::LogSilencer quiet; // protobuf logs the bad UTF-8 as well
  // A missing exception is recorded without leaving the loop, so the remaining rows still run.
  // Only runtime_error is caught; an exception of an unrelated type ends the test as a failure.
  for (const Case& c : cases) {
    try {
      MessageSerializer().fromBytes(c.frame);
      ADD_FAILURE() << "no error for a frame of " << c.frame.size() << " bytes";
    } catch (const std::runtime_error& error) {
      EXPECT_THAT(error.what(), StartsWith(c.start));
    }
  }
}

// The kind field alone decides the class. Here it is absent and thus 0, so the control data in the
// frame does not make it a control message.
TEST(WireFormat, ControlMessageWithoutKindIsAHandshakeRequest) {
  protobuf::ControlMessage control;
  (*control.mutable_objects())["arm"].add_angles(1.0);
  auto message = MessageSerializer().fromBytes(control.SerializeAsString());
  EXPECT_NE(dynamic_cast<HandshakeInitMessage*>(message.get()), nullptr);
}

// Numbers without a name must pass through decoding and encoding as they are, both in a single
// field and in a repeated one.
TEST(WireFormat, UnnamedValueTypeNumbersSurvive) {
  protobuf::HandshakeMessage wire;
  wire.set_messagetype(protobuf::HandshakeMessageType);
  wire.set_controltype(static_cast<protobuf::ValueType>(13));
  auto& arm = (*wire.mutable_objects())["arm"];
  arm.add_jointsensors(static_cast<protobuf::ValueType>(14));
  auto message = toHandshakeMessage(MessageSerializer().fromBytes(wire.SerializeAsString()));
  ASSERT_NE(message, nullptr);
  EXPECT_EQ(static_cast<int>(message->controlType()), 13);
  EXPECT_EQ(message->jointSensors("arm"), std::vector{static_cast<ValueType>(14)});
  // The map has a single entry, so the order of entries cannot make the two encodings differ.
  EXPECT_EQ(message->serializeToBytes(), wire.SerializeAsString());
}

TEST(WireFormat, BuiltMessagesComeBackAsTheSameClassAndBytes) {
  std::unique_ptr<Message> built[] = {
      fullHandshake(),
      fullSensorMessage(),
      ErrorMessageBuilder::builder()->withMessage("bad").build(),
      ResetMessageBuilder::builder()->build(),
  };
  for (const auto& message : built) {
    // Encoding goes through the serializer here and through the message itself below, so the
    // comparison also holds the two routes to the same bytes.
    std::string encoded = MessageSerializer().serializeToString(*message);
    auto decoded = MessageSerializer().fromBytes(encoded);
    const Message& original = *message;
    const Message& back = *decoded;
    EXPECT_EQ(typeid(back), typeid(original));
    EXPECT_EQ(decoded->serializeToBytes(), encoded);
    EXPECT_EQ(decoded->debugString(), message->debugString());
  }
}

TEST(WireFormat, EncodingIsTheSameForTheSameContent) {
  // Map entries are written in key order, whatever order they were added in.
  auto forward = SensorMessageBuilderImpl::builder();
  forward->object("a").object("b").object("c");
  auto backward = SensorMessageBuilderImpl::builder();
  backward->object("c").object("b").object("a");
  // Both sides get the same time, which leaves the order of the object calls as the only
  // difference.
  EXPECT_EQ(forward->withSimulatedTime(0).build()->serializeToBytes(),
            backward->withSimulatedTime(0).build()->serializeToBytes());
}

TEST(WireFormat, StreamReadersParseWholeMessages) {
  std::istringstream sensorStream(fullSensorMessage()->serializeToBytes());
  auto sensor = MessageSerializer().sensorMessageFromIStream(&sensorStream);
  EXPECT_DOUBLE_EQ(sensor->simulatedTime(), 1.25);
  EXPECT_EQ(sensor->angles("arm"), (std::vector{0.5, -1.0}));

  std::istringstream handshakeStream(fullHandshake()->serializeToBytes());
  auto handshake = MessageSerializer().handshakeMessageFromIStream(&handshakeStream);
  EXPECT_DOUBLE_EQ(handshake->simulationSettings().timeStep, 0.01);

  // The tag 0x1A is followed by a length of 0x10, so sixteen bytes are promised and one is there.
  // A null stream must end in the same exception type, not in a crash.
  std::istringstream broken(bytes({0x1A, 0x10, 0x0A}));
  EXPECT_THROW(MessageSerializer().sensorMessageFromIStream(&broken), std::runtime_error);
  EXPECT_THROW(MessageSerializer().handshakeMessageFromIStream(nullptr), std::runtime_error);
}

} // namespace
} // namespace ruvo
