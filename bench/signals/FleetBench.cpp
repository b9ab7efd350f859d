// A fleet of robots: N copies of the example arm (examples/arm/Arm.tavrin),
// each a load of its own made by load_from_file, as the README's main job
// makes one, at N = 400 and 1,600 (loaded once for all the benchmarks of an
// N, not timed; the counter "load_ms" is one load's time, "first_loads_ms"
// and "last_loads_ms" one among the first and the last tenth of them).
//
// BM_FleetAdds/N: the N loads' assemblies added one by one to a new
// simulation, simulation.add(result.assembly()); the counters
// "first_adds_us" and "last_adds_us" are an add's time among the first and
// the last tenth of them, "first_step_ms" the step after them.
// BM_FleetFirstStep/N: the first step of N listener pairs, an input and an
// output listener given each load's own assembly with a queue each, the
// loads gathered in one assembly that the simulation holds, every shoulder
// sent a speed before it; the counter "next_step_ms" is a step after it.
// BM_FleetStep/N/1: a step of N input listeners, each given its load's own
// assembly, all on one shared queue, every shoulder sent a speed before it
// (the sends included); BM_FleetStep/N/0: the same with a queue each; the
// counter "bare_step_ms" is a step of the fleet without listeners.
// BM_FleetReplacements/N: a simulation holding half the loads, stepped once;
// the other half replaces them one by one, simulation.remove(old) and then
// simulation.add(new), and the next iteration swaps them back. The counters
// "first_replacements_us" and "last_replacements_us" are a replacement's
// time among the first and the last tenth of them, "step_ms" the step after
// them.
// In ms per iteration. The goals: each grows in proportion to N (about 4x
// from 400 to 1,600), the adds and the replacements are a small part of the
// loads' time, and a step on one shared queue stays within 2x of the step
// with a queue each.
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/Object.h>
#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <zelk/Constraint.h>
#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/Load.h>
#include <zelktavrin/OutputSignalListener.h>

#include "../common/MsSince.h"
#include "../common/StdoutSilenced.h"

namespace {

using bench::msSince;

namespace PS = tavrin::Physics::Signals;

constexpr double kSpeed = 0.5;

/// N arms, each loaded on its own; their assemblies in no simulation.
struct Fleet {
  explicit Fleet(int count) : count(count) {
    const std::string file = (std::filesystem::path(TAVRIN_EXAMPLES_DIR) / "arm" / "Arm.tavrin").string();
    zelk::ref_ptr<zelkSDK::Simulation> home = new zelkSDK::Simulation();
    StdoutSilenced silenced;
    const int tenth = count / 10;
    auto start = std::chrono::steady_clock::now();
    const auto first = start;
    for (int i = 0; i < count; ++i) {
      if (i == tenth) firstLoadsMs = msSince(first) / tenth;
      if (i == count - tenth) start = std::chrono::steady_clock::now();
      loads.push_back(zelktavrin::load_from_file(home.get(), file, TAVRIN_BUNDLES_DIR));
    }
    lastLoadsMs = msSince(start) / tenth;
    loadMs = msSince(first) / count;
    for (const auto& load : loads) {
      shoulders.push_back(
          tavrin::Core::as<PS::Input>(load.scene()->getObject("arm.shoulder.actuator.target_angular_velocity_input")));
      hinges.push_back(zelk::Name(load.scene()->getObject("arm.shoulder.mate")->getName()));
    }
  }

  /// Whether every shoulder turns at the speed sent.
  bool allDriven() const {
    for (std::size_t i = 0; i < loads.size(); ++i) {
      auto* hinge = dynamic_cast<zelk::Constraint1DOF*>(loads[i].assembly()->getConstraint(hinges[i], true));
      if (!hinge || hinge->getCurrentSpeed() != kSpeed) return false;
    }
    return true;
  }

