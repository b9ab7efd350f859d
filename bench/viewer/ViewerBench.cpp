// The viewer integration on a loaded system of n rigid bodies with one box
// visual each.
//
// BM_AddVisuals/n: addVisuals of the loaded system into a fresh root; the
// visual geometries it added are taken off the bodies again outside the timed
// part. Goal: under 20 ms at 1,000, growing linearly.
// BM_HeadlessFrame/n: one headless frame of an auto-stepping application
// showing that system: one step that moves every body, then the update
// traversal that moves the n nodes after them. Goal: under 1 ms at 1,000.
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <zelk/Object.h>
#include <zelkOSG/ExampleApplication.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/Viewer.h>

namespace {

std::string bodiesModel(long bodies) {
  std::string text = "Scene is Physics3D.System:\n";
  for (long i = 0; i < bodies; ++i) {
    const std::string n = std::to_string(i);
    text += "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    text += "        is_dynamic: true\n        inertia.mass: 1\n";
    text += "        kinematics.local_transform.position.x: " + n + "\n";
    text += "        contact is Physics3D.Charges.Box\n";
    text += "        look is Visuals.Geometries.Box:\n            size: Math.Vec3.from_xyz(0.5, 0.5, 0.5)\n";
  }
  return text;
}

zelktavrin::Result loadBodies(zelkSDK::Simulation* simulation, long bodies) {
  return zelktavrin::load_from_string(simulation, bodiesModel(bodies), TAVRIN_BUNDLES_DIR);
}

void BM_AddVisuals(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelktavrin::Result result = loadBodies(simulation.get(), state.range(0));
  if (!result.errors().empty()) {
    state.SkipWithError("the model did not load cleanly");
    return;
  }
  for (auto _ : state) {
    osg::ref_ptr<osg::Group> root = new osg::Group();
    zelktavrin::addVisuals(result, root.get(), false);
    state.PauseTiming();
    const bool complete = root->getNumChildren() == static_cast<unsigned>(state.range(0));
    for (const auto& body : result.assembly()->getRigidBodies()) body->remove(body->getGeometries().back().get());
    root = nullptr;
    state.ResumeTiming();
    if (!complete) {
      state.SkipWithError("visuals are missing");
      break;
    }
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AddVisuals)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

void BM_HeadlessFrame(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkOSG::ExampleApplication> app = new zelkOSG::ExampleApplication();
  const long bodies = state.range(0);
  app->setSceneLoader([bodies](zelkOSG::ExampleApplication& a) {
    zelktavrin::Result result = loadBodies(a.getSimulation(), bodies);
    if (!result.errors().empty()) return false;
    a.getSimulation()->add(result.assembly());
    for (const auto& body : result.assembly()->getRigidBodies()) body->setVelocity(zelk::Vec3(0, 0, 1));
    return zelktavrin::addVisuals(result, a.getRoot(), false);
  });
  if (!app->reloadScene() || app->getRoot()->getNumChildren() != static_cast<unsigned>(bodies)) {
    state.SkipWithError("the scene did not load");
    return;
  }
  app->setAutoStepping(true, false);
  for (auto _ : state) app->frame();
  state.SetComplexityN(bodies);
}
BENCHMARK(BM_HeadlessFrame)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);

}  // namespace
