// The handshake builder and the readers of the handshake message.

#include <ruvo/HandshakeMessageBuilder.h>
#include <ruvo/ResetMessageBuilder.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace ruvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// One chain walks through several levels: withSensor directs the next withTypesInOrder to that
// sensor, while withControlEvent and withRobot, called from there, go back to the robot and on to
// the next one. Each robot and sensor gets different contents, so a value filed under the wrong
// name fails one of the checks below.
TEST(HandshakeMessageBuilder, BuildsWhatTheServerDescribes) {
  auto builder = HandshakeMessageBuilderImpl::builder();
  builder->withControlType(ValueType::Angle).withSimulationSettings({0.02});
  builder->withRobot("arm")
      .withControlsInOrder({"shoulder", "elbow"})
      .withControlTypesInOrder({ValueType::Angle, ValueType::Angle})
      .withJointSensors({ValueType::Angle, ValueType::Torque1D})
      .withJointSensorsInOrder({"shoulder", "elbow"})
      .withObjectSensors({ValueType::Position, ValueType::RPY})
      .withSensor("camera")
      .withTypesInOrder({ValueType::Position, ValueType::Velocity3D})
      .withSensor("gripper")
      .withTypesInOrder({ValueType::Activated})
      .withControlEvent("grip", ValueType::Activated)
      .withRobot("cart")
      .withControlsInOrder({"wheel"});
  auto message = builder->build();

  EXPECT_EQ(message->messageType(), protobuf::HandshakeMessageType);
  EXPECT_DOUBLE_EQ(message->simulationSettings().timeStep, 0.02);
  EXPECT_EQ(message->controlType(), ValueType::Angle);
  // ElementsAre also checks the order, so objects() has to return the names in a stable one. Here
  // "arm" before "cart" fits both the order of the calls and the alphabet.
  EXPECT_THAT(message->objects(), ElementsAre("arm", "cart"));
  EXPECT_THAT(message->controlsInOrder("arm"), ElementsAre("shoulder", "elbow"));
  EXPECT_THAT(message->controlTypesInOrder("arm"), ElementsAre(ValueType::Angle, ValueType::Angle));
  EXPECT_THAT(message->jointSensors("arm"), ElementsAre(ValueType::Angle, ValueType::Torque1D));
  EXPECT_THAT(message->jointSensorsInOrder("arm"), ElementsAre("shoulder", "elbow"));
  EXPECT_THAT(message->objectSensors("arm"), ElementsAre(ValueType::Position, ValueType::RPY));
  EXPECT_THAT(message->sensors("arm", "camera"),
              ElementsAre(ValueType::Position, ValueType::Velocity3D));
  EXPECT_THAT(message->sensors("arm", "gripper"), ElementsAre(ValueType::Activated));
  EXPECT_THAT(message->controlEvents("arm"), ElementsAre("grip"));
  EXPECT_EQ(message->controlEvent("arm", "grip"), ValueType::Activated);
  EXPECT_THAT(message->controlsInOrder("cart"), ElementsAre("wheel"));
  // A robot described without events gives an empty list; only an unknown robot makes this reader
  // throw.
  EXPECT_THAT(message->controlEvents("cart"), IsEmpty());
}

