// Object creation, member access and the JSON form over trees of model
// objects, at two sizes: the cost per object must stay flat.

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <memory>
#include <string>
#include <vector>

#include <tavrin/Object.h>
#include <tavrin/RuntimeContext.h>

namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;

constexpr int FanOut = 10;

// Minor page faults so far: on large trees the cost of fresh memory shows
// here, apart from the work per object.
double pageFaults() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_minflt);
}

// A tree of `count` objects, each with a few members of every simple kind, a
// list, and up to FanOut children held as members (as a system holds its
// bodies); every child knows its owner. All objects are listed in `all`.
std::shared_ptr<Object> makeTree(int count, std::vector<std::shared_ptr<Object>>& all) {
  all.clear();
  all.reserve(count);
  auto root = std::make_shared<Object>("Model");
  all.push_back(root);
  for (std::size_t parent = 0; static_cast<int>(all.size()) < count; ++parent) {
    for (int c = 0; c < FanOut && static_cast<int>(all.size()) < count; ++c) {
      const std::string member = "part_" + std::to_string(c);
      auto child = std::make_shared<Object>(all[parent]->getName() + "." + member);
      child->owner = all[parent];
      child->setDynamic("mass", Any(1.5 * c));
      child->setDynamic("count", Any(c));
      child->setDynamic("enabled", Any(c % 2 == 0));
      child->setDynamic("label", Any("body"));
      child->setDynamic("size", Any(Any::Array{Any(1.0), Any(2.0), Any(3.0)}));
      all[parent]->setDynamic(member, Any(child));
      all.push_back(std::move(child));
    }
  }
  return root;
}

void BM_CreateTree(benchmark::State& state) {
  std::vector<std::shared_ptr<Object>> all;
  const double faults = pageFaults();
  for (auto _ : state) {
    auto root = makeTree(static_cast<int>(state.range(0)), all);
    benchmark::DoNotOptimize(root.get());
  }
  state.counters["faults"] = benchmark::Counter(pageFaults() - faults, benchmark::Counter::kAvgIterations);
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_CreateTree)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Reads every member of every object by name, a typed read and a path read.
void BM_MemberAccess(benchmark::State& state) {
  std::vector<std::shared_ptr<Object>> all;
  makeTree(static_cast<int>(state.range(0)), all);
  for (auto _ : state) {
    double sum = 0;
    for (const auto& object : all) {
      sum += object->getDynamic("mass").isReal() ? object->get<double>("mass") : 0.0;
      sum += object->getDynamic("count").isInt() ? object->get<long>("count") : 0;
      if (auto part = object->getObject("part_3")) sum += part->getNumber("mass");
      Object::EntryList entries;
      object->extractEntriesTo(entries);
      sum += static_cast<double>(entries.size());
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MemberAccess)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The whole tree written in full from its root.
void BM_ToJsonNested(benchmark::State& state) {
  std::vector<std::shared_ptr<Object>> all;
  auto root = makeTree(static_cast<int>(state.range(0)), all);
  std::size_t bytes = 0;
  const double faults = pageFaults();
  for (auto _ : state) {
    std::string json = root->toJson(true);
    bytes = json.size();
    benchmark::DoNotOptimize(json.data());
  }
  state.counters["faults"] = benchmark::Counter(pageFaults() - faults, benchmark::Counter::kAvgIterations);
  state.SetComplexityN(state.range(0));
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(bytes));
}
BENCHMARK(BM_ToJsonNested)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// The dump's way: every object initialised, then written on its own with
// nested objects as headers.
void BM_ToJsonDump(benchmark::State& state) {
  std::vector<std::shared_ptr<Object>> all;
  makeTree(static_cast<int>(state.range(0)), all);
  tavrin::RuntimeContext context(std::make_shared<tavrin::ErrorReporter>());
  context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  for (const auto& object : all) object->triggerOnInit(context);
  for (auto _ : state) {
    std::size_t bytes = 0;
    for (const auto& object : all) bytes += object->toJson(false).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ToJsonDump)->Arg(10000)->Arg(50000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

// Random (version 4) and name-based (version 5) UUIDs for a tree's objects.
void BM_TriggerOnInit(benchmark::State& state) {
  std::vector<std::shared_ptr<Object>> all;
  tavrin::RuntimeContext context(std::make_shared<tavrin::ErrorReporter>());
  if (state.range(1) == 5) context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
  for (auto _ : state) {
    state.PauseTiming();
    makeTree(static_cast<int>(state.range(0)), all);
    state.ResumeTiming();
    for (const auto& object : all) object->triggerOnInit(context);
  }
  state.SetComplexityN(state.range(0));
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriggerOnInit)
    ->Args({10000, 4})
    ->Args({50000, 4})
    ->Args({10000, 5})
    ->Args({50000, 5})
    ->Unit(benchmark::kMillisecond);

}  // namespace
