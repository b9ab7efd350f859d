#pragma once

// Where the snapping starts a joint from its rotational range, shared with
// the mapping, which keeps the whole turns of that start beside the joint.

#include <optional>

namespace tavrin::Physics3D::Snap {

// Where a rotational range from `start` to `end` (in either order) starts a
// joint that the model gives no initial angle: the limit nearest to 0, none
// when the range holds 0 (or a limit is NaN). The limits are not folded.
std::optional<double> rotationalRangeStart(double start, double end);

}  // namespace tavrin::Physics3D::Snap
