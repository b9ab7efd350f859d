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
//
// BM_MergeScene/n: the material manager's merge of the same scene alone.
//
// BM_MapTrack/n: a tracked vehicle of n box links with a height pulse and a
// width sine, around a sprocket, an idler and two rollers. Reports the time
// per link.
//
// BM_MapDriveTrain: an engine, seven shafts, a gear, a gear box, a clutch, a
// differential and a torque converter (13 parts). Reports the time per part.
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

// Maps `model` into a fresh mapper, material manager and simulation per
// iteration; `check`
// tells from the result whether the mapping is complete. `items` is what the
// time is reported per, under `unit`.
template <typename Check>
void mapRepeatedly(benchmark::State& state, const std::string& model, double items, const char* unit, Check check) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context.internal->evaluatorContext());
  auto root = tavrin::Core::Api::loadModelFromString(model, std::nullopt, context);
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
    state.PauseTiming();
    const bool complete = check(*mapper, *assembly) && mapper->getErrorReporter()->getErrorCount() == 0;
    assembly = nullptr;
    mapper.reset();
    simulation = nullptr;
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("the mapping is incomplete");
      break;
    }
  }
  state.counters[unit] = benchmark::Counter(items, benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_MapSystem(benchmark::State& state) {
  const auto bodies = static_cast<std::size_t>(state.range(0));
  mapRepeatedly(state, bodiesModel(static_cast<int>(bodies)), static_cast<double>(bodies), "s_per_body",
                [&](const zelktavrin::TavrinToZelkMapper&, const zelkSDK::Assembly& assembly) {
                  return assembly.getRigidBodies().size() == bodies && assembly.getConstraints().size() == bodies - 1;
                });
  state.counters["bodies"] = static_cast<double>(bodies);
}
BENCHMARK(BM_MapSystem)->Arg(30)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMillisecond);

// BM_MergeScene/n: the material manager's share of BM_MapSystem/n, the same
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

std::string trackModel(int links) {
  return "Left is Vehicles.Tracks.System:\n"
         "    belt becomes Vehicles.Tracks.FixedLinkCountBelt:\n"
         "        link_count: " + std::to_string(links) + "\n"
         "        link_description becomes Vehicles.Tracks.BoxLinkDescription:\n"
         "            inertia.mass: 2\n"
         "            variation becomes Vehicles.Tracks.BoxLinkVariation:\n"
         "                height_variation becomes Vehicles.Tracks.DiscretePulseVariation:\n"
         "                    discrete_period: 3\n                    additional_amplitude: 0.02\n"
         "                width_variation becomes Vehicles.Tracks.SinusoidalVariation:\n"
         "                    period: 0.7\n                    additional_amplitude: 0.05\n"
         "    sprocket is Vehicles.Tracks.RigidCylindricalSprocket\n"
         "    idler is Vehicles.Tracks.RigidCylindricalIdler:\n        local_transform.position.x: 3\n"
         "    front is Vehicles.Tracks.RigidCylindricalRoller:\n        local_transform.position.x: 1\n"
         "    back is Vehicles.Tracks.RigidCylindricalRoller:\n        local_transform.position.x: 2\n"
         "    road_wheels: [sprocket, front, back, idler]\n"
         "Scene is Physics3D.System:\n    left is Left\n";
}

std::string driveTrainModel() {
  std::string text = "Scene is Physics3D.System:\n";
  for (int i = 1; i <= 7; ++i) text += "    s" + std::to_string(i) + " is DriveTrain.Shaft\n";
  return text +
         "    engine is DriveTrain.CombustionEngine:\n        charges: [s1.input]\n"
         "    gear is DriveTrain.Gear:\n        charges: [s1.output, s2.input]\n"
         "    gearbox is DriveTrain.GearBox:\n        charges: [s2.output, s3.input]\n"
         "        reverse_gears: [3]\n        forward_gears: [4, 2.5, 1.5, 1]\n        initial_gear: 1\n"
         "    clutch is DriveTrain.ManualClutch:\n        charges: [s3.output, s4.input]\n"
         "    diff is DriveTrain.Differential:\n        charges: [s4.output, s5.input, s6.input]\n"
         "    converter is DriveTrain.EmpiricalTorqueConverter:\n        charges: [s6.output, s7.input]\n";
}

void BM_MapTrack(benchmark::State& state) {
  const auto links = static_cast<std::size_t>(state.range(0));
  mapRepeatedly(state, trackModel(static_cast<int>(links)), static_cast<double>(links), "s_per_link",
                [&](const zelktavrin::TavrinToZelkMapper& mapper, const zelkSDK::Assembly&) {
                  const auto& tracks = mapper.getTracksMap();
                  return tracks.size() == 1 && tracks.begin()->second->nodes().size() == links &&
                         tracks.begin()->second->getWheels().size() == 4;
                });
}
BENCHMARK(BM_MapTrack)->Arg(200)->Unit(benchmark::kMillisecond);

void BM_MapDriveTrain(benchmark::State& state) {
  constexpr int kParts = 13;
  mapRepeatedly(state, driveTrainModel(), kParts, "s_per_part",
                [](const zelktavrin::TavrinToZelkMapper& mapper, const zelkSDK::Assembly&) {
                  auto line = mapper.getPowerLine();
                  return line->getUnits().size() == 8 && line->getConnectors().size() == 6;
                });
}
BENCHMARK(BM_MapDriveTrain)->Unit(benchmark::kMicrosecond);

}  // namespace
