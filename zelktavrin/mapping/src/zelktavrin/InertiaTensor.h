#pragma once

// The test a load puts a rigid body's inertia tensor to. The exporter puts
// each tensor it writes to the same test, as read back from its text, so that
// a tensor the load took is written so that the load takes it again.

#include <string>

#include <zelk/Math.h>

namespace zelktavrin {

/// Sylvester's criterion on the tensor's upper entries (e00, e01, e02, e11,
/// e12, e22; the lower ones mirror them): "" when the tensor passes it, else
/// which test it fails. An entry that is not finite fails it.
std::string notPositiveDefinite(const zelk::SPDMatrix3x3& tensor);

}  // namespace zelktavrin
