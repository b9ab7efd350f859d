#pragma once

// The engine's reader of mesh files: the formats robot descriptions use
// (Wavefront OBJ, STL in binary or ASCII form, COLLADA), chosen by the file's
// extension and checked against its contents, read within bounds that a
// hostile file cannot pass: its size, its XML nesting, its triangle count
// and the memory the read may take. Nothing a file names is followed.

#include <zelkUtil/ObjReader.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zelkUtil {

/// The largest mesh file that is read.
inline constexpr std::uintmax_t kMaxMeshFileBytes = std::uintmax_t{512} << 20;
/// The most triangles one mesh file may give, whatever its size.
inline constexpr std::size_t kMaxMeshTriangles = 10'000'000;
/// Why a mesh is refused when, while it is read, its triangles pass the
/// cap: "it holds more than the ... triangles a mesh may have".
std::string pastTheTriangleCap();

/// The deepest nesting of elements an XML mesh document may have. The
/// COLLADA reader keeps its stack of open elements on the heap and recurses
/// at no level, so no depth can exhaust a thread's stack; deeper documents
/// are refused as what no exporter writes (real COLLADA files nest a few
/// dozen levels at most).
inline constexpr std::size_t kMaxXmlDepth = 100;

/// The triangles of the mesh file at `path`; none, with the reason in
/// `error` (plain ASCII, without the path), when the file cannot be opened,
/// is not a regular file, is in another format, is malformed or exceeds a
/// bound.
std::optional<ObjMesh> readMeshFile(const std::string& path, std::string& error);

/// The same for the bytes of a file whose name is `name` (its extension
/// chooses the format).
std::optional<ObjMesh> readMeshBytes(std::string_view bytes, const std::string& name, std::string& error);

}  // namespace zelkUtil
