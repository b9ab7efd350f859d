// A binary STL of 1,000,000 triangles (a grid of 1000 by 500 squares, each
// corner shared by up to six triangles, as in a scanned or CAD part) read
// two ways, in ms per read:
//
// BM_StlTrimesh: the engine's trimesh reader (file form), which joins the
// shared corners and checks the file, as the mapping calls it.
// BM_StlAssimpBareRead: Assimp's read of the same file without any
// post-processing (no joined corners), the yardstick.
//
// The largest COLLADA file of Debian's dart-doc (skel/kima/thorax.dae, 1.9 MB,
// 20,534 triangles) read two ways, in ms per read:
//
// BM_ColladaTrimesh: the engine's trimesh reader (its own COLLADA reader).
// BM_ColladaAssimp: Assimp's read as the engine once made it (polygons
// triangulated, corners joined, lines and points dropped, data checked).
//
// BM_PolygonArcBand/n: one polygon triangulated, a band round 300 degrees of
// an arc between radii 1 and 0.3 with n corners, half of them reflex, whose
// last ears are slivers; in ms per polygon, with the steps it takes of the
// file's bound.
#include <assimp/Importer.hpp>
#include <assimp/config.h>
#include <assimp/postprocess.h>
#include <assimp/scene.h>
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

#include <zelkUtil/PolygonTriangulation.h>
#include <zelkUtil/TrimeshReaderWriter.h>

namespace {

namespace fs = std::filesystem;

struct GridStl {
  GridStl() : path(fs::temp_directory_path() / ("zelk-bench-grid-" + std::to_string(::getpid()) + ".stl")) {
    constexpr int nx = 1000, ny = 500;
    std::string bytes(80, '\0');
    bytes.reserve(84 + 50 * 2 * nx * ny);
    auto put = [&](std::initializer_list<float> values) {
      for (float v : values) bytes.append(reinterpret_cast<const char*>(&v), 4);
    };
    const std::uint32_t count = 2 * nx * ny;
    bytes.append(reinterpret_cast<const char*>(&count), 4);
    for (int i = 0; i < nx; ++i)
      for (int j = 0; j < ny; ++j) {
        const float x = 0.001f * float(i), y = 0.001f * float(j);
        put({0, 0, 1, x, y, 0, x + 0.001f, y, 0, x + 0.001f, y + 0.001f, 0});
        bytes.append(2, '\0');
        put({0, 0, 1, x, y, 0, x + 0.001f, y + 0.001f, 0, x, y + 0.001f, 0});
        bytes.append(2, '\0');
      }
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  ~GridStl() {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
  fs::path path;
};

const GridStl& grid() {
  static const GridStl file;
  return file;
}

void BM_StlTrimesh(benchmark::State& state) {
  const std::string path = grid().path.string();
  for (auto _ : state) {
    auto mesh = zelkUtil::TrimeshReaderWriter::createTrimesh(path, 64);
    if (!mesh || mesh->getNumTriangles() != 1'000'000) state.SkipWithError("the grid was not read");
    benchmark::DoNotOptimize(mesh.get());
  }
}
BENCHMARK(BM_StlTrimesh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_StlAssimpBareRead(benchmark::State& state) {
  const std::string path = grid().path.string();
  for (auto _ : state) {
    Assimp::Importer importer;
    const aiScene* scene = importer.ReadFile(path, 0);
    if (!scene || scene->mNumMeshes == 0) state.SkipWithError("Assimp read no mesh");
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_StlAssimpBareRead)->Unit(benchmark::kMillisecond)->MinTime(2.0);

const char* const kLargestCollada = "/usr/share/doc/dart/data/skel/kima/thorax.dae";

void BM_ColladaTrimesh(benchmark::State& state) {
  for (auto _ : state) {
    auto mesh = zelkUtil::TrimeshReaderWriter::createTrimesh(kLargestCollada, 64);
    if (!mesh || mesh->getNumTriangles() != 20'534) state.SkipWithError("dart-doc's thorax.dae was not read");
    benchmark::DoNotOptimize(mesh.get());
  }
}
BENCHMARK(BM_ColladaTrimesh)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_ColladaAssimp(benchmark::State& state) {
  for (auto _ : state) {
    Assimp::Importer importer;
    importer.SetPropertyInteger(AI_CONFIG_IMPORT_COLLADA_IGNORE_UP_DIRECTION, 1);
    importer.SetPropertyInteger(AI_CONFIG_PP_SBP_REMOVE, aiPrimitiveType_POINT | aiPrimitiveType_LINE);
    const aiScene* scene =
        importer.ReadFile(kLargestCollada, aiProcess_ValidateDataStructure | aiProcess_Triangulate |
                                               aiProcess_JoinIdenticalVertices | aiProcess_SortByPType);
    if (!scene || scene->mNumMeshes == 0) state.SkipWithError("Assimp read no mesh");
    benchmark::DoNotOptimize(scene);
  }
}
BENCHMARK(BM_ColladaAssimp)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_PolygonArcBand(benchmark::State& state) {
  const auto corners = static_cast<int>(state.range(0));
  std::vector<std::array<double, 3>> band;
  for (int side = 0; side < 2; ++side)
    for (int k = 0; k < corners / 2; ++k) {
      const double at = side == 0 ? k : corners / 2 - 1 - k, angle = 300 * M_PI / 180 * at / (corners / 2 - 1);
      const double radius = side == 0 ? 1 : 0.3;
      band.push_back({radius * std::cos(angle), radius * std::sin(angle), 0});
    }
  std::vector<std::uint32_t> triangles;
  std::uint64_t spent = 0;
  for (auto _ : state) {
    triangles.clear();
    std::uint64_t steps = zelkUtil::kMaxTriangulationSteps;
    if (!zelkUtil::triangulatePolygon(band, triangles, steps)) state.SkipWithError("the band was refused");
    spent = zelkUtil::kMaxTriangulationSteps - steps;
    benchmark::DoNotOptimize(triangles.data());
  }
  state.counters["steps"] = static_cast<double>(spent);
}
BENCHMARK(BM_PolygonArcBand)->Arg(180)->Arg(2000)->Arg(6000)->Unit(benchmark::kMillisecond);

}  // namespace
