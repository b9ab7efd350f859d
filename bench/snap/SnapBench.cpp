// The snapping solver alone.
//
// BM_SnapHingeChain/n/reverse: a fixed base and n free links hinged one to
// the next at default angles, declared forward (reverse 0) or backward
// (reverse 1). The model is loaded once; each iteration puts every link back
// at its default pose (not timed) and runs one solver over the root system.
// Each link is closed by a placement after one DOF forcing, so a run makes n
// sweeps. In µs per run.
//
// BM_SnapFourBars/n: n independent four-bar linkages in one system, each a
// fixed ground, a crank driven to a quarter turn, and a coupler and a rocker
// closed by turning both (the two-rotation solve). In µs per run.
//
// BM_SnapSliderCrank: a sub-system hinged to fixed ground carries a sliding
// block ball-jointed back to the ground, closed by one turn and one slide.
// In µs per run.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/sinks/ringbuffer_sink.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Math/AffineTransform.h>
#include <tavrin/Math/Quat.h>
#include <tavrin/Math/Vec3.h>
#include <tavrin/Physics3D/Bodies/RigidBody.h>
#include <tavrin/Physics3D/Bodies/RigidBodyKinematics.h>
#include <tavrin/Physics3D/System.h>
#include <tavrin/TavrinContextInternal.h>

#include "Snap/Snap.h"
#include "SnapLoopModels.h"

namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;

std::string chainModel(int links, bool reverse) {
  std::vector<std::string> blocks;
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    std::string block = "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    block += "        top is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(0, 0, 0.5)\n";
    block += "        bottom is Physics3D.Charges.MateConnector:\n"
             "            position: Math.Vec3.from_xyz(0, 0, -0.5)\n";
    const std::string previous = i == 0 ? "base.c" : "b" + std::to_string(i - 1) + ".bottom";
    block += "    h" + n + " is Physics3D.Interactions.Hinge:\n        charges: [" + previous + ", b" + n + ".top]\n";
    blocks.push_back(block);
  }
  std::string text = "Chain is Physics3D.System:\n    base is Physics3D.Bodies.RigidBody:\n"
                     "        is_dynamic: false\n        c is Physics3D.Charges.MateConnector\n";
  if (reverse) {
    for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) text += *it;
  } else {
    for (const auto& block : blocks) text += block;
  }
  return text;
}

// A default pose, as the evaluator leaves an untouched one.
void resetPose(tavrin::Math::AffineTransform& transform) {
  auto position = tavrin::Math::Vec3::from_xyz(0, 0, 0);
  position->defaultMembers = {"x", "y", "z"};
  auto rotation = tavrin::Math::Quat::from_xyzw(0, 0, 0, 1);
  rotation->defaultMembers = {"x", "y", "z", "w"};
  transform.setDynamic("position", Any(std::shared_ptr<Object>(position)));
  transform.setDynamic("rotation", Any(std::shared_ptr<Object>(rotation)));
}

// Loads the model once and times the solver over it, every pose the solver
// may move put back at its default before each run (not timed).
void runSnap(benchmark::State& state, const std::string& model,
             const std::vector<std::string>& subSystems = {}) {
  spdlog::set_level(spdlog::level::off);
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context.internal->evaluatorContext());
  auto root = tavrin::Core::Api::loadModelFromString(model, std::nullopt, context);
  auto system = std::dynamic_pointer_cast<tavrin::Physics3D::System>(root);
  if (!system || context.hasErrors()) return state.SkipWithError("the model did not load cleanly");
  std::vector<std::shared_ptr<tavrin::Math::AffineTransform>> poses;
  std::vector<std::shared_ptr<tavrin::Physics3D::System>> systems{system};
  for (const auto& path : subSystems) {
    auto sub = std::dynamic_pointer_cast<tavrin::Physics3D::System>(root->getObject(path));
    if (!sub) return state.SkipWithError("no such sub-system");
    poses.push_back(sub->local_transform());
    systems.push_back(sub);
  }
  for (const auto& each : systems) {
    for (const auto& [name, body] : each->getEntries<tavrin::Physics3D::Bodies::RigidBody>()) {
      if (body->is_dynamic()) poses.push_back(body->kinematics()->local_transform());
    }
  }
  // One run first, not timed, that must close every mate.
  {
    auto sink = std::make_shared<spdlog::sinks::ringbuffer_sink_mt>(8);
    auto check = std::make_shared<spdlog::logger>("snap bench check", sink);
    check->set_level(spdlog::level::warn);
    auto previous = spdlog::default_logger();
    spdlog::set_default_logger(check);
    for (const auto& pose : poses) resetPose(*pose);
    tavrin::Physics3D::Snap::Snap solver;
    solver.snap(system.get());
    spdlog::set_default_logger(previous);
    if (!sink->last_formatted().empty()) return state.SkipWithError("the model did not close every mate");
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& pose : poses) resetPose(*pose);
    state.ResumeTiming();
    tavrin::Physics3D::Snap::Snap solver;
    solver.snap(system.get());
  }
}

void BM_SnapHingeChain(benchmark::State& state) {
  const int links = static_cast<int>(state.range(0));
  const bool reverse = state.range(1) != 0;
  state.SetLabel(reverse ? "reverse" : "forward");
  runSnap(state, chainModel(links, reverse));
  state.counters["links"] = links;
}
BENCHMARK(BM_SnapHingeChain)
    ->ArgsProduct({{8, 32, 64, 512}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

std::string fourBarsModel(int count) {
  std::string text = "FourBars is Physics3D.System:\n";
  for (int i = 0; i < count; ++i) {
    for (const auto& block : tavrin::Physics3D::loops::fourBarBlocks("6.5", std::to_string(i), std::to_string(2 * i))) {
      text += block;
    }
  }
  return text;
}

void BM_SnapFourBars(benchmark::State& state) {
  const int count = static_cast<int>(state.range(0));
  runSnap(state, fourBarsModel(count));
  state.counters["loops"] = count;
}
BENCHMARK(BM_SnapFourBars)->Arg(1)->Arg(8)->Arg(64)->Unit(benchmark::kMicrosecond);

void BM_SnapSliderCrank(benchmark::State& state) { runSnap(state, tavrin::Physics3D::loops::sliderCrank(), {"arm"}); }
BENCHMARK(BM_SnapSliderCrank)->Unit(benchmark::kMicrosecond);

}  // namespace
