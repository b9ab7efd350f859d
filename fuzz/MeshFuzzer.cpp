// A mesh file: read by the engine's trimesh reader as the format its
// contents look like (text beginning with '<' as COLLADA, "solid" or the
// size of a binary STL as STL, anything else as Wavefront OBJ), and, when
// small, named by a model whose body it shapes, through the mapping and one
// step. The reader must answer a mesh or nothing, never crash, hang or
// allocate without bound.

#include <zelkUtil/TrimeshReaderWriter.h>

#include <cstdio>
#include <cstdlib>

#include "FuzzSupport.h"

namespace {

const char* extensionFor(std::string_view bytes) {
  std::string_view start = bytes;
  while (!start.empty() && (start.front() == ' ' || start.front() == '\n' || start.front() == '\r' ||
                            start.front() == '\t'))
    start.remove_prefix(1);
  if (start.starts_with("<")) return ".dae";
  if (start.starts_with("solid") || (bytes.size() >= 84 && (bytes.size() - 84) % 50 == 0)) return ".stl";
  return ".obj";
}

// Models are loaded for inputs up to this size: the load costs far more
// than the read.
constexpr std::size_t kLoadedBytes = 4096;

// Larger inputs than the other targets take are read: a document nesting
// 100,000 elements takes over a megabyte.
constexpr std::size_t kMaxMeshInputBytes = 2 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace zelktavrin::fuzz;
  if (size > kMaxMeshInputBytes) return 0;
  const std::string_view bytes = text(data, size);
  const std::string extension = extensionFor(bytes);
  const auto file = writeScratch("Mesh" + extension, bytes);
  if (auto mesh = zelkUtil::TrimeshReaderWriter::createTrimesh(file.string(), 64)) {
    const auto& vertices = mesh->getVertices();
    for (auto index : mesh->getIndices())
      if (index >= vertices.size()) {
        std::fprintf(stderr, "fuzz: a mesh index %u is not below its %zu vertices\n", index, vertices.size());
        std::abort();
      }
  }
  if (size <= kLoadedBytes)
    loadMapAndStep(writeScratch("Meshes.tavrin", "Scene is Physics3D.System:\n"
                                                 "    body is Physics3D.Bodies.RigidBody:\n"
                                                 "        inertia.mass: 1\n"
                                                 "        mesh is Physics3D.Charges.ExternalTriMeshGeometry:\n"
                                                 "            path: \"" + file.string() + "\"\n"));
  return 0;
}
