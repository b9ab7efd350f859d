// The solves that close a mate by turning frames already held: one
// rotational DOF, two, or one rotational and one translational. Closing such
// loops is not done yet: each solve answers false and moves nothing, so the
// mate stays open as after any move that fails.
#include "Snap/Snap.h"

namespace tavrin::Physics3D::Snap {

bool Snap::rotateOneFrame(const SnapDOFPtr&, const SnapMatePtr&) { return false; }

bool Snap::rotateFrames(const SnapDOFPtr&, const SnapDOFPtr&, const SnapMatePtr&) { return false; }

bool Snap::rotateTranslateFrames(const SnapDOFPtr&, const SnapDOFPtr&, const SnapMatePtr&, bool) { return false; }

}  // namespace tavrin::Physics3D::Snap
