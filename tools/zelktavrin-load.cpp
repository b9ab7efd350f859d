// zelktavrin-load: loads a model file over bundle paths, maps it into a
// fresh engine simulation and prints the diagnostics, the language's first,
// then the mapping's, one formatted line each. Logs go to standard error.
//
//   zelktavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--export SOURCE_FILE] [--engine-file ENGINE_FILE] FILE
//
// --export writes the mapped assembly back as model source; --engine-file
// writes the assembly tree with the simulation's materials, contact
// materials and disabled pairs as an engine file; each replaces its target
// only once written whole, and is then loaded again (the engine file
// imported by a model) in a fresh context, the model let go of first: one
// that does not load clean is a failure, said on standard error with its
// diagnostics on standard output; one there is not memory enough to load
// again is said as not checked. A load with diagnostics writes neither,
// which it says.
// Exit status: 0 when clean, 1 when a diagnostic was printed, 2 for a usage
// error or a failure that stopped the tool.

#include <csignal>
#include <cstring>
#include <exception>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <zelkIO/ZelkIO.h>
#include <zelktavrin/JointTurns.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

#include "LoadAndMap.h"
#include "ReplaceFile.h"
#include "Usage.h"

namespace {

struct Options : zelktavrin::tools::LoadOptions {
  std::optional<std::string> exportFile, engineFile;
};

constexpr const char* kUsage =
    "usage: zelktavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--export SOURCE_FILE] [--engine-file ENGINE_FILE] FILE\n";
constexpr const char* kOptions =
    "Loads a model file, maps it into a fresh engine simulation and prints the diagnostics.\n"
    "  -b BUNDLE_PATHS             \":\"-separated bundle directories (default: $TAVRIN_BUNDLE_PATH)\n"
    "  -m MODEL                    the model to load (default: the file's last model)\n"
    "  --export SOURCE_FILE        write the mapped scene back as model source\n"
    "  --engine-file ENGINE_FILE   write the mapped scene as an engine file (.zelk, or .azelk as text)\n"
    "                              (each written file must load again, the engine file imported by a model)\n"
    "  -h, --help                  print this help and exit\n"
    "Exit status: 0 clean, 1 diagnostics, 2 usage error or failure (a written file that does not load again).\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

bool parse(int argc, char** argv, Options& options) {
  for (int i = 1; i < argc; ++i) {
    const bool hasValue = i + 1 < argc;
    if (!std::strcmp(argv[i], "-b") && hasValue) options.bundles = argv[++i];
    else if (!std::strcmp(argv[i], "-m") && hasValue) options.model = argv[++i];
    else if (!std::strcmp(argv[i], "--export") && hasValue) options.exportFile = argv[++i];
    else if (!std::strcmp(argv[i], "--engine-file") && hasValue) options.engineFile = argv[++i];
    else if (argv[i][0] == '-' || !options.file.empty()) return false;
    else options.file = argv[i];
  }
  return !options.file.empty();
}

int run(const Options& options) {
  zelktavrin::tools::LoadedModel loaded;
  const int status = zelktavrin::tools::loadAndMap(options, "zelktavrin-load", loaded, std::cout);
  if (status == 2) return status;
  // A load with a diagnostic maps no scene worth saving: no target is
  // written, so that an earlier save there stays as it was.
  if (status == 1) {
    for (const auto& [target, what] : {std::pair{&options.exportFile, "the export"},
                                       std::pair{&options.engineFile, "the engine file"}})
      if (*target)
        std::cerr << "zelktavrin-load: " << what << " " << **target
                  << " is not written, as the load has diagnostics (any file there is left as it was)\n";
    return status;
  }
  auto& simulation = loaded.simulation;
  auto& assembly = loaded.assembly;

  // Each file is written beside its target and replaces it once whole.
  auto written = [](const std::string& target, const std::function<bool(const std::string&)>& write) {
    const std::string failure = zelktavrin::tools::writeReplacing(target, write);
    if (failure.empty()) return true;
    std::cerr << "zelktavrin-load: cannot write " << target << ": " << failure << "\n";
    return false;
  };
  if (options.exportFile) {
    // Written into the file as it is made: a large mesh takes no copy of
    // its text.
    zelktavrin::ZelkToTavrinMapper exporter(simulation.get(), zelktavrin::ZelkToTavrinTrimeshMode::INLINE);
    const bool ok = written(*options.exportFile, [&](const std::string& path) {
      std::ofstream out(path, std::ios::binary | std::ios::trunc);
      if (!out) return false;
      exporter.assemblyToTavrin(assembly, out);
      out.close();
      return !out.fail();
    });
    if (!ok) return 2;
  }
  if (options.engineFile && !written(*options.engineFile, [&](const std::string& path) {
        // Each joint's turns as the load counts them, which its reader keeps.
        return zelkIO::writeFile(path, simulation.get(), assembly.get(),
                                 [](const zelk::Constraint& joint) { return zelktavrin::turnsOf(joint); });
      }))
    return 2;
  // A save is answered as written only when it loads again; it is loaded
  // once the model it was made of is let go of.
  loaded.release();
  bool reloads = true;
  auto check = [&](const std::optional<std::string>& target, bool engineFile, const char* what) {
    if (!target) return;
    const auto diagnostics = zelktavrin::tools::reloadDiagnostics(options.bundles, *target, engineFile);
    if (diagnostics.empty()) return;
    reloads = false;
    std::cerr << "zelktavrin-load: " << what << " " << *target << " does not load again (" << diagnostics.size()
              << (diagnostics.size() == 1 ? " diagnostic" : " diagnostics") << ", on standard output)\n";
    for (const auto& line : diagnostics) std::cout << line << "\n";
  };
  check(options.exportFile, false, "the export");
  check(options.engineFile, true, "the engine file");
  return reloads ? status : 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (zelktavrin::tools::asksForHelp(argc, argv)) {
    std::cout << kUsage << kOptions;
    return 0;
  }
  Options options;
  if (!parse(argc, argv, options)) return usage();
  // A write past the file-size limit fails as a full disk does, rather than
  // ending the process half way.
  std::signal(SIGXFSZ, SIG_IGN);
  try {
    spdlog::set_default_logger(spdlog::stderr_color_st("zelktavrin-load"));
    spdlog::set_level(spdlog::level::warn);
    return run(options);
  } catch (const std::bad_alloc&) {
    std::cerr << "zelktavrin-load: out of memory: the model or a file it names is too large to load\n";
    return 2;
  } catch (const std::exception& e) {
    std::cerr << "zelktavrin-load: " << e.what() << "\n";
    return 2;
  } catch (...) {
    std::cerr << "zelktavrin-load: unknown failure\n";
    return 2;
  }
}
