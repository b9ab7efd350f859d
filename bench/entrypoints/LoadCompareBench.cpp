// Loads of whole robots from files, beside an established simulator's own load
// and compile of the same robots in the same binary (Debian's libmujoco-dev,
// when it is installed; else those figures are skipped).
//
// BM_Load/<robot> is load_from_file into a fresh simulation, all in one
// process, so that from the second iteration on the bundles come from the
// process's reuse store. BM_FreshFileLoad/<robot> writes the model file anew
// just before every load, as an editor's save or a generator does (the same
// bytes; the store goes by content, not by file times). BM_EditedFileLoad
// writes it with a new comment line every time: the bytes differ, so only the
// bundles' documents are reused. BM_FirstLoad/<robot>
// empties the store before every iteration: the cost of the first load of a
// process.
// BM_SimulatorLoad/<robot> is mj_loadXML (parse and compile) of the same robot.
// These three also time the release of what each load made (the result and
// its engine scene; mj_deleteModel). BM_LoadAlone and BM_SimulatorLoadAlone
// time the load call only, releasing outside the clock, as a Python caller
// timing load_from_file and then dropping its result measures it.
//
// Robots: 0 an empty System, 1 a 30-link chain (box links, each hinged to
// the one before, a velocity motor on every hinge), 2 drchubo from Debian's
// dart-doc package with its meshes removed (52 links, 51 revolute joints).
// Robot 0 has no counterpart in the simulator.
//
// Run with --benchmark_repetitions=20 --benchmark_report_aggregates_only and
// compare the medians of one run.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <stdexcept>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/ReuseStore.h>
#include <zelk/Object.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/EntryPoints.h>
#include <zelktavrin/Load.h>

#include "../common/StdoutSilenced.h"

#ifdef ZT_HAVE_MUJOCO
#include <mujoco/mujoco.h>
#endif

namespace {

namespace fs = std::filesystem;

const char* const kDrchubo = "/usr/share/doc/dart/data/urdf/drchubo/drchubo.urdf";
constexpr int kChainLinks = 30;

// A directory of this run's own, removed at exit: runs side by side must not
// rewrite the files another one is loading. Never destroyed, so that the exit
// handler still has it.
fs::path scratch(const std::string& name) {
  static const fs::path* const dir = [] {
    std::string pattern = (fs::temp_directory_path() / "load_compare_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot make a scratch directory in " + pattern);
    auto* made = new fs::path(pattern);
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch({}), ec);
    });
    return made;
  }();
  return name.empty() ? *dir : *dir / name;
}

void writeFile(const fs::path& path, const std::string& text) { std::ofstream(path) << text; }

// The text of the file a robot argument loads (written by modelPath).
std::string fileText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string chainModel(int links) {
  std::string text =
      "Chain is Robotics.Robots.Robot:\n"
      "    base is Physics3D.Charges.MateConnector:\n"
      "        main_axis: Math.Vec3.Y_AXIS()\n";
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    text += "    l" + n + " is Robotics.Links.RigidBoxLink:\n";
    text += "        inertia.mass: 1.0\n";
    text += "        geometry.size: Math.Vec3.from_xyz(0.05, 0.05, 0.2)\n";
    text += "        start.position: Math.Vec3.from_xyz(0, 0, -0.1)\n";
    text += "        start.main_axis: Math.Vec3.Y_AXIS()\n";
    text += "        end.position: Math.Vec3.from_xyz(0, 0, 0.1)\n";
    text += "        end.main_axis: Math.Vec3.Y_AXIS()\n";
  }
  text +=
      "    j0 is Robotics.Joints.VelocityHingeJoint:\n"
      "        links: [l0]\n"
      "        mate.charges: [base, l0.start]\n"
      "        actuator.charges: [base, l0.start]\n"
      "        range.charges: [base, l0.start]\n";
  for (int i = 1; i < links; ++i)
    text += "    j" + std::to_string(i) + " is Robotics.Joints.VelocityHingeJoint:\n        links: [l" +
            std::to_string(i - 1) + ", l" + std::to_string(i) + "]\n";
  return text + "\nScene is Physics3D.System:\n    robot is Chain\n";
}

// The same chain for the simulator: nested bodies of one box each, a hinge
// about Y at every body's start and a velocity actuator on every hinge.
std::string chainMjcf(int links) {
  std::string bodies, closing, actuators;
  for (int i = 0; i < links; ++i) {
    const std::string n = std::to_string(i);
    bodies += "<body name=\"l" + n + "\" pos=\"0 0 " + (i == 0 ? "0.1" : "0.2") + "\">";
    bodies += "<joint name=\"j" + n + "\" type=\"hinge\" axis=\"0 1 0\" pos=\"0 0 -0.1\"/>";
    bodies += "<geom type=\"box\" size=\"0.025 0.025 0.1\" mass=\"1\"/>";
    closing += "</body>";
    actuators += "<velocity joint=\"j" + n + "\" kv=\"10\"/>";
  }
  return "<mujoco model=\"chain\"><worldbody>" + bodies + closing + "</worldbody><actuator>" + actuators +
         "</actuator></mujoco>";
}

