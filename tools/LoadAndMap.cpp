#include "LoadAndMap.h"

#include <filesystem>
#include <iostream>
#include <new>

#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Error.h>
#include <zelktavrin/Plugins.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

#include "BundlePaths.h"

namespace zelktavrin::tools {

int loadAndMap(const LoadOptions& options, const char* tool, LoadedModel& loaded, std::ostream& out) {
  using tavrin::Core::Api::TavrinContext;
  if (options.bundles) {
    if (auto bad = badBundlePath(*options.bundles)) {
      std::cerr << tool << ": bundle path " << *bad << "\n";
      return 2;
    }
  }
  auto& context = options.bundles ? loaded.context.emplace(TavrinContext::deriveBundlePaths(*options.bundles))
                                  : loaded.context.emplace();
  registerStandardBundles(context.evaluatorContext());
  // Engine files imported by the model leave their shapes in the cache that
  // the mapping then reads.
  loaded.cache = std::make_shared<ZelkCache>();
  register_plugins(context, loaded.cache);
  loaded.root = tavrin::Core::Api::loadModelFromFile(options.file, options.model, context);
  if (!loaded.root && !context.hasErrors()) {
    std::cerr << tool << ": no model was evaluated\n";
    return 2;
  }
  auto mapped = context.hasErrors() ? std::make_shared<tavrin::Core::Object>() : loaded.root;

  loaded.simulation = new zelkSDK::Simulation();
  // One load, one fresh material manager.
  loaded.mapper = std::make_shared<TavrinToZelkMapper>(loaded.simulation.get(), options.file, loaded.cache,
                                                       std::make_shared<TavrinMaterialManager>());
  loaded.assembly = loaded.mapper->mapObject(mapped);
  loaded.simulation->add(loaded.assembly.get());

  ZelkTavrinErrorFormatter formatter;
  bool printed = false;
  for (const auto& error : context.getErrors()) {
    out << formatter.format(*error) << "\n";
    printed = true;
  }
  for (const auto& error : *loaded.mapper->getErrorReporter()) {
    out << formatter.format(*error) << "\n";
    printed = true;
  }
  out.flush();
  return printed ? 1 : 0;
}

void LoadedModel::release() {
  assembly = nullptr;
  root.reset();
  mapper.reset();
  simulation = nullptr;
  cache.reset();
  context.reset();
}

std::vector<std::string> reloadDiagnostics(const std::optional<std::string>& bundles, const std::string& written,
                                           bool engineFile) {
  using tavrin::Core::Api::TavrinContext;
  std::string path;
  if (engineFile) {
    // A model imports the file by a string literal, which holds no quote and
    // no line break: such a path is not loaded again, and that is said.
    std::error_code error;
    path = std::filesystem::absolute(written, error).string();
    if (error || path.find_first_of("\"\n\r") != std::string::npos) {
      SPDLOG_WARN("The engine file {} is not loaded again to check it: no import names its path", written);
      return {};
    }
  }
  // What the load logs was logged by the load that was saved: only its
  // diagnostics are asked here.
  struct Quiet {
    spdlog::level::level_enum was = spdlog::get_level();
    Quiet() { spdlog::set_level(spdlog::level::off); }
    ~Quiet() { spdlog::set_level(was); }
  };
  std::vector<std::string> lines;
  try {
    const Quiet quiet;
    std::optional<TavrinContext> held;
    auto& context = bundles ? held.emplace(TavrinContext::deriveBundlePaths(*bundles)) : held.emplace();
    registerStandardBundles(context.evaluatorContext());
    register_plugins(context, std::make_shared<ZelkCache>());
    if (engineFile) {
      tavrin::Core::Api::loadModelFromString(
          "import \"" + path + "\" as Saved\nReload is Physics3D.System:\n    saved is Saved\n", std::nullopt, context);
    } else {
      tavrin::Core::Api::loadModelFromFile(written, std::nullopt, context);
    }
    ZelkTavrinErrorFormatter formatter;
    for (const auto& error : context.getErrors()) lines.push_back(formatter.format(*error));
  } catch (const std::bad_alloc&) {
    // What was written stands: only whether it loads again is not known.
    SPDLOG_WARN("The {} {} is not loaded again to check it: there is not memory enough to load it",
                engineFile ? "engine file" : "export", written);
    return {};
  }
  return lines;
}

}  // namespace zelktavrin::tools
