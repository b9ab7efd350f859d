// The entry points end to end, over all eleven standard bundles: a fresh
// context registers the bundles and plugins, parses every bundle document and
// the model, analyses, evaluates and (for a load) maps into the engine.
//
// BM_LoadFile/<model>: load_from_file into a fresh simulation per iteration.
// BM_SerializeFile/<model>: serialize_file, the JSON dump of the same.
// Models: 0 the pendulum example, 1 the crane example (a plain model, which
// the mapping reports as a diagnostic), 2 a generated chain of 30 bodies,
// each joined to the previous by a hinge. In ms per call; the goal for the
// chain's load is a median of 5 ms. Printed diagnostics go to /dev/null.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/EntryPoints.h>
#include <zelktavrin/Load.h>

#include "../common/StdoutSilenced.h"

namespace {

std::string chainModel(int bodies) {
  std::string text = "Chain is Physics3D.System:\n";
  for (int i = 0; i < bodies; ++i) {
    const std::string n = std::to_string(i);
    text += "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    text += "        kinematics.local_transform.position.x: " + n + "\n";
    text += "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0.1, 0.2, 0.3)\n";
    text += "        c is Physics3D.Charges.MateConnector\n";
    if (i == 0) continue;
    text += "    h" + n + " is Physics3D.Interactions.Hinge:\n        charges: [b" + std::to_string(i - 1) + ".c, b" + n +
            ".c]\n        enable_snap: false\n";
  }
  return text;
}

// The model file of a benchmark argument.
std::string modelPath(int which) {
  if (which == 0) return std::string(TAVRIN_EXAMPLES_DIR) + "/pendulum/Pendulum.tavrin";
  if (which == 1) return std::string(TAVRIN_EXAMPLES_DIR) + "/crane/Crane.tavrin";
  static const std::string chain = [] {
    const auto path = std::filesystem::temp_directory_path() / "entrypoints_bench_Chain.tavrin";
    std::ofstream(path) << chainModel(30);
    return path.string();
  }();
  return chain;
}

void BM_LoadFile(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  const std::string path = modelPath(static_cast<int>(state.range(0)));
  StdoutSilenced silenced;
  for (auto _ : state) {
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    auto result = zelktavrin::load_from_file(simulation.get(), path, TAVRIN_BUNDLES_DIR);
    benchmark::DoNotOptimize(result.assembly());
  }
}
BENCHMARK(BM_LoadFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_SerializeFile(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const std::string path = modelPath(static_cast<int>(state.range(0)));
  StdoutSilenced silenced;
  for (auto _ : state) benchmark::DoNotOptimize(zelktavrin::serialize_file(path, TAVRIN_BUNDLES_DIR));
}
BENCHMARK(BM_SerializeFile)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

}  // namespace
