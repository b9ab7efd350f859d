// The sensor message builder and the readers of the sensor message.

#include "RuvoTestSupport.h"

#include <ruvo/SensorMessageBuilder.h>
#include <ruvo/SensorRequestMessage.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace ruvo {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using Vec = std::array<double, 3>;

// Returns the text of the std::runtime_error a call throws, so that tests can tell one refusal
// from another by how its message starts. An exception of another type passes through and fails
// the test.
template <class Call>
std::string errorOf(Call&& call) {
  try {
    call();
  } catch (const std::runtime_error& error) {
    return error.what();
  }
  // This text starts with none of the expected prefixes, so a call that wrongly succeeds fails the
  // caller's matcher.
  return "(no error)";
}

TEST(SensorMessageBuilder, MessageWithoutRobots) {
  auto timed = SensorMessageBuilderImpl::builder()->withSimulatedTime(0.5).build();
  EXPECT_EQ(timed->messageType(), protobuf::SensorMessageType);
  EXPECT_DOUBLE_EQ(timed->simulatedTime(), 0.5);
  // Comparing exact bytes catches a change in the encoding that the builder and the readers would
  // otherwise share unnoticed.
  EXPECT_EQ(timed->serializeToBytes(),
            test::bytes({0x08, 0x03, 0x22, 0x09, 0x09, 0, 0, 0, 0, 0, 0, 0xE0, 0x3F}));

  auto untimed = SensorMessageBuilderImpl::builder();
  // The robot is chosen twice without giving it values, and build() is then called on what
  // object() returned, not on the outer builder.
  untimed->object("arm");
  auto message = untimed->object("arm").build();
  EXPECT_DOUBLE_EQ(message->simulatedTime(), 0.0);
  // Without withSimulatedTime the field is left out of the message altogether, and the reader
  // reports 0.0 for it.
  EXPECT_EQ(message->debugString().find("simVars"), std::string::npos);
}

// Lists of numbers are replaced by a later call for the same robot: {1, 2} then {3} leaves 3. A
// list not named again, like the torques, survives the second object("arm").
TEST(SensorMessageBuilder, OneRobotOverSeveralCalls) {
  auto builder = SensorMessageBuilderImpl::builder();
  builder->object("arm").withAngles({1, 2}).withTorques({5}).withPosition({1, 1, 1});
  builder->object("arm").withAngles({3}).withAngularVelocities({}).withPosition({2, 2, 2});
  auto message = builder->withSimulatedTime(1).build();
  EXPECT_THAT(message->angles("arm"), ElementsAre(3.0));
  EXPECT_THAT(message->torques("arm"), ElementsAre(5.0));
  EXPECT_THAT(message->angularVelocities("arm"), IsEmpty());
  // Both positions are kept; the reader takes the first.
  EXPECT_EQ(message->objectPosition("arm"), (Vec{1, 1, 1}));
}

// The first choice of "joint" writes 1.0 and 1.5, the second clears them and writes 2.0. Had the
// new value gone behind the old ones, index 0 would still read 1.0.
TEST(SensorMessageBuilder, SensorChosenAgainStartsOver) {
  auto builder = SensorMessageBuilderImpl::builder();
  builder->object("arm").withSensor("joint").withAngle(1.0).withAngle(1.5);
  builder->object("arm").withSensor("joint").withAngle(2.0);
  auto message = builder->withSimulatedTime(0).build();
  EXPECT_DOUBLE_EQ(message->sensorDouble("arm", "joint", 0), 2.0);
  EXPECT_THROW(message->sensorDouble("arm", "joint", 1), std::runtime_error);
}

TEST(SensorMessageBuilder, OwnAndNamedPositionsStayApart) {
  auto builder = SensorMessageBuilderImpl::builder();
  // withRPY writes to the robot itself, while withPosition_ with the underscore writes to the
  // sensor just chosen. The position must therefore be missing from the robot, and must sit at
  // index 0 of the sensor because the robot's own RPY takes no place there.
  builder->object("arm").withRPY({0.1, 0.2, 0.3}).withSensor("tool").withPosition_({4, 5, 6});
  auto message = builder->withSimulatedTime(0).build();
  EXPECT_EQ(message->objectRPY("arm"), (Vec{0.1, 0.2, 0.3}));
  EXPECT_THAT(errorOf([&] { message->objectPosition("arm"); }), StartsWith("Position not found in "));
  EXPECT_EQ(message->sensorVec3("arm", "tool", 0), (Vec{4, 5, 6}));
}

