#pragma once

// Triangles that cover a polygon inside its outline, for mesh files that
// write polygons: a simple polygon, convex or concave, gives n - 2 triangles
// that keep its winding and never reach outside it, whatever its corners.
//
// The triangles come in the order the Assimp library's triangulation gives
// them, which mesh tools have been checked against: a quad is cut along the
// diagonal from its reflex corner (when it has none, from an all but
// straight corner, else from its first); a larger polygon, laid into the
// plane its normal is most nearly upright in, has its ears clipped one by
// one, each searched from the last one clipped. Where a reflex corner lies
// on the diagonal of an ear, that ear is passed over, where Assimp clips it
// and reaches outside the outline. An ear at an all but straight or a very
// sharp corner is clipped only once no other is left. A corner written
// again where the one before it is (the first written again at the end
// among them) gives no triangle, nor does what encloses nothing where the
// outline touches itself. A polygon with no ear left (one that crosses
// itself) has its remaining corners fanned.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace zelkUtil {

/// The steps of ear clipping the polygons of one mesh file may take in all:
/// each ear tried and each reflex corner tested against it is a step. A
/// simple polygon of a million corners with a few reflex ones takes a few
/// million; a jagged outline of as many reflex corners would take 10^12.
inline constexpr std::uint64_t kMaxTriangulationSteps = 200'000'000;

/// Appends to `triangles` three numbers a triangle (positions in `corners`,
/// 0 to n - 1) for the triangles of the polygon whose corners `corners`
/// lists in order, n >= 3: n - 2 of them, one fewer for each corner that
/// gives none. False, with `triangles` as it was, once `steps` runs out;
/// what was spent is taken from it.
bool triangulatePolygon(std::span<const std::array<double, 3>> corners, std::vector<std::uint32_t>& triangles,
                        std::uint64_t& steps);

}  // namespace zelkUtil
