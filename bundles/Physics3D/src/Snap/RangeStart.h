#pragma once

// Where the snapping starts a joint from its rotational ranges, shared with
// the mapping, which keeps the whole turns of that start beside the joint.

#include <limits>
#include <optional>

namespace tavrin::Physics3D::Snap {

// Where a rotational range from `start` to `end` (in either order) starts a
// joint that the model gives no initial angle: the limit nearest to 0, none
// when the range holds 0 (or a limit is NaN). The limits are not folded.
std::optional<double> rotationalRangeStart(double start, double end);

// Where the rotational ranges that act on one joint start it, when the model
// gives it no initial angle: the angle nearest 0 inside all of them (their
// overlap), from the limits as the model gives them. Ranges are added in the
// snapping's order, which only the start of ranges that leave no angle
// depends on. A range with a NaN limit counts for nothing. Makes nothing.
class RotationalRangesStart {
 public:
  // Adds the range from `start` to `end`, in either order.
  void add(double start, double end);
  // The overlap's limit nearest 0; none when it holds 0 (or nothing was
  // added). Where no angle lies inside all the ranges, the start of the first
  // added that excludes 0, as it alone would start the joint.
  std::optional<double> angle() const;
  // Whether no angle lies inside all the ranges added.
  bool leavesNoAngle() const { return low_ > high_; }

 private:
  double low_ = -std::numeric_limits<double>::infinity();
  double high_ = std::numeric_limits<double>::infinity();
  std::optional<double> first_;
};

}  // namespace tavrin::Physics3D::Snap
