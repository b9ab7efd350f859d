// The signal exchange around one simulation step.
//
// A generated robot of n links in series, each turned by a velocity-driven
// hinge joint, with a robot input over the n motors' speeds and a robot
// output over the n hinge angles, loaded and mapped as zelktavrin-sim does.
//
// BM_SignalRoundTrip/n: one step that applies one robot input signal for all
// joints (input listener at 99) and refreshes the joint outputs (each hinge's
// angle and angular velocity, each motor's torque) and the robot output
// signal (output listener at 100); the links' and the interactions' other
// outputs are switched off.
// BM_SignalRoundTripAllOutputs/n: the same with every output of the model
// enabled (four per link, four more per joint).
// BM_SignalBareStep/n: the same scene stepped without listeners.
// BM_SignalSharedQueue/n: n speed signals sent before one step of two
// copies of a 10-joint robot, each in a simulation of its own, half for each
// copy (alternating, over its ten motors), on one queue that both copies'
// input listeners share: the first listener puts the other's half back.
// BM_SignalQueuePerListener/n: the same with a queue for each listener.
// BM_SignalSharedOutputQueue/n: one step of a 33-joint robot (100 outputs
// read) with n output listeners on it that share one output queue, which is
// read once after the step. BM_SignalOutputQueuePerListener/n: the same with
// a queue for each listener, each read once.
// BM_SignalFirstStep/n: the first step of a new input listener of the
// 10-joint robot, with n signals each for an input of its own (the robot
// declares n more speed inputs of its motors): what the listener keeps for
// each target is made in this step.
// In µs per step; the goal is an exchange (the difference) of at most 50 µs
// at 30 joints that grows about linearly with the joints, at 1,000 joints a
// round trip of at most 4 times the bare step, and a shared queue within 2
// times of a queue per listener, linear in the signals, an output queue
// shared by 1,000 listeners within 1.5 times of a queue per listener, and a
// first step that grows linearly with its distinct targets.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/Physics/Signals/Input.h>
#include <tavrin/Physics/Signals/RealInputSignal.h>
#include <tavrin/Robotics/Signals/RobotInput.h>
#include <tavrin/Robotics/Signals/RobotInputSignal.h>
#include <tavrin/Robotics/Signals/RobotOutputSignal.h>
#include <zelktavrin/InputSignalListener.h>
#include <zelktavrin/OutputSignalListener.h>

#include "ScratchModel.h"

