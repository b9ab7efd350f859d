// A real robot loaded end to end as a user loads it: drchubo from Debian's
// dart-doc package imported into a one-line model, parsed, analysed,
// evaluated and mapped into a fresh simulation per iteration.
//
// BM_DrchuboLoad/1: with its 52 STL collision meshes read from the package
// folder that a Urdf.PackagePath names.
// BM_DrchuboLoad/0: the same robot with each mesh collision replaced by a
// box, so that the difference is the reading of the meshes.
// In ms per load; diagnostics (none expected) go to /dev/null.
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/EntryPoints.h>
#include <zelktavrin/Load.h>

#include "../common/StdoutSilenced.h"

namespace {

namespace fs = std::filesystem;

const fs::path robotFolder = "/usr/share/doc/dart/data/urdf/drchubo";

// The URDF file to import: the package's own, or a copy whose meshes are
// boxes.
std::string robotFile(bool meshes) {
  const fs::path original = robotFolder / "drchubo.urdf";
  if (meshes) return original.string();
  static const std::string boxes = [&] {
    std::ifstream in(original);
    std::stringstream text;
    text << in.rdbuf();
    const fs::path path = fs::temp_directory_path() / "urdf_bench_drchubo_boxes.urdf";
    std::ofstream(path) << std::regex_replace(text.str(), std::regex("<mesh [^>]*/>"),
                                              "<box size=\"0.1 0.1 0.1\"/>");
    return path.string();
  }();
  return boxes;
}

std::string model(const std::string& urdf) {
  return "import \"" + urdf + "\" as Drchubo\nScene is Physics3D.System:\n    robot is Drchubo\n"
         "    package is Urdf.PackagePath:\n        name: \"drchubo\"\n        path: \"" +
         robotFolder.string() + "\"\n";
}

void BM_DrchuboLoad(benchmark::State& state) {
  if (!fs::exists(robotFolder)) {
    state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
    return;
  }
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  const std::string text = model(robotFile(state.range(0) != 0));
  std::size_t diagnostics = 0;
  StdoutSilenced silenced;
  for (auto _ : state) {
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    auto result = zelktavrin::load_from_string(simulation.get(), text, TAVRIN_BUNDLES_DIR);
    diagnostics = result.errors().size();
    benchmark::DoNotOptimize(result.assembly());
  }
  state.counters["diagnostics"] = static_cast<double>(diagnostics);
}
BENCHMARK(BM_DrchuboLoad)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace
