// What the mapping's look at a mesh costs when a body's mass properties are
// computed from it: whether the mesh is closed and encloses a volume, for a
// closed ball of 10^5 and 10^6 triangles. Paid once per mesh and load.
#include <benchmark/benchmark.h>

#include <zelktavrin/MeshSurface.h>

#include "../common/MeshBall.h"

namespace {

void BM_ExamineMeshSurface(benchmark::State& state) {
  const auto mesh = bench::meshBall(state.range(0));
  for (auto _ : state) {
    const zelktavrin::MeshSurface surface = zelktavrin::examineMeshSurface(mesh->getVertices(), mesh->getIndices());
    benchmark::DoNotOptimize(surface.openEdges);
  }
  state.counters["triangles"] = static_cast<double>(mesh->getNumTriangles());
}
BENCHMARK(BM_ExamineMeshSurface)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

}  // namespace