// drchubo without its visual and collision shapes, which are all meshes.
std::string drchuboWithoutMeshes() {
  std::ifstream in(kDrchubo);
  std::stringstream text;
  text << in.rdbuf();
  static const std::regex shapes(R"(<(visual|collision)>[\s\S]*?</\1>)");
  return std::regex_replace(text.str(), shapes, "");
}

// The file loaded by this project for a robot argument.
const std::string& modelPath(int robot) {
  static const std::string paths[3] = {
      [] {
        writeFile(scratch("Empty.tavrin"), "Empty is Physics3D.System\n");
        return scratch("Empty.tavrin").string();
      }(),
      [] {
        writeFile(scratch("Chain.tavrin"), chainModel(kChainLinks));
        return scratch("Chain.tavrin").string();
      }(),
      [] {
        if (!fs::exists(kDrchubo)) return std::string();
        writeFile(scratch("drchubo.urdf"), drchuboWithoutMeshes());
        writeFile(scratch("Drchubo.tavrin"), "import \"" + scratch("drchubo.urdf").string() +
                                                 "\" as Drchubo\n\nScene is Physics3D.System:\n    robot is Drchubo\n");
        return scratch("Drchubo.tavrin").string();
      }(),
  };
  return paths[robot];
}

// How a load is timed. `WithRelease` counts the release of each load's result
// and engine scene, as a program that loads again and again pays it; `Alone`
// times the load call only, as a Python caller timing `load_from_file` and
// dropping the result afterwards sees it.
enum class Timing { WithRelease, Alone };
// What each iteration finds: the store as the last load left it, the model
// file just written again, or nothing kept (a new process).
enum class Start { Warm, FreshFile, EditedFile, Cold };

void load(benchmark::State& state, Start start, Timing timing = Timing::WithRelease) {
  spdlog::set_level(spdlog::level::off);
  zelk::AutoInit engine;
  const std::string& path = modelPath(static_cast<int>(state.range(0)));
  if (path.empty()) {
    state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
    return;
  }
  StdoutSilenced silenced;
  const std::string text = fileText(path);
  for (auto _ : state) {
    if (start == Start::Cold) {
      state.PauseTiming();
      tavrin::ReuseStore::process()->clear();
      state.ResumeTiming();
    } else if (start != Start::Warm) {
      state.PauseTiming();
      static std::size_t edits = 0;
      writeFile(path, start == Start::FreshFile ? text : text + "\n# edit " + std::to_string(++edits) + "\n");
      state.ResumeTiming();
    }
    zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
    std::optional result = zelktavrin::load_from_file(simulation.get(), path, TAVRIN_BUNDLES_DIR);
    if (!result->assembly() || !result->errors().empty()) {
      state.SkipWithError("the robot did not load cleanly");
      return;
    }
    benchmark::DoNotOptimize(result->assembly());
    if (timing == Timing::Alone) {
      state.PauseTiming();
      result.reset();
      simulation = nullptr;
      state.ResumeTiming();
    }
  }
}

void BM_Load(benchmark::State& state) { load(state, Start::Warm); }
BENCHMARK(BM_Load)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FreshFileLoad(benchmark::State& state) { load(state, Start::FreshFile); }
BENCHMARK(BM_FreshFileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_EditedFileLoad(benchmark::State& state) { load(state, Start::EditedFile); }
BENCHMARK(BM_EditedFileLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_FirstLoad(benchmark::State& state) { load(state, Start::Cold); }
BENCHMARK(BM_FirstLoad)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

void BM_LoadAlone(benchmark::State& state) { load(state, Start::Warm, Timing::Alone); }
BENCHMARK(BM_LoadAlone)->DenseRange(0, 2)->Unit(benchmark::kMillisecond);

#ifdef ZT_HAVE_MUJOCO
void simulatorLoad(benchmark::State& state, Timing timing) {
  fs::path path;
  if (state.range(0) == 1) {
    path = scratch("chain.xml");
    writeFile(path, chainMjcf(kChainLinks));
  } else {
    if (modelPath(2).empty()) {
      state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
      return;
    }
    path = scratch("drchubo.urdf");
  }
  char error[1000] = "";
  for (auto _ : state) {
    mjModel* model = mj_loadXML(path.c_str(), nullptr, error, sizeof error);
    if (!model) {
      state.SkipWithError(error);
      return;
    }
    benchmark::DoNotOptimize(model->nbody);
    if (timing == Timing::Alone) state.PauseTiming();
    mj_deleteModel(model);
    if (timing == Timing::Alone) state.ResumeTiming();
  }
}

void BM_SimulatorLoad(benchmark::State& state) { simulatorLoad(state, Timing::WithRelease); }
BENCHMARK(BM_SimulatorLoad)->DenseRange(1, 2)->Unit(benchmark::kMillisecond);

void BM_SimulatorLoadAlone(benchmark::State& state) { simulatorLoad(state, Timing::Alone); }
BENCHMARK(BM_SimulatorLoadAlone)->DenseRange(1, 2)->Unit(benchmark::kMillisecond);
#endif

}  // namespace
