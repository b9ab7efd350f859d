#pragma once

#include <zelk/ElementaryConstraint.h>
#include <zelk/Math.h>

namespace zelk {

/// Where a joint's attachment frames stand for its coordinates: the angle
/// about (in [-π, π], from atan2), and the distance along, the second frame's
/// Z axis from it to the first frame. Worked out from the frames' places
/// below the nearest frame both hang from (the world if none), so that it
/// costs what those few frames do, whatever lies above them: a simulation
/// takes it for every joint switched off after every step.
struct FramesStanding {
  explicit FramesStanding(const AttachmentPair& pair);

  /// The coordinate of an angle of `type` where the frames stand.
  double coordinate(Angle::Type type) const { return type == Angle::ROTATIONAL ? mAngle : mSlide; }

private:
  double mAngle = 0, mSlide = 0;
};

/// Where a joint's attachment frames stand now: what its coordinates start
/// from (Constraint::takeCoordinates), and what the solve places its bodies by
/// once the joint is in a simulation (zelkSDK::JointTree).
struct JointFrames : FramesStanding {
  explicit JointFrames(const AttachmentPair& pair);

  /// The first body's world pose times the inverse of the second's.
  AffineMatrix4x4 relative;
  /// The second attachment frame in its body's coordinates (in the world's
  /// for a world attachment): its Z axis is the joint's axis.
  AffineMatrix4x4 axis, axisInverse;
};

}  // namespace zelk
