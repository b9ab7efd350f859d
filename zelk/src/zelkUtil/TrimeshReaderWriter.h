#pragma once

#include <zelk/StandIn.h>
#include <zelkCollide/RenderData.h>
#include <zelkCollide/Shape.h>

#include <cstdint>
#include <string>

namespace zelkUtil {

/// Builds triangle meshes from lists or mesh files (Wavefront OBJ, STL in
/// binary or ASCII form, COLLADA) and writes them back as OBJ.
/// Vertices are mapped as v·rotation + translation (the rotation argument may
/// carry a scale). Every builder checks its input and answers null, with a
/// warning in the log, instead of failing later.
class TrimeshReaderWriter {
public:
  /// Null when there is no vertex, the index count is 0 or not a multiple of
  /// three, an index is not below the vertex count, or a coordinate is not
  /// finite.
  static zelk::ref_ptr<zelkCollide::Trimesh> createTrimesh(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                                           const zelk::VectorPOD<std::uint32_t>& indices,
                                                           std::uint32_t options = 0,
                                                           const zelk::Matrix3x3& rotation = {},
                                                           const zelk::Vec3& translation = {});
  /// From a mesh file; null, with one log line of bounded length naming the
  /// file and the reason, when it cannot be opened, is not a regular file,
  /// is malformed, holds no triangle, passes a bound of MeshFiles.h or has a
  /// corner that is not finite once placed. The format follows the extension
  /// (.obj, .stl, .dae, in any letter case) and is checked against the
  /// contents; any other file is refused unread.
  static zelk::ref_ptr<zelkCollide::Trimesh> createTrimesh(const std::string& filename, std::uint32_t options = 0,
                                                           const zelk::Matrix3x3& rotation = {},
                                                           const zelk::Vec3& translation = {});
  /// The triangles of a mesh file as render data; null on failure, logged as
  /// for createTrimesh.
  static zelk::ref_ptr<zelkCollide::RenderData> createRenderData(const std::string& filename,
                                                                 const zelk::Matrix3x3& rotation = {},
                                                                 const zelk::Vec3& translation = {});
#if ZELK_STANDIN_EXTRAS
  /// As above; on failure `reason` receives the reason of the log line
  /// (printable ASCII, without the file's name).
  static zelk::ref_ptr<zelkCollide::Trimesh> createTrimesh(const std::string& filename, std::uint32_t options,
                                                           const zelk::Matrix3x3& rotation,
                                                           const zelk::Vec3& translation, std::string* reason);
  static zelk::ref_ptr<zelkCollide::RenderData> createRenderData(const std::string& filename,
                                                                 const zelk::Matrix3x3& rotation,
                                                                 const zelk::Vec3& translation, std::string* reason);
#endif
  /// Writes the mesh as OBJ (`v` lines with round-trip precision, then `f`
  /// lines, 1-based); false when the mesh is null or the file cannot be written.
  static bool exportTrimesh(const zelkCollide::Trimesh* trimesh, const std::string& filename);
};

/// Builds convex hulls.
class ConvexReaderWriter {
public:
  /// The hull of the transformed points. Null for no point or a coordinate
  /// that is not finite; points that span no volume give a hull with their
  /// distinct points, no triangles and volume 0.
  static zelk::ref_ptr<zelkCollide::Convex> createConvex(const zelk::VectorPOD<zelk::Vec3>& vertices,
                                                         const zelk::Matrix3x3& rotation = {},
                                                         const zelk::Vec3& translation = {});
};

}  // namespace zelkUtil
