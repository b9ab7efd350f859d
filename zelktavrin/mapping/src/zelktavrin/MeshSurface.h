// What a triangle mesh's surface says of the solid it is meant to bound: the
// mass properties the engine computes from a mesh are those of the volume its
// triangles enclose, which only a closed surface whose triangles all turn the
// same way bounds.
#pragma once

#include <cstddef>
#include <cstdint>

#include <zelk/Math.h>
#include <zelk/Vector.h>

namespace zelktavrin {

struct MeshSurface {
  // Whether the triangles enclose a volume: not when all lie in one plane,
  // nor when their volumes cancel out (each face matched by one turned the
  // other way, as a mesh written double-sided is).
  enum class Volume { Encloses, Flat, Cancels };
  Volume volume = Volume::Encloses;
  // Edges (two corners at the same places, wherever the mesh repeats a
  // vertex) of one triangle only; of two triangles that run them the same
  // way, one of them turned the wrong way; of more than two triangles.
  std::size_t openEdges = 0;
  std::size_t turnedEdges = 0;
  std::size_t crowdedEdges = 0;

  bool enclosesVolume() const { return volume == Volume::Encloses; }
  // Each edge shared by exactly two triangles that turn the same way.
  bool closed() const { return openEdges == 0 && turnedEdges == 0 && crowdedEdges == 0; }
};

// Triangles with an index out of range are left out, as the engine leaves
// them out of the mesh's volume.
MeshSurface examineMeshSurface(const zelk::VectorPOD<zelk::Vec3>& vertices,
                               const zelk::VectorPOD<std::uint32_t>& indices);

// Whether points span a volume: not all of them within a billionth of their
// extent of one plane (the hull of points that do not is flat).
bool pointsSpanVolume(const zelk::VectorPOD<zelk::Vec3>& points);

}  // namespace zelktavrin