  int count;
  zelk::AutoInit engine;
  std::vector<zelktavrin::Result> loads;
  std::vector<std::shared_ptr<PS::Input>> shoulders;
  std::vector<zelk::Name> hinges;
  double loadMs = 0, firstLoadsMs = 0, lastLoadsMs = 0;
};

/// The fleet of the latest benchmark, kept for the next one of the same N.
Fleet& fleetOf(int count) {
  static std::unique_ptr<Fleet> kept;
  if (!kept || kept->count != count) {
    kept.reset();
    kept = std::make_unique<Fleet>(count);
  }
  return *kept;
}

/// The fleet gathered in one assembly that a simulation holds, stepped once.
struct Gathered {
  explicit Gathered(Fleet& fleet) {
    simulation->setTimeStep(0.01);
    for (const auto& load : fleet.loads) gathering->add(load.assembly());
    simulation->add(gathering.get());
    simulation->stepForward();
  }
  ~Gathered() {
    const auto loads = gathering->getAssemblies();
    for (const auto& load : loads) gathering->remove(load.get());
  }
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelk::ref_ptr<zelkSDK::Assembly> gathering = new zelkSDK::Assembly(zelk::Name("Fleet"));
};

void sendSpeeds(const Fleet& fleet, const std::vector<std::shared_ptr<zelktavrin::InputSignalQueue>>& queues) {
  for (std::size_t i = 0; i < fleet.shoulders.size(); ++i)
    queues[i % queues.size()]->send(PS::RealInputSignal::create(kSpeed, fleet.shoulders[i]));
}

void BM_FleetAdds(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Fleet& fleet = fleetOf(static_cast<int>(state.range(0)));
  const std::size_t tenth = fleet.loads.size() / 10;
  double firstStep = 0, firstTenth = 0, lastTenth = 0;
  for (auto _ : state) {
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < fleet.loads.size(); ++i) {
      if (i == tenth) firstTenth += msSince(start);
      if (i == fleet.loads.size() - tenth) start = std::chrono::steady_clock::now();
      simulation->add(fleet.loads[i].assembly());
    }
    lastTenth += msSince(start);
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    simulation->stepForward();
    firstStep = msSince(start);
    simulation = nullptr;
    state.ResumeTiming();
  }
  const double iterations = static_cast<double>(state.iterations());
  state.counters["load_ms"] = fleet.loadMs;
  state.counters["first_loads_ms"] = fleet.firstLoadsMs;
  state.counters["last_loads_ms"] = fleet.lastLoadsMs;
  state.counters["first_step_ms"] = firstStep;
  state.counters["first_adds_us"] = 1000 * firstTenth / iterations / static_cast<double>(tenth);
  state.counters["last_adds_us"] = 1000 * lastTenth / iterations / static_cast<double>(tenth);
}

