#include "LoadAndMap.h"

#include <filesystem>
#include <iostream>

#include <StandardBundles.h>
#include <tavrin/Error.h>
#include <tavrin/TavrinContextInternal.h>
#include <zelktavrin/Plugins.h>
#include <zelktavrin/TavrinMaterialManager.h>
#include <zelktavrin/ZelkTavrinErrorFormatter.h>

namespace zelktavrin::tools {

namespace {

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

}  // namespace

int loadAndMap(const LoadOptions& options, const char* tool, LoadedModel& loaded, std::ostream& out) {
  using tavrin::Core::Api::TavrinContext;
  if (options.bundles) {
    if (auto missing = missingBundlePath(*options.bundles)) {
      std::cerr << tool << ": bundle path " << *missing << " does not exist\n";
      return 2;
    }
  }
  auto& context = options.bundles ? loaded.context.emplace(TavrinContext::deriveBundlePaths(*options.bundles))
                                  : loaded.context.emplace();
  registerStandardBundles(*context.internal->evaluatorContext());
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

}  // namespace zelktavrin::tools
