// Drive lines read and driven every step.
//
// A scene of n drive lines, each two shafts joined by a gear and a clutch, a
// one-dimensional velocity motor on the first shaft, and a hinge of a link
// turned through a hinge actuator on the second shaft, loaded and mapped as
// zelktavrin-sim does (loaded once for all the benchmarks of an n).
//
// BM_DriveLinesOutputStep/n: one step with an output listener that reads
// every output of the scene (the counter "outputs" says how many).
// BM_DriveLinesInputStep/n/0: one step with an input listener and an empty
// queue; BM_DriveLinesInputStep/n/1: the same with every clutch's engagement
// fraction sent before it.
// BM_DriveLinesBareStep/n: one step without listeners.
// BM_HingeLinesOutputStep/n: the 3-D parts alone, n links each on a hinge
// turned by a velocity motor, stepped with an output listener that reads
// every output.
// In ms per step. The goals: the listeners' step grows in proportion to the
// lines (2,000 within 2.6x of 1,000), and the output step of 2,000 drive
// lines stays within 3x of that of 2,000 hinge lines.
#include <algorithm>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/Output.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <zelkDriveTrain/DriveTrain.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>

#include "ScratchModel.h"

namespace {

namespace PS = tavrin::Physics::Signals;

constexpr double kMotorSpeed = 2;
constexpr double kFraction = 0.5;

/// A link on a hinge to the world, which both kinds of line hold.
const std::string kLinkOnHinge =
    "Line is Physics3D.System:\n"
    "    link is Physics3D.Bodies.RigidBody:\n"
    "        box is Physics3D.Charges.Box\n"
    "        c is Physics3D.Charges.MateConnector\n"
    "    pin is Physics3D.Charges.MateConnector\n"
    "    hinge is Physics3D.Interactions.Hinge:\n"
    "        charges: [pin, link.c]\n        enable_snap: false\n";

enum class Kind { Drive, Hinge };

std::string lineOf(Kind kind) {
  if (kind == Kind::Hinge)
    return kLinkOnHinge +
           "    motor is Physics3D.Interactions.RotationalVelocityMotor:\n"
           "        charges: [pin, link.c]\n        target_speed: 2\n";
  return kLinkOnHinge +
         "    a is DriveTrain.Shaft\n"
         "    b is DriveTrain.Shaft\n"
         "    gear is DriveTrain.Gear:\n        charges: [a.output, b.input]\n        ratio: 2\n"
         "    clutch is DriveTrain.ManualClutch:\n        charges: [a.output, b.input]\n"
         "    motor is Physics1D.Interactions.RotationalVelocityMotor:\n"
         "        charges: [a.input]\n        target_speed: 2\n"
         "    actuator is DriveTrain.HingeActuator:\n        connector_1d: b.output\n        mate_3d: hinge\n";
}

/// n lines of one kind in one scene.
struct Lines {
  Lines(Kind kind, int count) {
    std::string text = lineOf(kind) + "Scene is Physics3D.System:\n";
    for (int i = 0; i < count; ++i) text += "    l" + std::to_string(i) + " is Line\n";
    status = bench::loadScratchModel(text, "drive-line-bench-" + std::to_string(count), loaded);
  }
  zelktavrin::tools::LoadedModel loaded;
  int status = 2;
};

/// The lines of the latest benchmark, kept for the next one of the same kind and n.
Lines& linesOf(Kind kind, int count) {
  static std::unique_ptr<Lines> kept;
  static std::pair<Kind, int> keptKey{Kind::Drive, 0};
  if (!kept || keptKey != std::pair{kind, count}) {
    kept.reset();
    kept = std::make_unique<Lines>(kind, count);
    keptKey = {kind, count};
  }
  return *kept;
}

/// Whether the last line's first shaft reads the motor's speed.
bool motorSpeedRead(const zelktavrin::OutputSignalQueue& queue, int count) {
  const std::string name = "Scene.l" + std::to_string(count - 1) + ".a.angular_velocity_output";
  for (const auto& signal : queue.getSignals()) {
    auto read = std::dynamic_pointer_cast<PS::ValueOutputSignal>(signal);
    if (!read || !read->source() || read->source()->getName() != name) continue;
    return read->is_real() && read->as_real() == kMotorSpeed;
  }
  return false;
}

void outputStep(benchmark::State& state, Kind kind) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  Lines& lines = linesOf(kind, count);
  if (lines.status != 0) return state.SkipWithError("the lines did not load cleanly");
  auto& simulation = *lines.loaded.simulation;
  auto queue = zelktavrin::OutputSignalQueue::create();
  zelk::ref_ptr<zelktavrin::OutputSignalListener> listener =
      new zelktavrin::OutputSignalListener(lines.loaded.assembly.get(), lines.loaded.root, queue);
  simulation.add(listener.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
  for (auto _ : state) simulation.stepForward();
  state.counters["outputs"] = static_cast<double>(queue->getSignals().size());
  if (kind == Kind::Drive && !motorSpeedRead(*queue, count)) state.SkipWithError("a shaft did not read its motor");
  simulation.remove(listener.get());
}

void BM_DriveLinesOutputStep(benchmark::State& state) { outputStep(state, Kind::Drive); }
void BM_HingeLinesOutputStep(benchmark::State& state) { outputStep(state, Kind::Hinge); }

void BM_DriveLinesInputStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const int count = static_cast<int>(state.range(0));
  Lines& lines = linesOf(Kind::Drive, count);
  if (lines.status != 0) return state.SkipWithError("the lines did not load cleanly");
  auto& simulation = *lines.loaded.simulation;
  auto queue = zelktavrin::InputSignalQueue::create();
  zelk::ref_ptr<zelktavrin::InputSignalListener> listener =
      new zelktavrin::InputSignalListener(lines.loaded.assembly.get(), queue);
  simulation.add(listener.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
  // The signals are made once; a step sends the same ones again.
  std::vector<zelktavrin::InputSignalPtr> signals;
  if (state.range(1))
    for (int i = 0; i < count; ++i) {
      auto input = std::dynamic_pointer_cast<PS::Input>(
          lines.loaded.root->getObject("l" + std::to_string(i) + ".clutch.engagement_fraction_input"));
      signals.push_back(PS::RealInputSignal::create(kFraction, input));
    }
  for (auto _ : state) {
    for (const auto& signal : signals) queue->send(signal);
    simulation.stepForward();
  }
  simulation.remove(listener.get());
  const std::string last = "Scene.l" + std::to_string(count - 1) + ".clutch";
  const auto connectors = lines.loaded.mapper->getPowerLine()->getConnectors();
  const auto clutch = std::find_if(connectors.begin(), connectors.end(),
                                   [&](const auto& connector) { return connector->getName().str() == last; });
  auto* dry = clutch == connectors.end() ? nullptr : dynamic_cast<zelkDriveTrain::DryClutch*>(clutch->get());
  if (!dry || dry->getFraction() != (state.range(1) ? kFraction : 1.0))
    state.SkipWithError("the last clutch was not set");
}

void BM_DriveLinesBareStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Lines& lines = linesOf(Kind::Drive, static_cast<int>(state.range(0)));
  if (lines.status != 0) return state.SkipWithError("the lines did not load cleanly");
  for (auto _ : state) lines.loaded.simulation->stepForward();
}

}  // namespace

BENCHMARK(BM_DriveLinesOutputStep)->Arg(100)->Arg(300)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriveLinesInputStep)
    ->Args({1000, 0})
    ->Args({2000, 0})
    ->Args({1000, 1})
    ->Args({2000, 1})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DriveLinesBareStep)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HingeLinesOutputStep)->Arg(1000)->Arg(2000)->Unit(benchmark::kMillisecond);
