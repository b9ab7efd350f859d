/*
 * Checks at compile time that the kinds named in `ValueType` have the numbers of their protobuf
 * namesakes, so a mismatch stops the build.
 */
#include <ruvo/ValueType.h>

#include <ruvo/Messaging.pb.h>

namespace ruvo {

// The builders and readers convert between the two enumerations by number.
#define RUVO_SAME_NUMBER(name)                                                                     \
  static_assert(static_cast<int>(ValueType::name) == static_cast<int>(protobuf::name))
RUVO_SAME_NUMBER(Angle);
RUVO_SAME_NUMBER(AngularVelocity1D);
RUVO_SAME_NUMBER(Torque1D);
RUVO_SAME_NUMBER(Position);
RUVO_SAME_NUMBER(RPY);
RUVO_SAME_NUMBER(Activated);
RUVO_SAME_NUMBER(Acceleration3D);
RUVO_SAME_NUMBER(Force3D);
RUVO_SAME_NUMBER(Torque3D);
RUVO_SAME_NUMBER(AngularAcceleration3D);
RUVO_SAME_NUMBER(Velocity3D);
RUVO_SAME_NUMBER(AngularVelocity3D);
RUVO_SAME_NUMBER(Force1D);
// The numbers jump from 12 to 15 here; 13 and 14 have no name in `ValueType`.
RUVO_SAME_NUMBER(Multiple);
#undef RUVO_SAME_NUMBER

} // namespace ruvo
