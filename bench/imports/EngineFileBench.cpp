// An engine file of 1,000 bodies, each with a box and a small trimesh,
// chained by 1,000 hinges with their controllers: one import through the
// engine-file plugin (read, export in cached mode, move the shapes into the
// cache) beside the bare export of the same assembly. The import should take
// at most twice the export.

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <zelkIO/ZelkIO.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkPlugin.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include <filesystem>
#include <stdexcept>

#include "ExportScene.h"

namespace {

namespace fs = std::filesystem;
using zelktavrin::ZelkToTavrinMapper;
using zelktavrin::ZelkToTavrinTrimeshMode;

/// Writes the 1,000-body file once per process; its path.
const std::string& engineFile() {
  static const std::string path = [] {
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    zelk::MaterialRef steel = new zelk::Material("steel");
    simulation->getMaterialManager()->add(steel);
    zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly("chain");
    zelk::RigidBodyRef previous;
    for (int i = 0; i < 1000; ++i) {
      zelk::RigidBodyRef body = new zelk::RigidBody("link" + std::to_string(i));
      body->setLocalPosition(zelk::Vec3(i, 0, 0));
      auto* box = new zelkCollide::Geometry(new zelkCollide::Box(0.5, 0.1, 0.1));
      box->setMaterial(steel);
      body->add(box);
      body->add(new zelkCollide::Geometry(zelktavrin::testing::gridMesh(20)));
      assembly->add(body);
      zelk::ref_ptr<zelk::Hinge> hinge = new zelk::Hinge(body, zelktavrin::testing::frameAt({-0.5, 0, 0}), previous,
                                                         zelktavrin::testing::frameAt({0.5, 0, 0}));
      hinge->setName("joint" + std::to_string(i));
      hinge->getMotor1D()->setEnable(true);
      hinge->getRange1D()->setEnable(true);
      assembly->add(hinge);
      previous = body;
    }
    const fs::path file = fs::temp_directory_path() / "zelktavrin_engine_file_bench.zelk";
    if (!zelkIO::writeFile(file.string(), simulation.get(), assembly.get()))
      throw std::runtime_error("cannot write " + file.string());
    return file.string();
  }();
  return path;
}

void BM_EngineFileImport(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  const std::string& path = engineFile();
  auto import = tavrin::Import::create(tavrin::Token(tavrin::TokenType::String, "\"" + path + "\"", 1, 8), {}, {});
  for (auto _ : state) {
    zelktavrin::ZelkPlugin plugin(std::make_shared<zelktavrin::ZelkCache>());
    tavrin::ErrorReporter reporter;
    auto document = plugin.parse(path, import, reporter);
    if (!document) state.SkipWithError("the import was refused");
    else document->unbind();  // as the language context releases it
  }
}
BENCHMARK(BM_EngineFileImport)->Unit(benchmark::kMillisecond);

void BM_EngineFileExport(benchmark::State& state) {
  spdlog::set_level(spdlog::level::warn);
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelkSDK::AssemblyRef assembly = new zelkSDK::Assembly();
  if (!zelkIO::readFile(engineFile(), simulation.get(), assembly.get())) {
    state.SkipWithError("the file was not read");
    return;
  }
  for (auto _ : state) {
    ZelkToTavrinMapper exporter(simulation.get(), ZelkToTavrinTrimeshMode::CACHED, 10);
    auto document = exporter.assemblyToDocument(assembly);
    benchmark::DoNotOptimize(document.get());
    document->unbind();
  }
}
BENCHMARK(BM_EngineFileExport)->Unit(benchmark::kMillisecond);

}  // namespace
