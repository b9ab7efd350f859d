// Resident memory that what a process keeps between loads holds, against the
// reuse budget. Each figure comes from a child process of its own, forked
// from the same start: the resident size after the loads with the process's
// store at the budget, less the resident size after the same loads with
// reuse off (a budget of 0), each after the allocator gave back what it
// could. The counters give that difference at a third, two thirds and the
// end of the loads (the plateau), the budget, their ratio at the end and the
// bytes the store charged its entries.
//
// BM_KeptLoads/<loads>/<budget MiB>/<bodies>: distinct models of 1, 5 or 20
// bodies beside the standard bundles, each loaded once from a file of its
// own: every load is kept, on the one shared bundle set.
// BM_InBundleDocuments/<loads>/<budget MiB>/<bodies>: a 20-body model inside
// a bundle folder of its own (a bundle over Physics3D), each folder new: the
// store keeps the tokens of each model.
//
// Run on the release build, e.g.
//   reuse_memory_bench --benchmark_filter=KeptLoads
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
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

namespace {

namespace fs = std::filesystem;

constexpr int kCheckpoints = 3;

// What a child sends back: the resident size at each checkpoint, and the
// bytes the store charged and the entries it kept at the end.
struct Figures {
  double resident[kCheckpoints] = {};
  double charged = 0;
  double entries = 0;
};

double residentBytes() {
  ::malloc_trim(0);
  std::ifstream statm("/proc/self/statm");
  double size = 0, resident = 0;
  statm >> size >> resident;
  return resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A scene of `bodies` bodies whose first mass is `index`'s own: every model
// holds other bytes.
std::string scene(int index, int bodies, const std::string& prefix) {
  std::string text = "Scene is " + prefix + "System:\n";
  for (int body = 0; body < bodies; ++body) {
    text += "    b" + std::to_string(body) + " is " + prefix + "Bodies.RigidBody:\n";
    text += "        inertia.mass: " + std::to_string(body == 0 ? 1.0 + index * 1e-3 : 1.0 + body) + "\n";
    text += "        shape is " + prefix + "Charges.Box:\n";
    text += "            size: Math.Vec3.from_xyz(1, 1, " + std::to_string(body + 1) + ")\n";
  }
  return text;
}

void write(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << text;
}

// The model file of load `index`, of `bodies` bodies, under `root`.
using Writer = fs::path (*)(const fs::path& root, int index, int bodies);

fs::path besideTheBundles(const fs::path& root, int index, int bodies) {
  const fs::path file = root / ("M" + std::to_string(index) + ".tavrin");
  write(file, scene(index, bodies, "Physics3D."));
  return file;
}

fs::path inABundleFolder(const fs::path& root, int index, int bodies) {
  const fs::path folder = root / ("f" + std::to_string(index)) / "Parts";
  write(folder / "config.tavrin",
        "config is BundleConfig:\n    name: \"Parts\"\n    dependencies: [\"Physics3D\", \"Math\"]\n");
  const fs::path file = folder / "M.tavrin";
  write(file, scene(index, bodies, "Physics3D."));
  return file;
}

// Runs `loads` loads in a child with the process's store at `budget` and
// gives its figures.
Figures measure(Writer writer, int loads, int bodies, std::size_t budget) {
  int pipe[2];
  if (::pipe(pipe) != 0) throw std::runtime_error("no pipe");
  const pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("no fork");
  if (child == 0) {
    ::close(pipe[0]);
    Figures figures;
    std::string pattern = (fs::temp_directory_path() / "reuse_memory_bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::_Exit(2);
    const fs::path root(pattern);
    tavrin::ReuseStore::process()->setBudget(budget);
    {
      StdoutSilenced silenced;
      zelk::AutoInit engine;
      for (int i = 0; i < loads; ++i) {
        const fs::path file = writer(root, i, bodies);
        {
          zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
          std::optional result = zelktavrin::load_from_file(simulation.get(), file.string(), TAVRIN_BUNDLES_DIR);
          if (!result->assembly() || !result->errors().empty()) std::_Exit(3);
        }
        fs::remove_all(file.parent_path() == root ? file : file.parent_path().parent_path());
        const int checkpoint = (i + 1) * kCheckpoints / loads;
        if ((i + 1) * kCheckpoints % loads == 0 && checkpoint >= 1) figures.resident[checkpoint - 1] = residentBytes();
      }
      const tavrin::ReuseStore::Usage usage = tavrin::ReuseStore::process()->usage();
      figures.charged = static_cast<double>(usage.bytes);
      figures.entries = static_cast<double>(usage.entries);
    }
    fs::remove_all(root);
    const bool sent = ::write(pipe[1], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
    std::_Exit(sent ? 0 : 4);
  }
  ::close(pipe[1]);
  Figures figures;
  const bool read = ::read(pipe[0], &figures, sizeof figures) == static_cast<ssize_t>(sizeof figures);
  ::close(pipe[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    throw std::runtime_error("the measuring child failed (status " + std::to_string(status) + ")");
  return figures;
}

void held(benchmark::State& state, Writer writer) {
  spdlog::set_level(spdlog::level::off);
  const int loads = static_cast<int>(state.range(0));
  const std::size_t budget = static_cast<std::size_t>(state.range(1)) << 20;
  const int bodies = static_cast<int>(state.range(2));
  constexpr double kMiB = 1 << 20;
  for (auto _ : state) {
    const Figures off = measure(writer, loads, bodies, 0);
    const Figures on = measure(writer, loads, bodies, budget);
    for (int i = 0; i < kCheckpoints; ++i)
      state.counters["held_MiB_" + std::to_string(i + 1) + "of3"] = (on.resident[i] - off.resident[i]) / kMiB;
    state.counters["budget_MiB"] = static_cast<double>(budget) / kMiB;
    state.counters["held_per_budget"] = (on.resident[kCheckpoints - 1] - off.resident[kCheckpoints - 1]) /
                                        static_cast<double>(budget);
    state.counters["charged_MiB"] = on.charged / kMiB;
    state.counters["entries"] = on.entries;
    state.counters["off_MiB"] = off.resident[kCheckpoints - 1] / kMiB;
  }
}

void BM_KeptLoads(benchmark::State& state) { held(state, besideTheBundles); }
BENCHMARK(BM_KeptLoads)
    ->Args({1500, 64, 20})
    ->Args({1500, 16, 20})
    ->Args({3000, 64, 5})
    ->Args({3000, 64, 1})
    ->Args({3000, 8, 1})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

void BM_InBundleDocuments(benchmark::State& state) { held(state, inABundleFolder); }
BENCHMARK(BM_InBundleDocuments)
    ->Args({6000, 16, 20})
    ->Args({24000, 64, 20})
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

}  // namespace
