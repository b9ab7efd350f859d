// zelktavrin-load: loads a model file over bundle paths, maps it into a
// fresh engine simulation and prints the diagnostics, the language's first,
// then the mapping's, one formatted line each. Logs go to standard error.
//
//   zelktavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--export SOURCE_FILE] [--engine-file ENGINE_FILE] FILE
//
// --export writes the mapped assembly back as model source; --engine-file
// writes the assembly tree with the simulation's materials, contact
// materials and disabled pairs as an engine file. Exit status: 0 when clean,
// 1 when a diagnostic was printed, 2 for a usage error or a failure that
// stopped the tool.

#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>
#include <zelk/Object.h>
#include <zelkIO/ZelkIO.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/Plugins.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkCache.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>
#include <zelktavrin/ZelkToTavrinMapper.h>

namespace {

struct Options {
  std::optional<std::string> bundles, model, exportFile, engineFile;
  std::string file;
};

int usage() {
  std::cerr << "usage: zelktavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--export SOURCE_FILE] "
               "[--engine-file ENGINE_FILE] FILE\n";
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

// The first entry of a ":"-separated list that names nothing on disk.
std::optional<std::string> missingBundlePath(const std::string& list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    if (!entry.empty() && !std::filesystem::exists(entry)) return entry;
    start = end + 1;
  }
  return std::nullopt;
}

int run(const Options& options) {
  using tavrin::Core::Api::TavrinContext;
  if (options.bundles) {
    if (auto missing = missingBundlePath(*options.bundles)) {
      std::cerr << "zelktavrin-load: bundle path " << *missing << " does not exist\n";
      return 2;
    }
  }
  TavrinContext context = options.bundles ? TavrinContext(TavrinContext::deriveBundlePaths(*options.bundles))
                                          : TavrinContext();
  registerStandardBundles(*context.internal->evaluatorContext());
  // Engine files imported by the model leave their shapes in the cache that
  // the mapping then reads.
  auto cache = std::make_shared<zelktavrin::ZelkCache>();
  zelktavrin::register_plugins(context, cache);
  auto root = tavrin::Core::Api::loadModelFromFile(options.file, options.model, context);
  if (!root && !context.hasErrors()) {
    std::cerr << "zelktavrin-load: no model was evaluated\n";
    return 2;
  }
  // A load with diagnostics maps the plain empty object.
  if (context.hasErrors()) root = std::make_shared<tavrin::Core::Object>();

  zelk::AutoInit engine;
  zelk::ref_ptr<zelkSDK::Simulation> simulation = new zelkSDK::Simulation();
  // One load, one fresh material manager.
  auto mapper = std::make_shared<zelktavrin::TavrinToZelkMapper>(
      simulation.get(), options.file, cache, std::make_shared<zelktavrin::TavrinMaterialManager>());
  zelk::ref_ptr<zelkSDK::Assembly> assembly = mapper->mapObject(root);
  simulation->add(assembly.get());

  zelktavrin::ZelkTavrinErrorFormatter formatter;
  bool printed = false;
  for (const auto& error : context.getErrors()) {
    std::cout << formatter.format(*error) << "\n";
    printed = true;
  }
  for (const auto& error : *mapper->getErrorReporter()) {
    std::cout << formatter.format(*error) << "\n";
    printed = true;
  }
  std::cout.flush();

  if (options.exportFile) {
    zelktavrin::ZelkToTavrinMapper exporter(simulation.get(), zelktavrin::ZelkToTavrinTrimeshMode::INLINE);
    const std::string text = exporter.assemblyToTavrin(assembly);
    std::ofstream out(*options.exportFile, std::ios::binary);
    if (!(out << text) || !out.flush()) {
      std::cerr << "zelktavrin-load: cannot write " << *options.exportFile << "\n";
      return 2;
    }
  }
  if (options.engineFile && !zelkIO::writeFile(*options.engineFile, simulation.get(), assembly.get())) {
    std::cerr << "zelktavrin-load: cannot write " << *options.engineFile << "\n";
    return 2;
  }
  return printed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) return usage();
  try {
    spdlog::set_default_logger(spdlog::stderr_color_st("zelktavrin-load"));
    spdlog::set_level(spdlog::level::warn);
    return run(options);
  } catch (const std::exception& e) {
    std::cerr << "zelktavrin-load: " << e.what() << "\n";
    return 2;
  } catch (...) {
    std::cerr << "zelktavrin-load: unknown failure\n";
    return 2;
  }
}
