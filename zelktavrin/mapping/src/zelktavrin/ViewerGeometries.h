#pragma once

// The engine geometries a viewer adds to bodies to show a model: its
// visuals, the marker of a body without any and the pieces of the debug
// view. They are no part of the model's physics: none counts in its body's
// mass, centre of mass or inertia, and a save writes none of them, so that
// a save of a scene shown is the save of the scene not shown.
//
// The record holds no geometry alive: a geometry gone is answered as none,
// also when another one is made at its address, and entries of geometries
// gone are dropped once the record has doubled since they were last
// dropped, so it is bounded by twice the live geometries it names.

namespace zelkCollide {
class Geometry;
}

namespace zelktavrin {

/// Takes `geometry` out of its body's mass properties and records it as a
/// viewer's. Safe to call from any thread.
void markAsViewerGeometry(zelkCollide::Geometry& geometry);

/// Whether a viewer added `geometry` (markAsViewerGeometry) and it lives.
/// Safe to call from any thread.
bool isViewerGeometry(const zelkCollide::Geometry& geometry);

}  // namespace zelktavrin