// Naming a robot or sensor again continues its entry instead of adding a second one. The control
// names {"a"} then {"b", "c"} end as b, c, but the kinds {Angle} then {Torque1D} end as both. An
// event named again takes its new kind.
TEST(HandshakeMessageBuilder, NameListsReplaceAndKindListsAppend) {
  auto builder = HandshakeMessageBuilderImpl::builder();
  builder->withRobot("arm")
      .withControlsInOrder({"a"})
      .withControlTypesInOrder({ValueType::Angle})
      .withControlEvent("grip", ValueType::Angle)
      .withSensor("s")
      .withTypesInOrder({ValueType::Angle})
      .withRobot("arm")
      .withControlsInOrder({"b", "c"})
      .withControlTypesInOrder({ValueType::Torque1D})
      .withControlEvent("grip", ValueType::Activated)
      .withSensor("s")
      .withTypesInOrder({ValueType::RPY});
  auto message = builder->build();

  EXPECT_THAT(message->objects(), ElementsAre("arm"));
  EXPECT_THAT(message->controlsInOrder("arm"), ElementsAre("b", "c"));
  EXPECT_THAT(message->controlTypesInOrder("arm"), ElementsAre(ValueType::Angle, ValueType::Torque1D));
  EXPECT_EQ(message->controlEvent("arm", "grip"), ValueType::Activated);
  // Kinds of a named sensor add up across two choices of it. The sensor message builder differs:
  // there a sensor chosen again loses its earlier values.
  EXPECT_THAT(message->sensors("arm", "s"), ElementsAre(ValueType::Angle, ValueType::RPY));
}

// Unset fields read as Angle and a time step of 0.0 rather than throwing, so a caller cannot tell
// them from values set to the same.
TEST(HandshakeMessage, DefaultsOfAnEmptyHandshake) {
  auto message = HandshakeMessageBuilderImpl::builder()->build();
  EXPECT_THAT(message->objects(), IsEmpty());
  EXPECT_EQ(message->controlType(), ValueType::Angle);
  EXPECT_DOUBLE_EQ(message->simulationSettings().timeStep, 0.0);
}

TEST(HandshakeMessage, MissingNamesThrowInsteadOfEndingTheProcess) {
  auto builder = HandshakeMessageBuilderImpl::builder();
  // The empty kind list still leaves a sensor "s" behind, which reads as an empty list below. The
  // robot exists too, so the lookups of "grip" and "t" fail on the event and the sensor, not on
  // the robot.
  builder->withRobot("arm").withSensor("s").withTypesInOrder({});
  auto message = builder->build();
  EXPECT_THROW(message->controlsInOrder("cart"), std::runtime_error);
  EXPECT_THROW(message->objectSensors("cart"), std::runtime_error);
  EXPECT_THROW(message->controlEvents("cart"), std::runtime_error);
  EXPECT_THROW(message->controlEvent("arm", "grip"), std::runtime_error);
  EXPECT_THROW(message->sensors("arm", "t"), std::runtime_error);
  EXPECT_THAT(message->sensors("arm", "s"), IsEmpty());
}

TEST(HandshakeMessageBuilder, UseAfterBuildThrowsAndLeavesTheBuiltMessage) {
  auto builder = HandshakeMessageBuilderImpl::builder();
  // This reference is kept across build() to try a late write through an inner builder as well as
  // through the outer one.
  AddRobotBuilder& robot = builder->withRobot("arm");
  auto message = builder->build();
  // The bytes are taken before the refused calls and compared after them, since a throw alone
  // would not show that the caller's message stayed untouched.
  std::string before = message->serializeToBytes();
  EXPECT_THROW(robot.withControlsInOrder({"x"}), std::runtime_error);
  EXPECT_THROW(builder->withRobot("cart"), std::runtime_error);
  EXPECT_THROW(builder->build(), std::runtime_error);
  EXPECT_EQ(message->serializeToBytes(), before);
}

TEST(HandshakeMessage, ConversionChecksTheClass) {
  std::unique_ptr<Message> handshake = HandshakeMessageBuilderImpl::builder()->build();
  EXPECT_NE(toHandshakeMessage(std::move(handshake)), nullptr);

  // The argument is a plain Message pointer, so the mismatch shows only at run time and comes back
  // as null, not as an exception. The pointer is moved in and must not be used afterwards.
  std::unique_ptr<Message> reset = ResetMessageBuilder::builder()->build();
  EXPECT_EQ(toHandshakeMessage(std::move(reset)), nullptr);
}

} // namespace
} // namespace ruvo
