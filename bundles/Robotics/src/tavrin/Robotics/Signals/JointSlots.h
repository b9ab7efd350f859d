#pragma once

// Where a robot output puts the readings of its joint sources. The k-th
// joint source's values always come at its own place: a client pairs the
// places of the angles, angular velocities and torques with the joint
// sources that the robot's handshake lists, so no source may shift the ones
// after it. A source of another kind keeps its place in the list of its
// rotational counterpart (a prismatic joint's position among the angles, its
// speed among the angular velocities, its force among the torques) with its
// readings' numbers as they are; a source of a kind that has no such
// counterpart, and a source without a reading, keep their place with NaN.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tavrin::Physics::Signals {
class Output;
class ValueOutputSignal;
}  // namespace tavrin::Physics::Signals

namespace tavrin::Robotics::Signals {

/// The joint lists of a robot output signal, in the order of its members.
enum class JointList : unsigned char { Angles, AngularVelocities, Torques };

/// Where a joint source of one kind goes.
struct JointSlot {
  JointList list = JointList::Angles;
  /// An angle, angular velocity or torque: its readings go as they are.
  bool ownKind = false;
  /// A position, linear velocity or force: its readings' numbers go into
  /// the list of its rotational counterpart; otherwise NaN keeps its place.
  bool carried = false;
};

/// The slot of a joint source of the signal kind `kind` (Output::type()).
JointSlot jointSlotOf(std::int64_t kind);

using JointReadings = std::vector<std::shared_ptr<tavrin::Physics::Signals::ValueOutputSignal>>;

/// Where a joint source's values went: its slot, and the place of its first value.
struct JointPlace {
  JointSlot slot;
  std::size_t at = 0;
};

/// Appends one joint source's readings, `matches` (its value output signals
/// in the order of the step's signals; moved from), to its list of `lists`
/// (indexed by JointList), as the slot of its kind says.
JointPlace placeJointReadings(const std::shared_ptr<tavrin::Physics::Signals::Output>& source,
                              JointReadings& matches, JointReadings (&lists)[3]);

/// Logs that the joint source, whose kind is not one of the three, is not
/// supported, and where its place is.
void reportUnsupportedJointSource(const tavrin::Physics::Signals::Output& source, const std::string& robot,
                                  const JointPlace& place);

}  // namespace tavrin::Robotics::Signals
