#pragma once

#include <zelk/ElementaryConstraint.h>
#include <zelk/Math.h>

namespace zelk {

/// Where a joint's attachment frames stand now: what its coordinates start
/// from (Constraint::takeCoordinates), and what the solve places its bodies by
/// once the joint is in a simulation (zelkSDK::JointTree).
struct JointFrames {
  explicit JointFrames(const AttachmentPair& pair);

  /// The coordinate of an angle of `type` where the frames stand: the angle
  /// about (in [-π, π], from atan2), or the distance along, the second
  /// frame's Z axis from it to the first frame.
  double coordinate(Angle::Type type) const;

  /// The first body's world pose times the inverse of the second's.
  AffineMatrix4x4 relative;
  /// The second attachment frame in its body's coordinates (in the world's
  /// for a world attachment): its Z axis is the joint's axis.
  AffineMatrix4x4 axis, axisInverse;

private:
  /// The first attachment frame in the second's coordinates.
  AffineMatrix4x4 mFirstInSecond;
};

}  // namespace zelk
