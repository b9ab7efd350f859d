// The Physics paths that run often: one output step of the signal exchange
// (1,000 outputs, each made into a signal with from_angle and read back with
// as_angle), in µs per step with the allocations per signal; and access by
// name to every member of an Interaction1DOF, in ns per access.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include <tavrin/EvaluatorContext.h>
#include <tavrin/Physics/Bundle.h>

#include "../common/AllocationCounter.h"

namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;
using namespace tavrin::Physics;

constexpr int kOutputs = 1000;

void BM_OutputStep(benchmark::State& state) {
  std::vector<std::shared_ptr<Signals::Output>> outputs;
  for (int i = 0; i < kOutputs; ++i) outputs.push_back(std::make_shared<Signals::AngleOutput>());
  std::vector<std::shared_ptr<Signals::OutputSignal>> queue;
  queue.reserve(kOutputs);
  double angle = 0.0, sum = 0.0;
  long before = bench::allocations.load();
  for (auto _ : state) {
    queue.clear();
    for (const auto& output : outputs) {
      auto signal = Signals::ValueOutputSignal::from_angle(angle += 1e-6, output);
      sum += signal->as_angle();
      queue.push_back(std::move(signal));
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["allocs/signal"] = benchmark::Counter(
      static_cast<double>(bench::allocations.load() - before) / kOutputs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_OutputStep)->Unit(benchmark::kMicrosecond);

// An Interaction1DOF two levels below a root, as in an evaluated tree, and a
// value for each of its members (the names of the arguments' order).
struct Joint {
  std::shared_ptr<Object> root = std::make_shared<Object>();
  std::shared_ptr<System> system = std::make_shared<System>();
  std::shared_ptr<Interactions::Interaction1DOF> joint = std::make_shared<Interactions::Interaction1DOF>();
  std::vector<std::pair<std::string, Any>> members;

  Joint() {
    system->owner = root;
    joint->owner = system;
    auto input = std::make_shared<Signals::EnableInteractionInput>();
    auto output = std::make_shared<Signals::InteractionEnabledOutput>();
    input->owner = joint;
    output->owner = joint;
    members = {{"enabled", Any(true)},
               {"charges", Any(Any::Array{Any(std::make_shared<Charges::Charge>()),
                                          Any(std::make_shared<Charges::Charge>())})},
               {"enable_interaction_input", Any(input)},
               {"interaction_enabled_output", Any(output)},
               {"min_effort", Any(-10.0)},
               {"max_effort", Any(10.0)}};
    for (auto& [name, value] : members) joint->setDynamic(name, Any(value));
  }
};

void BM_Interaction1DOFSetDynamic(benchmark::State& state) {
  Joint j;
  const auto& [name, value] = j.members.at(state.range(0));
  state.SetLabel(name);
  for (auto _ : state) j.joint->setDynamic(name, Any(value));
}
BENCHMARK(BM_Interaction1DOFSetDynamic)->DenseRange(0, 5);

void BM_Interaction1DOFGetDynamic(benchmark::State& state) {
  Joint j;
  const std::string& name = j.members.at(state.range(0)).first;
  state.SetLabel(name);
  for (auto _ : state) benchmark::DoNotOptimize(j.joint->getDynamic(name));
}
BENCHMARK(BM_Interaction1DOFGetDynamic)->DenseRange(0, 5);

}  // namespace
