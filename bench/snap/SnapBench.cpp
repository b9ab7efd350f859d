// The snapping solver alone.
//
// BM_SnapHingeChain/n/reverse: a fixed base and n free links hinged one to
// the next at default angles, declared forward (reverse 0) or backward
// (reverse 1). The model is loaded once; each iteration puts every link back
// at its default pose (not timed) and runs one solver over the root system.
// Each link is closed by a placement after one DOF forcing, so a run makes n
// sweeps. In µs per run.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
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

void BM_SnapHingeChain(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int links = static_cast<int>(state.range(0));
  const bool reverse = state.range(1) != 0;
  state.SetLabel(reverse ? "reverse" : "forward");
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerStandardBundles(*context.internal->evaluatorContext());
  auto root = tavrin::Core::Api::loadModelFromString(chainModel(links, reverse), std::nullopt, context);
  auto system = std::dynamic_pointer_cast<tavrin::Physics3D::System>(root);
  if (!system || context.hasErrors()) return state.SkipWithError("the chain did not load cleanly");
  std::vector<std::shared_ptr<tavrin::Math::AffineTransform>> poses;
  for (const auto& [name, body] : system->getEntries<tavrin::Physics3D::Bodies::RigidBody>()) {
    if (body->is_dynamic()) poses.push_back(body->kinematics()->local_transform());
  }
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& pose : poses) resetPose(*pose);
    state.ResumeTiming();
    tavrin::Physics3D::Snap::Snap solver;
    solver.snap(system.get());
  }
  state.counters["links"] = links;
}
BENCHMARK(BM_SnapHingeChain)
    ->ArgsProduct({{8, 32, 64, 512}, {0, 1}})
    ->Unit(benchmark::kMicrosecond);

}  // namespace