// Every setter of a named sensor, and what the readers make of its value.
TEST(SensorMessage, ReadersAcceptExactlyTheirKinds) {
  using Setter = std::function<void(AddSensorBuilder&)>;
  // Three different numbers, one negative, reveal swapped components or a lost sign. Like the 0.25
  // used for the scalars, they are exact in binary, so plain equality is enough.
  const Vec xyz{1.5, -2.5, 3.5};
  // A row ties one setter to the type it must produce and to the readers that must accept it. Both
  // flags false means the value is neither a vector nor a double, which holds only for the
  // Activated row.
  struct Case {
    const char* name;
    Setter set;
    ValueType type;
    bool isVec3;
    bool isDouble;
  } cases[] = {
      {"angle", [](AddSensorBuilder& s) { s.withAngle(0.25); }, ValueType::Angle, false, true},
      {"angularVelocity1d", [](AddSensorBuilder& s) { s.withAngularVelocity1d(0.25); },
       ValueType::AngularVelocity1D, false, true},
      {"torque1d", [](AddSensorBuilder& s) { s.withTorque1d(0.25); }, ValueType::Torque1D, false,
       true},
      {"activated", [](AddSensorBuilder& s) { s.withActivated(true); }, ValueType::Activated, false,
       false},
      {"position", [&](AddSensorBuilder& s) { s.withPosition_(xyz); }, ValueType::Position, true,
       false},
      {"rpy", [&](AddSensorBuilder& s) { s.withRPY_(xyz); }, ValueType::RPY, true, false},
      {"acceleration3d", [&](AddSensorBuilder& s) { s.withAcceleration3d(xyz); },
       ValueType::Acceleration3D, true, false},
      {"force3d", [&](AddSensorBuilder& s) { s.withForce3d(xyz); }, ValueType::Force3D, true, false},
      {"torque3d", [&](AddSensorBuilder& s) { s.withTorque3d(xyz); }, ValueType::Torque3D, true,
       false},
      {"angularAcceleration3d", [&](AddSensorBuilder& s) { s.withAngularAcceleration3d(xyz); },
       ValueType::AngularAcceleration3D, true, false},
      {"velocity3d", [&](AddSensorBuilder& s) { s.withVelocity3d(xyz); }, ValueType::Velocity3D,
       true, false},
      {"angularVelocity3d", [&](AddSensorBuilder& s) { s.withAngularVelocity3d(xyz); },
       ValueType::AngularVelocity3D, true, false},
  };
  // Each row gets its own builder and message, so its value is at index 0. All three readers are
  // tried on it: the angle row, for example, must read 0.25 as a double and be refused as a Vec3
  // and as a bool.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto builder = SensorMessageBuilderImpl::builder();
    c.set(builder->object("arm").withSensor("s"));
    auto message = builder->withSimulatedTime(0).build();

    std::vector<SensorValue> values = message->sensor("arm", "s");
    // An assertion that stops the test is needed here, because values[0] below would read past the
    // end of an empty list.
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(values[0].type, c.type);
    if (c.isVec3) {
      EXPECT_EQ(values[0].vec3, xyz);
      EXPECT_EQ(message->sensorVec3("arm", "s", 0), xyz);
    } else {
      EXPECT_THAT(errorOf([&] { message->sensorVec3("arm", "s", 0); }), StartsWith("Not a Vec3: "));
    }
    if (c.isDouble) {
      EXPECT_EQ(values[0].scalar, 0.25);
      EXPECT_EQ(message->sensorDouble("arm", "s", 0), 0.25);
    } else {
      EXPECT_THAT(errorOf([&] { message->sensorDouble("arm", "s", 0); }),
                  StartsWith("Not a double: "));
    }
    if (c.type == ValueType::Activated) {
      EXPECT_TRUE(values[0].flag);
      EXPECT_TRUE(message->sensorBool("arm", "s", 0));
    } else {
      EXPECT_THAT(errorOf([&] { message->sensorBool("arm", "s", 0); }), StartsWith("Not a bool: "));
    }
  }
}

// False is also the default of a bool, so a reader that judged presence by the value would lose
// it. The sensor must still list one value, of type Activated.
TEST(SensorMessage, ActivatedFalseIsAValue) {
  auto builder = SensorMessageBuilderImpl::builder();
  builder->object("arm").withSensor("grip").withActivated(false);
  auto message = builder->withSimulatedTime(0).build();
  EXPECT_FALSE(message->sensorBool("arm", "grip", 0));
  std::vector<SensorValue> values = message->sensor("arm", "grip");
  ASSERT_EQ(values.size(), 1u);
  EXPECT_EQ(values[0].type, ValueType::Activated);
  EXPECT_FALSE(values[0].flag);
  // Members that the value's type does not use read as zero instead of holding leftover memory.
  EXPECT_EQ(values[0].vec3[1], 0.0);
  EXPECT_EQ(values[0].vec3[2], 0.0);
}

/// A received message that holds what the builder never writes.
std::unique_ptr<SensorMessage> receivedMessage() {
  auto wire = std::make_unique<protobuf::SensorMessage>();
  wire->set_messagetype(protobuf::SensorMessageType);
  auto& arm = (*wire->mutable_objects())["arm"];
  // The tests below address these values by index: 0 is an angle, 1 a force1d, 2 a vector of four
  // numbers, 3 a vector of one, and 4 has no member set. Index 5 is used as the first one out of
  // range, so adding a value here changes those tests.
  auto& mixed = *(*arm.mutable_sensors())["mixed"].mutable_sensor();
  mixed.Add()->set_angle(1.0);
  mixed.Add()->set_force1d(2.0);
  auto* longVec = mixed.Add()->mutable_velocity3d();
  for (double v : {1.0, 2.0, 3.0, 4.0})
    longVec->add_arr(v);
  mixed.Add()->mutable_torque3d()->add_arr(1.0);
  mixed.Add(); // no member set
  (*arm.mutable_sensors())["empty"];
  // The robot's own position is one number long, and no RPY is added, so objectPosition and
  // objectRPY fail for different reasons.
  arm.add_objectsensors()->mutable_position()->add_arr(1.0);
  return std::make_unique<SensorMessage>(std::move(wire));
}

