// The model-to-engine mapping of an evaluated system.
//
// BM_MapSystem/n: a generated system of n rigid bodies, each with a box and a
// cylinder of one shared const material and joined to the previous body by a
// hinge with a velocity motor and a range, plus one surface contact model of
// the material with itself, evaluated once outside the timed
// loop and mapped into a fresh mapper, material manager and simulation per
// iteration (their
// release is not timed). In ms per mapping; the goal is well under 0.5 ms at 30 bodies and less than 40 times
// that at 1,000 (no step may scan a table or an assembly per body).
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Object.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/TavrinContextInternal.h>
#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/TavrinMaterialManager.h>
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
    text += "        c is Physics3D.Charges.MateConnector\n";
    if (i == 0) continue;
    const std::string charges = "        charges: [b" + std::to_string(i - 1) + ".c, b" + n + ".c]\n";
    text += "    h" + n + " is Physics3D.Interactions.Hinge:\n" + charges + "        enable_snap: false\n";
    text += "    m" + n + " is Physics3D.Interactions.RotationalVelocityMotor:\n" + charges +
            "        target_speed: 1\n";
    text += "    r" + n + " is Physics3D.Interactions.RotationalRange:\n" + charges +
            "        start: -1\n        end: 1\n";
  }
  text += "    contact is Physics.Interactions.SurfaceContact.Model:\n        material_1: Steel\n"
          "        material_2: Steel\n"
          "        friction becomes Physics.Interactions.Dissipation.DryConeFriction\n";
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
    // As a load maps: with a fresh material manager.
    auto mapper = std::make_unique<zelktavrin::TavrinToZelkMapper>(
        simulation.get(), "bench", nullptr, std::make_shared<zelktavrin::TavrinMaterialManager>());
    auto assembly = mapper->mapObject(root);
    // The engine scene is released outside the timed part.
    state.PauseTiming();
    const bool complete = assembly->getRigidBodies().size() == static_cast<std::size_t>(state.range(0)) &&
                          assembly->getConstraints().size() == static_cast<std::size_t>(state.range(0) - 1);
    assembly = nullptr;
    mapper.reset();
    simulation = nullptr;
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("bodies or hinges are missing");
      break;
    }
  }
  state.counters["bodies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MapSystem)->Arg(30)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// BM_MergeScene/n: the material manager's share of a mapping, the same
// scene registered and merged into a fresh manager per iteration.
void BM_MergeScene(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context.internal->evaluatorContext());
  auto root = std::dynamic_pointer_cast<tavrin::Physics3D::System>(tavrin::Core::Api::loadModelFromString(
      bodiesModel(static_cast<int>(state.range(0))), std::nullopt, context));
  if (!root || context.hasErrors()) {
    state.SkipWithError("the model did not load cleanly");
    return;
  }
  for (auto _ : state) {
    zelktavrin::TavrinMaterialManager manager;
    if (!manager.registerAndMergeScene(*root)) {
      state.SkipWithError("the scene did not merge");
      break;
    }
  }
  state.counters["bodies"] = static_cast<double>(state.range(0));
}
BENCHMARK(BM_MergeScene)->Arg(30)->Arg(1000)->Unit(benchmark::kMillisecond);

}  // namespace
