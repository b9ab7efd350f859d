// Readers of the client's control message.

#include <ruvo/ControlMessage.h>
#include <ruvo/MessageSerializer.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace ruvo {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

/// A control message as a client sends it: robot "arm" with every list and
/// two events, robot "empty" with nothing at all.
std::unique_ptr<ControlMessage> armControls() {
  auto wire = std::make_unique<protobuf::ControlMessage>();
  wire->set_messagetype(protobuf::ControlMessageType);
  auto& arm = (*wire->mutable_objects())["arm"];
  arm.add_angles(0.5);
  arm.add_angles(std::numeric_limits<double>::infinity());
  // NaN and the infinity above check that special values pass through the reader unchanged.
  arm.add_angularvelocities(std::nan(""));
  arm.add_torques(-3.0);
  arm.add_values(7.0);
  (*arm.mutable_controlevents())["grip"] = true;
  (*arm.mutable_controlevents())["release"] = false;
  (*wire->mutable_objects())["empty"];
  return std::make_unique<ControlMessage>(std::move(wire));
}

TEST(ControlMessage, ReadsEveryListOfARobotExactly) {
  auto message = armControls();
  EXPECT_TRUE(message->has_object("arm"));
  EXPECT_THAT(message->angles("arm"), ElementsAre(0.5, std::numeric_limits<double>::infinity()));
  // NaN is unequal to itself, so `ElementsAre` could not match it. The size is asserted first
  // because the next line indexes element 0.
  ASSERT_EQ(message->angularVelocities("arm").size(), 1u);
  EXPECT_TRUE(std::isnan(message->angularVelocities("arm")[0]));
  EXPECT_THAT(message->torques("arm"), ElementsAre(-3.0));
  EXPECT_THAT(message->values("arm"), ElementsAre(7.0));
}

// The robot "empty" exists only through a bare `[]` on the map. Its lists read as empty and an
// event query gives false, where an unknown robot would make the list readers throw.
TEST(ControlMessage, ARobotSentWithoutFieldsIsPresentAndEmpty) {
  auto message = armControls();
  EXPECT_TRUE(message->has_object("empty"));
  EXPECT_TRUE(message->angles("empty").empty());
  EXPECT_TRUE(message->angularVelocities("empty").empty());
  EXPECT_TRUE(message->torques("empty").empty());
  EXPECT_TRUE(message->values("empty").empty());
  EXPECT_FALSE(message->hasControlEvent("empty", "grip"));
}

// Presence and value are separate questions: "release" was sent as false, so it is present and
// reads false. The last check shows that event names are case-sensitive.
TEST(ControlMessage, EventsSentFalseArePresent) {
  auto message = armControls();
  EXPECT_TRUE(message->hasControlEvent("arm", "grip"));
  EXPECT_TRUE(message->controlEvent("arm", "grip"));
  EXPECT_TRUE(message->hasControlEvent("arm", "release"));
  EXPECT_FALSE(message->controlEvent("arm", "release"));
  EXPECT_FALSE(message->hasControlEvent("arm", "Grip"));
}

// The presence queries must answer false, not throw, even when the message has no robots at all.
TEST(ControlMessage, MessageWithoutRobotsHoldsNoName) {
  ControlMessage message(std::make_unique<protobuf::ControlMessage>());
  for (const char* name : {"", "arm", "ARM"}) {
    EXPECT_FALSE(message.has_object(name)) << name;
    EXPECT_FALSE(message.hasControlEvent(name, "grip")) << name;
  }
}

TEST(ControlMessage, MissingNamesThrowInsteadOfEndingTheProcess) {
  auto message = armControls();
  // Differs from the existing "arm" only in case, so this also pins down exact name matching.
  EXPECT_THROW(message->angles("Arm"), std::runtime_error);
  EXPECT_THROW(message->angularVelocities("nobody"), std::runtime_error);
  EXPECT_THROW(message->torques(""), std::runtime_error);
  EXPECT_THROW(message->values("nobody"), std::runtime_error);
  EXPECT_THROW(message->controlEvent("nobody", "grip"), std::runtime_error);
  // `EXPECT_THROW` checks only the type; catching by hand lets the test check that the text names
  // both the event and the robot.
  try {
    message->controlEvent("arm", "wave");
    // Reached only if the call returns normally, which would otherwise pass unnoticed.
    ADD_FAILURE() << "no error for a missing event";
  } catch (const std::runtime_error& error) {
    EXPECT_THAT(error.what(), HasSubstr("\"wave\""));
    EXPECT_THAT(error.what(), HasSubstr("\"arm\""));
  }
}

// Parsing joined protobuf encodings merges them, but a repeated map key replaces the whole earlier
// entry. The angles are therefore 2.0 alone, not 1.0 followed by 2.0.
TEST(ControlMessage, LastEntryOfARepeatedRobotWins) {
  protobuf::ControlMessage first;
  first.set_messagetype(protobuf::ControlMessageType);
  (*first.mutable_objects())["arm"].add_angles(1.0);
  // Sets no message type: the one from `first` survives the merge.
  protobuf::ControlMessage second;
  (*second.mutable_objects())["arm"].add_angles(2.0);
  // Two map entries for one key in a single frame.
  auto message = MessageSerializer().fromBytes(first.SerializeAsString() + second.SerializeAsString());
  EXPECT_THAT(dynamic_cast<ControlMessage&>(*message).angles("arm"), ElementsAre(2.0));
}

} // namespace
} // namespace ruvo
