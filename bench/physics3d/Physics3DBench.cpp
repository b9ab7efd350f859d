// Physics3D through the load path and by name.
//
// BM_LoadChain/n: a generated system of n rigid bodies (each with a box and
// two connectors), n hinges and n velocity motors, loaded as a model file is:
// a fresh context over the bundles, every bundle parsed, analysed and
// evaluated, the tree initialised and released. In ms per load; n = 0 is the
// cost of the bundles alone.
//
// BM_SetDynamic, BM_GetDynamic: every member of a class written or read by
// name, in ns per access.
#include <memory>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>

namespace {

using tavrin::Core::Any;
using tavrin::Core::Object;
using tavrin::Core::Api::TavrinContext;

std::string chainModel(int links) {
  std::string text = "Chain is Physics3D.System:\n    anchor is Physics3D.Charges.MateConnector\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    text += "    b" + n + " is Physics3D.Bodies.RigidBody:\n";
    text += "        inertia.mass: " + std::to_string(1 + i % 7) + "\n";
    text += "        box is Physics3D.Charges.Box:\n            size: Math.Vec3.from_xyz(0.1, 0.1, 1)\n";
    text += "        top is Physics3D.Charges.MateConnector:\n            position: Math.Vec3.from_xyz(0, 0, 0.5)\n";
    text += "        bottom is Physics3D.Charges.MateConnector:\n"
            "            position: Math.Vec3.from_xyz(0, 0, -0.5)\n";
    const std::string previous = i == 0 ? "anchor" : "b" + std::to_string(i - 1) + ".bottom";
    text += "    h" + n + " is Physics3D.Interactions.Hinge:\n        charges: [" + previous + ", b" + n + ".top]\n";
    text += "    m" + n + " is Physics3D.Interactions.RotationalVelocityMotor:\n        charges: [" + previous +
            ", b" + n + ".top]\n        target_speed: " + std::to_string(0.1 * i) + "\n";
  }
  return text;
}

void registerBundles(TavrinContext& context) { registerStandardBundles(*context.internal->evaluatorContext()); }

void BM_LoadChain(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const std::string text = chainModel(static_cast<int>(state.range(0)));
  std::size_t objects = 0;
  for (auto _ : state) {
    TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
    registerBundles(context);
    auto root = tavrin::Core::Api::loadModelFromString(text, std::nullopt, context);
    if (!root || context.hasErrors()) {
      state.SkipWithError("the chain did not load cleanly");
      break;
    }
    objects = context.getRegisteredObjects().size();
  }
  state.counters["objects"] = static_cast<double>(objects);
}
BENCHMARK(BM_LoadChain)->Arg(0)->Arg(100)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

// An object of the class made by its factory, placed two levels below a root
// as in an evaluated tree (a member's value is checked against its owners),
// and every member of one evaluated object of the class, as (name, value).
struct Members {
  std::shared_ptr<Object> root = std::make_shared<Object>();
  std::shared_ptr<Object> system = std::make_shared<Object>();
  std::shared_ptr<Object> object;
  Object::EntryList entries;
};

const char* const kClasses[] = {"Physics3D.Interactions.LinearVelocityMotor",
                                "Physics3D.Interactions.Flexibility.LinearElasticLockFlexibility"};

Members membersOf(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const std::string type = kClasses[state.range(0)];
  state.SetLabel(type);
  TavrinContext context(std::vector<std::string>{TAVRIN_BUNDLES_DIR});
  registerBundles(context);
  auto root = tavrin::Core::Api::loadModelFromString("Holder:\n    x is " + type + "\n", std::nullopt, context);
  Members out;
  if (!root || context.hasErrors()) return out;
  auto evaluated = root->getObject("x");
  evaluated->extractEntriesTo(out.entries);
  std::string key = type;
  for (std::size_t at; (at = key.find('.')) != std::string::npos;) key.replace(at, 1, "::");
  out.object = context.internal->evaluatorContext()->factories.at(key)();
  out.system->owner = out.root;
  out.object->owner = out.system;
  state.counters["members"] = static_cast<double>(out.entries.size());
  return out;
}

// Time per member accessed.
void reportPerAccess(benchmark::State& state, const Members& members) {
  state.counters["per_access"] =
      benchmark::Counter(static_cast<double>(members.entries.size()),
                         benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_SetDynamic(benchmark::State& state) {
  const auto members = membersOf(state);
  if (!members.object) return state.SkipWithError("the class did not load cleanly");
  for (auto _ : state) {
    for (const auto& [name, value] : members.entries) members.object->setDynamic(name, Any(value));
  }
  reportPerAccess(state, members);
}
BENCHMARK(BM_SetDynamic)->DenseRange(0, 1);

void BM_GetDynamic(benchmark::State& state) {
  const auto members = membersOf(state);
  if (!members.object) return state.SkipWithError("the class did not load cleanly");
  for (const auto& [name, value] : members.entries) members.object->setDynamic(name, Any(value));
  for (auto _ : state) {
    for (const auto& [name, value] : members.entries) benchmark::DoNotOptimize(members.object->getDynamic(name));
  }
  reportPerAccess(state, members);
}
BENCHMARK(BM_GetDynamic)->DenseRange(0, 1);

}  // namespace
