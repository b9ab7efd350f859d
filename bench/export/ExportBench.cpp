// Export time of a trimesh of 100,000 triangles in each written form, and of
// a scene of 1,000 bodies and 1,000 hinges with their controllers.
// BM_TrimeshInlineIntoFile/n: a trimesh of n triangles written into a file as
// zelktavrin-load --export writes it, its numbers streamed from the mesh;
// peak_MB is the most heap the export takes beyond what the scene holds
// (the mesh of a million triangles holds some 24 MB): a fraction of a MB at
// any size, as the numbers go from the mesh straight into the file.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "ExportScene.h"
#include "../common/HeapPeak.h"

namespace {

using zelktavrin::ZelkToTavrinMapper;
using zelktavrin::ZelkToTavrinTrimeshMode;

zelkSDK::AssemblyRef meshAssembly(std::size_t triangles = 100000) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("ship");
  zelk::RigidBodyRef hull = new zelk::RigidBody("hull");
  auto* geometry = new zelkCollide::Geometry("mesh");
  geometry->add(zelktavrin::testing::gridMesh(triangles));
  hull->add(geometry);
  assembly->add(hull);
  return assembly;
}

/// 1,000 bodies with a box each, chained by 1,000 hinges (the first to the
/// world) whose motor, lock and range are enabled.
zelkSDK::AssemblyRef chainAssembly(int count = 1000) {
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("chain");
  zelk::RigidBodyRef previous;
  for (int i = 0; i < count; ++i) {
    zelk::RigidBodyRef body = new zelk::RigidBody("link" + std::to_string(i));
    body->setLocalPosition(zelk::Vec3(i, 0, 0));
    body->add(new zelkCollide::Geometry(new zelkCollide::Box(0.5, 0.1, 0.1)));
    assembly->add(body);
    zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body, zelktavrin::testing::frameAt({-0.5, 0, 0}), previous,
                                                       zelktavrin::testing::frameAt({0.5, 0, 0}));
    hinge->setName("joint" + std::to_string(i));
    hinge->getMotor1D()->setEnable(true);
    hinge->getLock1D()->setEnable(true);
    hinge->getRange1D()->setEnable(true);
    assembly->add(hinge);
    previous = body;
  }
  return assembly;
}

void exportDocument(benchmark::State& state, const zelkSDK::AssemblyRef& assembly, ZelkToTavrinMapper& exporter) {
  spdlog::set_level(spdlog::level::warn);
  for (auto _ : state) {
    auto document = exporter.assemblyToDocument(assembly);
    benchmark::DoNotOptimize(document.get());
    document->unbind();  // as the language context releases it
  }
}

void exportText(benchmark::State& state, const zelkSDK::AssemblyRef& assembly, ZelkToTavrinMapper& exporter) {
  spdlog::set_level(spdlog::level::warn);
  std::size_t bytes = 0;
  for (auto _ : state) bytes = exporter.assemblyToTavrin(assembly).size();
  state.counters["bytes"] = static_cast<double>(bytes);
}

void BM_TrimeshInlineDocument(benchmark::State& state) {
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  exportDocument(state, meshAssembly(), exporter);
}
BENCHMARK(BM_TrimeshInlineDocument)->Unit(benchmark::kMillisecond);

void BM_TrimeshInlineText(benchmark::State& state) {
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  exportText(state, meshAssembly(), exporter);
}
BENCHMARK(BM_TrimeshInlineText)->Unit(benchmark::kMillisecond);

void BM_TrimeshInlineIntoFile(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const auto assembly = meshAssembly(static_cast<std::size_t>(state.range(0)));
  const auto file = std::filesystem::temp_directory_path() / "zelktavrin_export_bench.tavrin";
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  long peak = 0;
  for (auto _ : state) {
    const long before = bench::liveBytes.load();
    bench::resetPeak();
    std::ofstream out(file, std::ios::binary);
    exporter.assemblyToTavrin(assembly, out);
    out.close();
    peak = std::max(peak, bench::peakBytes.load() - before);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
  state.counters["bytes"] = static_cast<double>(std::filesystem::file_size(file));
  std::filesystem::remove(file);
}
BENCHMARK(BM_TrimeshInlineIntoFile)->Arg(1'000'000)->Unit(benchmark::kMillisecond);

void BM_TrimeshObjFile(benchmark::State& state) {
  const auto folder = std::filesystem::temp_directory_path() / "zelktavrin_export_bench";
  std::filesystem::create_directories(folder);
  ZelkToTavrinMapper exporter(folder.string(), false);
  exportDocument(state, meshAssembly(), exporter);
  std::filesystem::remove_all(folder);
}
BENCHMARK(BM_TrimeshObjFile)->Unit(benchmark::kMillisecond);

void BM_ChainDocument(benchmark::State& state) {
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  exportDocument(state, chainAssembly(static_cast<int>(state.range(0))), exporter);
}
BENCHMARK(BM_ChainDocument)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);

void BM_ChainText(benchmark::State& state) {
  ZelkToTavrinMapper exporter(nullptr, ZelkToTavrinTrimeshMode::INLINE);
  exportText(state, chainAssembly(), exporter);
}
BENCHMARK(BM_ChainText)->Unit(benchmark::kMillisecond);

}  // namespace
