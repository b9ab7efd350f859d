// The robot output's gathering and the load of a serial robot.
//
// BM_RobotOutputProcess/S/N: RobotOutput::process over S sources (a third
// each of joint sources, object sources and single-output sensors) and N
// signals of a step (one per source, the rest from outputs no source names),
// in ns per call. The name index keeps it near-linear in S + N.
//
// BM_RobotLoad/n: a generated robot of n links on n - 1 hinge joints, loaded
// as a model file is: a fresh context over every bundle, parsed, analysed,
// evaluated, initialised (the mates snap) and released. In ms per load.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Physics/Bundle.h>
#include <tavrin/Robotics/Bundle.h>
#include <tavrin/TavrinContextInternal.h>

#include "../common/SerialRobot.h"

namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;
using tavrin::Physics::Signals::Output;
using tavrin::Physics::Signals::OutputSignal;
using tavrin::Physics::Signals::ValueOutputSignal;

std::shared_ptr<Output> namedOutput(const std::string& name, long type) {
  auto output = std::make_shared<Output>();
  output->setName(name);
  output->setDynamic("type", Any(type));
  return output;
}

void BM_RobotOutputProcess(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const auto sources = static_cast<int>(state.range(0)), count = static_cast<int>(state.range(1));
  Any::Array joints, objects, sensors;
  std::vector<std::shared_ptr<Output>> outputs;
  for (int i = 0; i < sources; ++i) {
    auto output = namedOutput("robot.source" + std::to_string(i), 4);
    outputs.push_back(output);
    if (i % 3 == 0) {
      joints.emplace_back(output);
    } else if (i % 3 == 1) {
      objects.emplace_back(output);
    } else {
      auto sensor = std::make_shared<tavrin::Robotics::Signals::Sensor>();
      sensor->setName("robot.sensor" + std::to_string(i));
      sensor->setDynamic("outputs", Any(Any::Array{Any(output)}));
      sensors.emplace_back(sensor);
    }
  }
  auto robot = std::make_shared<tavrin::Robotics::Signals::RobotOutput>();
  robot->setName("robot.output");
  robot->setDynamic("joint_sources", Any(std::move(joints)));
  robot->setDynamic("object_sources", Any(std::move(objects)));
  robot->setDynamic("sensors", Any(std::move(sensors)));
  std::vector<std::shared_ptr<OutputSignal>> signals;
  for (int i = 0; i < count; ++i) {
    auto source = i < sources ? outputs[static_cast<std::size_t>(i)] : namedOutput("elsewhere" + std::to_string(i), 4);
    signals.push_back(ValueOutputSignal::from_angle(0.001 * i, source));
  }
  for (auto _ : state) benchmark::DoNotOptimize(robot->process(robot, signals));
}
BENCHMARK(BM_RobotOutputProcess)->ArgsProduct({{20, 200}, {100, 2000}})->Unit(benchmark::kNanosecond);

void BM_RobotLoad(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const std::string text = bench::serialRobot(static_cast<int>(state.range(0)));
  std::size_t objects = 0;
  for (auto _ : state) {
    TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
    registerStandardBundles(*context.internal->evaluatorContext());
    auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    if (!root || context.hasErrors()) {
      state.SkipWithError("the robot did not load cleanly");
      break;
    }
    objects = context.getRegisteredObjects().size();
  }
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_RobotLoad)->Arg(0)->Arg(30)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