void BM_FleetFirstStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Fleet& fleet = fleetOf(static_cast<int>(state.range(0)));
  Gathered gathered(fleet);
  auto& simulation = *gathered.simulation;
  std::vector<zelk::ref_ptr<zelkSDK::EventListener>> listeners;
  std::vector<std::shared_ptr<zelktavrin::InputSignalQueue>> inputs;
  std::vector<std::shared_ptr<zelktavrin::OutputSignalQueue>> outputs;
  double nextStep = 0;
  bool driven = true;
  for (auto _ : state) {
    state.PauseTiming();
    for (const auto& listener : listeners) simulation.remove(listener.get());
    listeners.clear();
    inputs.clear();
    outputs.clear();
    for (const auto& load : fleet.loads) {
      inputs.push_back(zelktavrin::InputSignalQueue::create());
      outputs.push_back(zelktavrin::OutputSignalQueue::create());
      listeners.push_back(new zelktavrin::InputSignalListener(load.assembly(), inputs.back()));
      simulation.add(listeners.back().get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
      listeners.push_back(new zelktavrin::OutputSignalListener(load.assembly(), load.scene(), outputs.back()));
      simulation.add(listeners.back().get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
    }
    sendSpeeds(fleet, inputs);
    state.ResumeTiming();
    simulation.stepForward();
    state.PauseTiming();
    driven = driven && fleet.allDriven();
    const auto start = std::chrono::steady_clock::now();
    simulation.stepForward();
    nextStep = msSince(start);
    state.ResumeTiming();
  }
  for (const auto& listener : listeners) simulation.remove(listener.get());
  if (!driven) state.SkipWithError("a shoulder was not driven");
  state.counters["next_step_ms"] = nextStep;
}

void BM_FleetStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Fleet& fleet = fleetOf(static_cast<int>(state.range(0)));
  const bool shared = state.range(1) != 0;
  Gathered gathered(fleet);
  auto& simulation = *gathered.simulation;
  const auto bare = std::chrono::steady_clock::now();
  for (int step = 0; step < 10; ++step) simulation.stepForward();
  state.counters["bare_step_ms"] = msSince(bare) / 10;
  std::vector<zelk::ref_ptr<zelktavrin::InputSignalListener>> listeners;
  std::vector<std::shared_ptr<zelktavrin::InputSignalQueue>> queues;
  for (const auto& load : fleet.loads) {
    if (!shared || queues.empty()) queues.push_back(zelktavrin::InputSignalQueue::create());
    listeners.push_back(new zelktavrin::InputSignalListener(load.assembly(), queues.back()));
    simulation.add(listeners.back().get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
  }
  for (int step = 0; step < 2; ++step) {
    sendSpeeds(fleet, queues);
    simulation.stepForward();
  }
  for (auto _ : state) {
    sendSpeeds(fleet, queues);
    simulation.stepForward();
  }
  for (const auto& queue : queues)
    if (!queue->empty()) state.SkipWithError("a signal was left in the queue");
  if (!fleet.allDriven()) state.SkipWithError("a shoulder was not driven");
  for (const auto& listener : listeners) simulation.remove(listener.get());
}

void BM_FleetReplacements(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Fleet& fleet = fleetOf(static_cast<int>(state.range(0)));
  const std::size_t half = fleet.loads.size() / 2, tenth = half / 10;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  simulation->setTimeStep(0.01);
  for (std::size_t i = 0; i < half; ++i) simulation->add(fleet.loads[i].assembly());
  simulation->stepForward();
  // The first of the loads held, and the first of those that replace them.
  std::size_t held = 0, next = half;
  double step = 0, firstTenth = 0, lastTenth = 0;
  bool replaced = true;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < half; ++i) {
      if (i == tenth) firstTenth += msSince(start);
      if (i == half - tenth) start = std::chrono::steady_clock::now();
      replaced = simulation->remove(fleet.loads[held + i].assembly()) &&
                 simulation->add(fleet.loads[next + i].assembly()) && replaced;
    }
    lastTenth += msSince(start);
    state.PauseTiming();
    start = std::chrono::steady_clock::now();
    simulation->stepForward();
    step = msSince(start);
    std::swap(held, next);
    state.ResumeTiming();
  }
  if (!replaced) state.SkipWithError("a replacement was refused");
  const double iterations = static_cast<double>(state.iterations());
  state.counters["load_ms"] = fleet.loadMs;
  state.counters["replaced"] = static_cast<double>(half);
  state.counters["step_ms"] = step;
  state.counters["first_replacements_us"] = 1000 * firstTenth / iterations / static_cast<double>(tenth);
  state.counters["last_replacements_us"] = 1000 * lastTenth / iterations / static_cast<double>(tenth);
}

// Registered N by N, so that one fleet serves all the benchmarks of an N.
const bool registered = [] {
  for (int count : {400, 1600}) {
    benchmark::RegisterBenchmark("BM_FleetAdds", BM_FleetAdds)->Arg(count)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("BM_FleetReplacements", BM_FleetReplacements)
        ->Arg(count)
        ->Unit(benchmark::kMillisecond);
    // A fixed count: the first round's signals take fresh memory.
    benchmark::RegisterBenchmark("BM_FleetFirstStep", BM_FleetFirstStep)
        ->Arg(count)
        ->Iterations(4)
        ->Unit(benchmark::kMillisecond);
    for (int shared : {1, 0})
      benchmark::RegisterBenchmark("BM_FleetStep", BM_FleetStep)
          ->Args({count, shared})
          ->ArgNames({"robots", "shared"})
          ->Unit(benchmark::kMillisecond);
  }
  return true;
}();

}  // namespace
