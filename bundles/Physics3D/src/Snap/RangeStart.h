#pragma once

// Where the snapping starts a joint from its ranges, shared with the mapping,
// which keeps the whole turns of a rotational start beside the joint and says
// where a joint's ranges leave it nowhere to start.

#include <limits>
#include <optional>

namespace tavrin::Physics3D::Snap {

// How far beyond a range's limits a value still lies inside it: the slack
// of the snapping's range checks, well above what the arithmetic of a start
// or of an export moves a value by.
inline constexpr double kRangeSlack = 1e-7;

// Where a range from `start` to `end` (in either order) starts a joint that
// the model gives no initial value on the range's DOF: the limit nearest to
// 0, none when the range holds 0 (or a limit is NaN). Rotational limits are
// not folded.
std::optional<double> rangeStart(double start, double end);

// Where the enabled ranges that act on one DOF of a joint (all rotational or
// all linear) start it, when the model gives it no initial value there: the
// value nearest 0 inside all of them (their overlap), from the limits as the
// model gives them. A range switched off bounds nothing and is not added. Ranges are added in the snapping's order, which only the start
// of ranges that leave no value depends on. A range with a NaN limit counts
// for nothing. Makes nothing.
class RangesStart {
 public:
  // Adds the range from `start` to `end`, in either order.
  void add(double start, double end);
  // The overlap's limit nearest 0; none when it holds 0 (or nothing was
  // added). Where no value lies inside all the ranges, the start of the first
  // added that excludes 0, as it alone would start the joint.
  std::optional<double> value() const;
  // Whether no value lies inside all the ranges added.
  bool leavesNoValue() const { return low_ > high_; }
  // The overlap's limits (-∞ and ∞ where nothing bounds it; low above high
  // where it leaves no value).
  double low() const { return low_; }
  double high() const { return high_; }

 private:
  double low_ = -std::numeric_limits<double>::infinity();
  double high_ = std::numeric_limits<double>::infinity();
  std::optional<double> first_;
};

}  // namespace tavrin::Physics3D::Snap
