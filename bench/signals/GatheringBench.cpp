// Output listeners of many loads in one simulation.
//
// L loads of one system of 25 free bodies (100 outputs, each body's four),
// each system of a model of L such systems mapped on its own into an
// assembly of its own, as L loads of one model are; one output listener per
// load, on a queue of its own, given the load's system as its scene.
//
// BM_SignalGatheredListeners/L/1: the L assemblies gathered in one assembly
// that the simulation holds and every listener is given.
// BM_SignalGatheredListeners/L/0: each listener given its own load's
// assembly, which the simulation holds.
// In ms per step (every listener refreshed); the counter "making_ms" is the
// time to make the L listeners. The goal: both grow in proportion to L, and
// at L = 1,000 the gathered ones within 2 times of an assembly each.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/OutputSignalListener.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>

#include "../common/MsSince.h"
#include "LoadAndMap.h"

namespace {

constexpr int kBodies = 25;

std::string gatheredModel(int loads) {
  std::string text = "Load is Physics3D.System:\n";
  for (int i = 0; i < kBodies; ++i)
    text += "    b" + std::to_string(i) + " is Physics3D.Bodies.RigidBody:\n        box is Physics3D.Charges.Box\n";
  text += "Scene is Physics3D.System:\n";
  for (int i = 0; i < loads; ++i) text += "    l" + std::to_string(i) + " is Load\n";
  return text;
}

void BM_SignalGatheredListeners(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  const bool gathered = state.range(1) != 0;
  zelk::AutoInit engine;
  std::vector<std::shared_ptr<tavrin::Core::Object>> systems;
  {
    tavrin::Core::Api::TavrinContext context(tavrin::Core::Api::TavrinContext::deriveBundlePaths(TAVRIN_BUNDLES_DIR));
    registerStandardBundles(context.evaluatorContext());
    auto root = tavrin::Core::Api::loadModelFromString(gatheredModel(count), "Scene", context);
    if (!root || context.hasErrors()) return state.SkipWithError("the model did not load cleanly");
    for (int i = 0; i < count; ++i) systems.push_back(root->getObject("l" + std::to_string(i)));
  }
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  simulation->setTimeStep(0.01);
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Gathering"));
  std::vector<zelk::ref_ptr<zelkSDK::Assembly>> loads;
  for (const auto& system : systems) {
    zelktavrin::TavrinToZelkMapper mapper(simulation.get(), "bench", nullptr,
                                          std::make_shared<zelktavrin::TavrinMaterialManager>());
    loads.push_back(mapper.mapObject(system));
    if (gathered) gathering->add(loads.back().get());
    else simulation->add(loads.back().get());
  }
  if (gathered) simulation->add(gathering.get());

  std::vector<zelk::ref_ptr<zelktavrin::OutputSignalListener>> listeners;
  std::vector<std::shared_ptr<zelktavrin::OutputSignalQueue>> queues;
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < count; ++i) {
    queues.push_back(zelktavrin::OutputSignalQueue::create());
    listeners.push_back(new zelktavrin::OutputSignalListener(gathered ? gathering.get() : loads[i].get(),
                                                             systems[i], queues.back()));
  }
  const double making = bench::msSince(start);
  for (const auto& listener : listeners)
    simulation->add(listener.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
  simulation->stepForward();
  for (auto _ : state) simulation->stepForward();
  std::size_t read = 0;
  for (const auto& queue : queues) read += queue->getSignals().size();
  if (read != static_cast<std::size_t>(count) * kBodies * 4) state.SkipWithError("an output was not read");
  state.counters["making_ms"] = making;
}

BENCHMARK(BM_SignalGatheredListeners)
    ->ArgsProduct({{10, 100, 1000}, {1, 0}})
    ->ArgNames({"loads", "gathered"})
    ->Unit(benchmark::kMillisecond);

}  // namespace
