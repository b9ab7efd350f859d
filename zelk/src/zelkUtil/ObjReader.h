#pragma once

#include <zelk/Math.h>
#include <zelk/Vector.h>

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>

namespace zelkUtil {

/// The triangles of a Wavefront OBJ file.
struct ObjMesh {
  zelk::VectorPOD<zelk::Vec3> vertices;
  zelk::VectorPOD<std::uint32_t> indices;  ///< three per triangle
};

/// Reads the subset of OBJ the engine uses: `v x y z [w]` and `f` with two or
/// more vertex references (`i`, `i/t`, `i//n`, `i/t/n`; negative indices count
/// back from the last vertex read). Polygons are fanned into triangles from
/// their first vertex. `vt`, `vn`, groups, objects, smoothing, materials,
/// lines, points and comments are skipped. Anything else malformed (a
/// vertex with fewer than three numbers, a number that is not finite, a face
/// with fewer than three vertices, an index of 0 or out of range, an unknown
/// statement with no text after it is fine but stray bytes are not) fails:
/// the result is empty and `error` says where and why ("line N: ...").
/// A file without any face fails as well.
std::optional<ObjMesh> readObj(std::istream& in, std::string* error = nullptr);

/// Splits the next word off one line of a text mesh file (OBJ, ASCII STL):
/// blanks (space, tab, CR, FF, VT) before it are skipped, and it ends at the
/// next blank or at the line's end. Empty when the line holds no more words.
std::string_view nextWord(std::string_view& line);

}  // namespace zelkUtil
