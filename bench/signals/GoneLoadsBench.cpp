// Robots coming and going at a running cell, as the README gathers them:
// "Robots" in the simulation, one input listener on it with a queue of its
// own, and five arms (examples/arm/Arm.tavrin, each a load of its own)
// resident in it, each read by an output listener of its own scene. Before
// the benchmark, N more arms (N = 250 and 1,000) arrive one at a time: each
// is loaded, added, sent a speed, stepped, removed, stepped and let go for
// good (not timed).
//
// BM_StepAfterRobotsCameAndWent/N: a step of the cell, each resident sent a
// speed, in ms. Counters: "step_before_ms", the same step before the first
// arm arrived; "heap_kb_per_gone", the heap in use grown per arm come and gone
// (between the tenth arm and the last, so that first-use storage is not
// counted). The goal: the step and the heap flat in N.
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

#include "../common/HeapPeak.h"
#include "../common/MsSince.h"
#include "../common/StdoutSilenced.h"

namespace {

using bench::msSince;

namespace PS = tavrin::Physics::Signals;

constexpr int kResidents = 5;
constexpr double kSpeed = 0.5;

std::shared_ptr<PS::Input> shoulderOf(const zelktavrin::Result& load) {
  return tavrin::Core::as<PS::Input>(load.scene()->getObject("arm.shoulder.actuator.target_angular_velocity_input"));
}

/// The cell with its residents, whose results are let go once inside.
struct Cell {
  Cell() {
    simulation->setTimeStep(0.01);
    simulation->add(robots.get());
    simulation->add(new zelktavrin::InputSignalListener(robots.get(), inputs),
                    zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
    for (int i = 0; i < kResidents; ++i) {
      zelktavrin::Result load = arrive();
      residents.push_back(shoulderOf(load));
      hinges.push_back(dynamic_cast<zelk::Constraint1DOF*>(
          load.assembly()->getConstraint(zelk::Name(load.scene()->getObject("arm.shoulder.mate")->getName()), true)));
      outputs.push_back(zelktavrin::OutputSignalQueue::create());
      simulation->add(new zelktavrin::OutputSignalListener(robots.get(), load.scene(), outputs.back()),
                      zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
    }
  }

  /// An arm loaded and added to the cell.
  zelktavrin::Result arrive() {
    StdoutSilenced silenced;
    zelktavrin::Result load = zelktavrin::load_from_file(simulation.get(), file, TAVRIN_BUNDLES_DIR);
    robots->add(load.assembly());
    return load;
  }

  /// An arm that arrives, is driven for a step, leaves for a step and is let go.
  void comeAndGo() {
    zelktavrin::Result load = arrive();
    inputs->send(PS::RealInputSignal::create(kSpeed, shoulderOf(load)));
    simulation->stepForward();
    robots->remove(load.assembly());
    simulation->stepForward();
  }

  /// A step of the cell, each resident sent a speed.
  void step() {
    for (const auto& shoulder : residents) inputs->send(PS::RealInputSignal::create(kSpeed, shoulder));
    simulation->stepForward();
  }

  bool residentsDriven() const {
    for (const auto* hinge : hinges)
      if (!hinge || hinge->getCurrentSpeed() != kSpeed) return false;
    for (const auto& queue : outputs)
      if (queue->empty()) return false;
    return true;
  }

  const std::string file = (std::filesystem::path(TAVRIN_EXAMPLES_DIR) / "arm" / "Arm.tavrin").string();
  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  zelk::ref_ptr<zelkSDK::Assembly> robots = new zelkSDK::Assembly(zelk::Name("Robots"));
  std::shared_ptr<zelktavrin::InputSignalQueue> inputs = zelktavrin::InputSignalQueue::create();
  std::vector<std::shared_ptr<PS::Input>> residents;
  std::vector<zelk::Constraint1DOF*> hinges;
  std::vector<std::shared_ptr<zelktavrin::OutputSignalQueue>> outputs;
};

void BM_StepAfterRobotsCameAndWent(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int gone = static_cast<int>(state.range(0));
  Cell cell;
  constexpr int kSteps = 200;
  const auto before = std::chrono::steady_clock::now();
  for (int i = 0; i < kSteps; ++i) cell.step();
  const double stepBefore = msSince(before) / kSteps;
  long heapAtTenth = 0;
  for (int i = 0; i < gone; ++i) {
    if (i == gone / 10) heapAtTenth = bench::liveBytes.load();
    cell.comeAndGo();
  }
  const long heapGrown = bench::liveBytes.load() - heapAtTenth;
  for (auto _ : state) cell.step();
  if (!cell.residentsDriven()) state.SkipWithError("a resident was not driven or read");
  state.counters["step_before_ms"] = stepBefore;
  state.counters["heap_kb_per_gone"] = static_cast<double>(heapGrown) / 1024.0 / (gone - gone / 10);
}

// A fixed count, so that the arms come and go once per run.
BENCHMARK(BM_StepAfterRobotsCameAndWent)->Arg(250)->Arg(1000)->Iterations(1000)->Unit(benchmark::kMillisecond);

}  // namespace