namespace {

std::string robotModel(int joints, bool allOutputs, int extraInputs = 0) {
  std::string text = "Bot is Robotics.Robots.Robot:\n    base is Physics3D.Charges.MateConnector\n";
  std::string targets, sources;
  for (int i = 0; i < joints; ++i) {
    const std::string n = std::to_string(i), link = "l" + n, joint = "j" + n;
    text += "    " + link + " is Robotics.Links.RigidBoxLink:\n        inertia.mass: 1\n"
            "        geometry.size: Math.Vec3.from_xyz(0.05, 0.05, 0.2)\n"
            "        start.position: Math.Vec3.from_xyz(0, 0, -0.1)\n"
            "        end.position: Math.Vec3.from_xyz(0, 0, 0.1)\n";
    if (!allOutputs)
      for (const char* output : {"linear_velocity_world_output", "angular_velocity_world_output", "position_output",
                                 "rpy_output"})
        text += "        " + std::string(output) + ".enabled: false\n";
    text += "    " + joint + " is Robotics.Joints.VelocityHingeJoint:\n";
    if (i == 0) {
      text += "        links: [l0]\n        mate.charges: [base, l0.start]\n        actuator.charges: [base, l0.start]\n"
              "        range.charges: [base, l0.start]\n";
    } else {
      text += "        links: [l" + std::to_string(i - 1) + ", " + link + "]\n";
    }
    if (!allOutputs) {
      text += "        actuator.target_angular_velocity_output.enabled: false\n";
      for (const char* part : {"mate", "actuator", "range"})
        text += "        " + std::string(part) + ".interaction_enabled_output.enabled: false\n";
    }
    targets += (i ? ", " : "") + joint + ".actuator.target_angular_velocity_input";
    sources += (i ? ", " : "") + joint + ".mate.angle_output";
  }
  text += "    commands is Robotics.Signals.RobotInput:\n        targets: [" + targets + "]\n";
  text += "    readings is Robotics.Signals.RobotOutput:\n        joint_sources: [" + sources + "]\n";
  for (int i = 0; i < extraInputs; ++i)
    text += "    in" + std::to_string(i) + " is Physics.Signals.AngularVelocity1DInput:\n        source: j" +
            std::to_string(i % joints) + ".actuator\n";
  return text + "Scene is Physics3D.System:\n    bot is Bot\n";
}

/// The robot of `joints` joints, loaded from a scratch file and mapped.
struct Robot {
  Robot(int joints, bool allOutputs, int extraInputs = 0) {
    status = bench::loadScratchModel(robotModel(joints, allOutputs, extraInputs),
                                     "signal-bench-" + std::to_string(joints), loaded);
    if (status != 0) return;
    commands = std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotInput>(loaded.root->getObject("bot.commands"));
  }
  zelktavrin::tools::LoadedModel loaded;
  std::shared_ptr<tavrin::Robotics::Signals::RobotInput> commands;
  int status = 2;
};

void roundTrip(benchmark::State& state, bool allOutputs) {
  spdlog::set_level(spdlog::level::off);
  const int joints = static_cast<int>(state.range(0));
  Robot robot(joints, allOutputs);
  if (robot.status != 0 || !robot.commands) return state.SkipWithError("the robot did not load cleanly");
  auto& simulation = *robot.loaded.simulation;
  auto inputQueue = zelktavrin::InputSignalQueue::create();
  auto outputQueue = zelktavrin::OutputSignalQueue::create();
  zelk::ref_ptr<zelktavrin::InputSignalListener> input =
      new zelktavrin::InputSignalListener(robot.loaded.assembly.get(), inputQueue);
  zelk::ref_ptr<zelktavrin::OutputSignalListener> output =
      new zelktavrin::OutputSignalListener(robot.loaded.assembly.get(), robot.loaded.root, outputQueue);
  simulation.add(input.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
  simulation.add(output.get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
  const std::vector<double> speeds(static_cast<std::size_t>(joints), 0.1);
  for (auto _ : state) {
    inputQueue->send(tavrin::Robotics::Signals::RobotInputSignal::create(speeds, {}, robot.commands));
    simulation.stepForward();
  }
  auto last = outputQueue->empty() ? nullptr
                                   : std::dynamic_pointer_cast<tavrin::Robotics::Signals::RobotOutputSignal>(
                                         outputQueue->getSignals().back());
  if (!last || last->angles().size() != static_cast<std::size_t>(joints))
    state.SkipWithError("the robot output signal lacks joints");
}

void BM_SignalRoundTrip(benchmark::State& state) { roundTrip(state, false); }
void BM_SignalRoundTripAllOutputs(benchmark::State& state) { roundTrip(state, true); }

void BM_SignalBareStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  Robot robot(static_cast<int>(state.range(0)), false);
  if (robot.status != 0) return state.SkipWithError("the robot did not load cleanly");
  for (auto _ : state) robot.loaded.simulation->stepForward();
}

void exchange(benchmark::State& state, bool shared) {
  spdlog::set_level(spdlog::level::off);
  constexpr int kJoints = 10;
  Robot copies[] = {Robot(kJoints, false), Robot(kJoints, false)};
  std::shared_ptr<zelktavrin::InputSignalQueue> queues[] = {zelktavrin::InputSignalQueue::create(), nullptr};
  queues[1] = shared ? queues[0] : zelktavrin::InputSignalQueue::create();
  std::vector<zelk::ref_ptr<zelktavrin::InputSignalListener>> listeners;
  for (int c = 0; c < 2; ++c) {
    if (copies[c].status != 0) return state.SkipWithError("the robot did not load cleanly");
    listeners.push_back(new zelktavrin::InputSignalListener(copies[c].loaded.assembly.get(), queues[c]));
    copies[c].loaded.simulation->add(listeners.back().get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
  }
  // The signals are made once; a step sends the same ones again.
  std::vector<zelktavrin::InputSignalPtr> signals;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    const auto& root = copies[i % 2].loaded.root;
    auto target = std::dynamic_pointer_cast<tavrin::Physics::Signals::Input>(
        root->getObject("bot.j" + std::to_string(i / 2 % kJoints) + ".actuator.target_angular_velocity_input"));
    signals.push_back(tavrin::Physics::Signals::RealInputSignal::create(0.1, target));
  }
  for (auto _ : state) {
    for (std::size_t i = 0; i < signals.size(); ++i) queues[i % 2]->send(signals[i]);
    for (auto& copy : copies) copy.loaded.simulation->stepForward();
  }
  if (!queues[0]->empty() || !queues[1]->empty()) state.SkipWithError("signals were left in a queue");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_SignalSharedQueue(benchmark::State& state) { exchange(state, true); }
void BM_SignalQueuePerListener(benchmark::State& state) { exchange(state, false); }

void outputs(benchmark::State& state, bool shared) {
  spdlog::set_level(spdlog::level::off);
  Robot robot(33, false);
  if (robot.status != 0) return state.SkipWithError("the robot did not load cleanly");
  auto& simulation = *robot.loaded.simulation;
  const auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::shared_ptr<zelktavrin::OutputSignalQueue>> queues;
  std::vector<zelk::ref_ptr<zelktavrin::OutputSignalListener>> listeners;
  for (std::size_t i = 0; i < count; ++i) {
    if (!shared || queues.empty()) queues.push_back(zelktavrin::OutputSignalQueue::create());
    listeners.push_back(
        new zelktavrin::OutputSignalListener(robot.loaded.assembly.get(), robot.loaded.root, queues.back()));
    simulation.add(listeners.back().get(), zelktavrin::OutputSignalListener_RECOMMENDED_PRIO);
  }
  // The first step makes what each listener keeps for its outputs.
  simulation.stepForward();
  std::size_t read = 0;
  for (auto _ : state) {
    simulation.stepForward();
    read = 0;
    for (const auto& queue : queues) read += queue->getSignals().size();
    benchmark::DoNotOptimize(read);
  }
  state.counters["signals"] = static_cast<double>(read);
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(read));
}

void BM_SignalSharedOutputQueue(benchmark::State& state) { outputs(state, true); }
void BM_SignalOutputQueuePerListener(benchmark::State& state) { outputs(state, false); }

void BM_SignalFirstStep(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  constexpr int kJoints = 10;
  const int targets = static_cast<int>(state.range(0));
  Robot robot(kJoints, false, targets);
  if (robot.status != 0) return state.SkipWithError("the robot did not load cleanly");
  auto& simulation = *robot.loaded.simulation;
  std::vector<zelktavrin::InputSignalPtr> signals;
  for (int i = 0; i < targets; ++i) {
    auto target = std::dynamic_pointer_cast<tavrin::Physics::Signals::Input>(
        robot.loaded.root->getObject("bot.in" + std::to_string(i)));
    if (!target) return state.SkipWithError("an input is missing");
    signals.push_back(tavrin::Physics::Signals::RealInputSignal::create(0.1, target));
  }
  auto queue = zelktavrin::InputSignalQueue::create();
  for (auto _ : state) {
    state.PauseTiming();
    zelk::ref_ptr<zelktavrin::InputSignalListener> listener =
        new zelktavrin::InputSignalListener(robot.loaded.assembly.get(), queue);
    simulation.add(listener.get(), zelktavrin::InputSignalListener_RECOMMENDED_PRIO);
    for (const auto& signal : signals) queue->send(signal);
    state.ResumeTiming();
    simulation.stepForward();
    state.PauseTiming();
    simulation.remove(listener.get());
    listener = nullptr;
    state.ResumeTiming();
  }
  if (!queue->empty()) state.SkipWithError("signals were left in the queue");
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_SignalRoundTrip)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalRoundTripAllOutputs)->Arg(10)->Arg(30)->Arg(100)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalBareStep)->Arg(10)->Arg(30)->Arg(100)->Arg(1000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalSharedQueue)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalQueuePerListener)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SignalSharedOutputQueue)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalOutputQueuePerListener)->Arg(10)->Arg(100)->Arg(1000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SignalFirstStep)->Arg(2000)->Arg(20000)->Unit(benchmark::kMicrosecond);

}  // namespace
