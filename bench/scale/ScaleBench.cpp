// Loads of long serial robots, to show how a load grows with the links.
//
// BM_RobotChainLoad/n: a robot of n rigid links on n - 1 hinge joints with
// ranges, written in the modelling language; BM_UrdfChainLoad/n: the same
// chain as a URDF file of n links and n - 1 revolute joints with limits,
// imported by a model file into a system.
// Each iteration loads the file as the tools do (a fresh context over every
// bundle, parse, analysis, evaluation, snapping, the import for the URDF
// file) and maps it into a fresh engine simulation, then releases it all.
// BM_ContainmentDepthLoad/n: models T1 ... Tn, each holding the one before,
// and M holding Tn: n + 2 objects nested n + 1 deep, each named after its
// place (M.t.c.c...); BM_ValuedContainmentDepthLoad/n: the same chain whose
// every level also holds a value (T{i}: x is Real: i). Loaded over no
// bundles, so only the model is measured.
// In s per load; the counter peak_MB is the largest heap in use during a
// load, above what was in use before it. Near-linear growth means a ratio of
// about 2 from one size to the next (the goal is at most 2.2 for the chains,
// 2.6 for the depth); 10,000 links should load in under 10 s.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/Api.h>

#include "LoadAndMap.h"
#include "../common/HeapPeak.h"
#include "../common/SerialRobot.h"

namespace {

std::string urdfChain(int links) {
  std::string text = "<?xml version=\"1.0\"?>\n<robot name=\"serial\">\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    text += "  <link name=\"l" + n + "\">\n    <inertial>\n      <origin xyz=\"0 0 0.25\"/>\n      <mass value=\"" +
            std::to_string(1 + i % 5) +
            "\"/>\n      <inertia ixx=\"0.01\" ixy=\"0\" ixz=\"0\" iyy=\"0.01\" iyz=\"0\" izz=\"0.01\"/>\n"
            "    </inertial>\n  </link>\n";
    if (i == 0) continue;
    text += "  <joint name=\"j" + n + "\" type=\"revolute\">\n    <parent link=\"l" + std::to_string(i - 1) +
            "\"/>\n    <child link=\"l" + n +
            "\"/>\n    <origin xyz=\"0 0 0.5\"/>\n    <axis xyz=\"0 1 0\"/>\n"
            "    <limit lower=\"-1\" upper=\"1\" effort=\"10\" velocity=\"1\"/>\n  </joint>\n";
  }
  return text + "</robot>\n";
}

// Runs `load` (true when it loaded cleanly) once per iteration and reports
// the largest heap any load used above what was in use before it.
template <typename Load>
void measureLoads(benchmark::State& state, Load load) {
  long peak = 0;
  for (auto _ : state) {
    const long before = bench::liveBytes.load();
    bench::resetPeak();
    if (!load()) break;
    peak = std::max(peak, bench::peakBytes.load() - before);
  }
  state.counters["peak_MB"] = static_cast<double>(peak) / (1024.0 * 1024.0);
}

// Loads `text` as a model file; with `urdf`, `text` is a URDF file that the
// model file imports into a system.
void runLoad(benchmark::State& state, const std::string& text, bool urdf) {
  spdlog::set_level(spdlog::level::off);
  const std::string stem = "scale-bench-" + std::to_string(::getpid()) + "-" + std::to_string(state.range(0));
  const auto file = std::filesystem::temp_directory_path() / (stem + ".tavrin");
  const auto imported = std::filesystem::temp_directory_path() / (stem + ".urdf");
  if (urdf) {
    std::ofstream(imported) << text;
    std::ofstream(file) << "import \"" << imported.string()
                        << "\" as Imported\nCell is Physics3D.System:\n    robot is Imported\n";
  } else {
    std::ofstream(file) << text;
  }
  zelktavrin::tools::LoadOptions options;
  options.bundles = TAVRIN_BUNDLES_DIR;
  options.file = file.string();
  measureLoads(state, [&] {
    zelktavrin::tools::LoadedModel loaded;
    std::ostringstream diagnostics;
    if (zelktavrin::tools::loadAndMap(options, "scale_bench", loaded, diagnostics) == 0) return true;
    state.SkipWithError(("the chain did not load cleanly: " + diagnostics.str().substr(0, 300)).c_str());
    return false;
  });
  std::filesystem::remove(file);
  if (urdf) std::filesystem::remove(imported);
  state.counters["links"] = static_cast<double>(state.range(0));
}

// The containment chain of `depth` levels; with `valued`, every level holds
// a value of its own beside the level below.
void runContainmentLoad(benchmark::State& state, bool valued) {
  spdlog::set_level(spdlog::level::off);
  const auto depth = static_cast<int>(state.range(0));
  std::string text = "T0:\n  v is Real: 1\n";
  for (int i = 1; i <= depth; ++i) {
    text += "T" + std::to_string(i) + ":\n";
    if (valued) text += "  x is Real: " + std::to_string(i) + "\n";
    text += "  c is T" + std::to_string(i - 1) + "\n";
  }
  text += "M:\n  t is T" + std::to_string(depth) + "\n  y is Real: 1\n";
  const auto file = std::filesystem::temp_directory_path() /
                    ("scale-bench-" + std::to_string(::getpid()) + (valued ? "-valued-" : "-nest-") +
                     std::to_string(depth) + ".tavrin");
  std::ofstream(file) << text;
  measureLoads(state, [&] {
    tavrin::Core::Api::TavrinContext context{std::vector<std::string>{}};
    if (tavrin::Core::Api::loadModelFromFile(file, "M", context) && !context.hasErrors()) return true;
    state.SkipWithError("the nested model did not load cleanly");
    return false;
  });
  std::filesystem::remove(file);
  state.counters["depth"] = static_cast<double>(depth);
}

void BM_ContainmentDepthLoad(benchmark::State& state) { runContainmentLoad(state, false); }
void BM_ValuedContainmentDepthLoad(benchmark::State& state) { runContainmentLoad(state, true); }

void BM_RobotChainLoad(benchmark::State& state) {
  runLoad(state, bench::serialRobot(static_cast<int>(state.range(0))), false);
}
void BM_UrdfChainLoad(benchmark::State& state) {
  runLoad(state, urdfChain(static_cast<int>(state.range(0))), true);
}

// Three loads of each size, reported by their median; the CPU time is the
// measure on a busy machine.
BENCHMARK(BM_RobotChainLoad)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly()->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UrdfChainLoad)->Arg(1000)->Arg(2000)->Arg(4000)->Arg(8000)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly()->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ContainmentDepthLoad)->Arg(4000)->Arg(8000)->Arg(16000)->Arg(32000)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly()->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_ValuedContainmentDepthLoad)->Arg(4000)->Arg(8000)->Arg(16000)->Iterations(1)->Repetitions(3)
    ->ReportAggregatesOnly()->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RobotChainLoad)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_UrdfChainLoad)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();
BENCHMARK(BM_RobotChainLoad)->Arg(10000)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