TEST(SensorMessage, ValuesNoReaderReturns) {
  auto message = receivedMessage();
  // A force1d holds a number, yet sensorDouble refuses it by kind, and the error text shows the
  // value it found.
  EXPECT_THAT(errorOf([&] { message->sensorDouble("arm", "mixed", 1); }),
              StartsWith("Not a double: force1d: 2"));
  // One value of a kind that sensor() cannot convert makes the whole call throw, even though the
  // angle before it could be read.
  EXPECT_THAT(errorOf([&] { message->sensor("arm", "mixed"); }),
              StartsWith("Return not implemented for force1d: 2"));
  // Index 4 exists, so the refusal is about the kind of the value and not about the index.
  EXPECT_THAT(errorOf([&] { message->sensorBool("arm", "mixed", 4); }), StartsWith("Not a bool: "));
  EXPECT_THAT(message->sensor("arm", "empty"), IsEmpty());
}

TEST(SensorMessage, Vec3IsReadAsItsFirstThreeNumbersAndNeverPastItsEnd) {
  auto message = receivedMessage();
  // The wire vector is 1, 2, 3, 4; the fourth number is dropped without an error.
  EXPECT_EQ(message->sensorVec3("arm", "mixed", 2), (Vec{1, 2, 3}));
  // A vector that is too short throws and reports its length, whether it belongs to a named sensor
  // or is the robot's own position.
  EXPECT_THAT(errorOf([&] { message->sensorVec3("arm", "mixed", 3); }), StartsWith("Vec3 holds 1"));
  EXPECT_THAT(errorOf([&] { message->objectPosition("arm"); }), StartsWith("Vec3 holds 1"));
  EXPECT_THAT(errorOf([&] { message->objectRPY("arm"); }),
              StartsWith("RPY not found in " + message->debugString()));
}

TEST(SensorMessage, MissingRobotSensorOrIndexThrows) {
  auto message = receivedMessage();
  // Valid indices of "mixed" run from 0 to 4, so -1 and 5 test both sides of the range. For
  // "empty" even index 0 is too high, although reading that sensor as a whole gives an empty list.
  std::function<void()> calls[] = {
      [&] { message->angles("cart"); },
      [&] { message->torques(""); },
      [&] { message->objectRPY("cart"); },
      [&] { message->sensor("arm", "nothing"); },
      [&] { message->sensor("cart", "mixed"); },
      [&] { message->sensorDouble("arm", "mixed", -1); },
      [&] { message->sensorDouble("arm", "mixed", 5); },
      [&] { message->sensorBool("arm", "empty", 0); },
  };
  for (auto& call : calls)
    EXPECT_THROW(call(), std::runtime_error);
}

TEST(SensorMessageBuilder, MisuseThrowsAndWritesNothing) {
  auto builder = SensorMessageBuilderImpl::builder();
  // No robot has been chosen at this point, so values and sensors have nowhere to go and the calls
  // must throw.
  AddSensorValuesBuilder& top = builder->withSimulatedTime(2);
  EXPECT_THROW(top.withAngles({1}), std::runtime_error);
  EXPECT_THROW(top.withPosition({1, 2, 3}), std::runtime_error);
  EXPECT_THROW(top.withSensor("s"), std::runtime_error);
  // Both references stay in use after build(), to show that the inner builder, the move to another
  // robot and a second build() are all refused once the message has been handed over.
  AddSensorBuilder& sensor = top.object("arm").withSensor("s");
  auto message = top.build();
  std::string before = message->serializeToBytes();
  EXPECT_THROW(sensor.withAngle(1), std::runtime_error);
  EXPECT_THROW(sensor.object("cart"), std::runtime_error);
  EXPECT_THROW(top.build(), std::runtime_error);
  EXPECT_EQ(message->serializeToBytes(), before);
}

TEST(SensorMessage, ConversionChecksTheClass) {
  std::unique_ptr<Message> sensor = SensorMessageBuilderImpl::builder()->withSimulatedTime(0).build();
  EXPECT_NE(toSensorMessage(std::move(sensor)), nullptr);
  // This message is wrapped directly around a new protobuf object. Being of another class, it
  // converts to null, and the caller has to check for that.
  std::unique_ptr<Message> other =
      std::make_unique<SensorRequestMessage>(std::make_unique<protobuf::SensorRequestMessage>());
  EXPECT_EQ(toSensorMessage(std::move(other)), nullptr);
}

} // namespace
} // namespace ruvo
