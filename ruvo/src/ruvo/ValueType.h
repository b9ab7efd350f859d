#pragma once

#include <cstdint>

namespace ruvo {

/// Kind of a control or sensor value, numbered as the wire enumeration
/// `ValueType`. The enumeration is open: a number the list does not name is
/// carried through unchanged, as the wire format does.
enum class ValueType : std::int32_t {
  Angle = 0,
  AngularVelocity1D = 1,
  Torque1D = 2,
  Position = 3,
  RPY = 4,
  Activated = 5,
  Acceleration3D = 6,
  Force3D = 7,
  Torque3D = 8,
  AngularAcceleration3D = 9,
  Velocity3D = 10,
  AngularVelocity3D = 11,
  Force1D = 12,
  Multiple = 15,
};

} // namespace ruvo
