// The model-to-engine mapping of an evaluated system.
//
// BM_MapSystem/n: a generated system of n rigid bodies, each with a box and a
// cylinder of one shared const material, evaluated once outside the timed
// loop and mapped into a fresh mapper and simulation per iteration. In ms per
// mapping; the goal is well under 0.5 ms at 30 bodies and less than 40 times
// that at 1,000 (no step may scan a table or an assembly per body).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>
#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/TavrinToZelkMapper.h>

namespace {

using tavrin::Core::Api::TavrinContext;

std::string bodiesModel(int bodies) {
  std::string text = "const Steel is Physics.Charges.Material:\n    unique_name: \"steel\"\n    density: 7800\n"
                     "Scene is Physics3D.System:\n";
  for (int i = 0; i < bodies; ++i) {
    const std::string n = std::to_string(i);
    text += "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    text += "        kinematics.local_transform.position.x: " + n + "\n";
    text += "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0.1, 0.2, 0.3)\n"
            "            material: Steel\n";
    text += "        cylinder is Physics3D.Charges.Cylinder:\n            radius: 0.05\n            material: Steel\n";
  }
  return text;
}

void BM_MapSystem(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context.internal->evaluatorContext());
  auto root = tavrin::Core::Api::loadModelFromString(bodiesModel(static_cast<int>(state.range(0))), std::nullopt, context);
  if (!root || context.hasErrors()) {
    state.SkipWithError("the model did not load cleanly");
    return;
  }
  for (auto _ : state) {
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    zelktavrin::TavrinToZelkMapper mapper(simulation.get(), "bench");
    auto assembly = mapper.mapObject(root);
    if (assembly->getRigidBodies().size() != static_cast<std::size_t>(state.range(0))) {
      state.SkipWithError("bodies are missing");
      break;
    }
    benchmark::DoNotOptimize(assembly.get());
  }
  state.counters["bodies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MapSystem)->Arg(30)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
