#pragma once

// What the command-line tools share: one model file loaded over bundle paths
// and mapped into a fresh engine simulation, with the diagnostics printed.

#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <tavrin/Api.h>
#include <tavrin/Object.h>
#include <zelk/Object.h>
#include <zelkSDK/Assembly.h>
#include <zelkSDK/Simulation.h>
#include <zelktavrin/TavrinToZelkMapper.h>
#include <zelktavrin/ZelkCache.h>

namespace zelktavrin::tools {

struct LoadOptions {
  std::optional<std::string> bundles, model;
  std::string file;
};

/// A loaded and mapped model. The engine stays initialised and the language
/// context alive as long as the object does.
struct LoadedModel {
  zelk::AutoInit engine;
  std::optional<tavrin::Core::Api::TavrinContext> context;
  std::shared_ptr<ZelkCache> cache;
  zelk::ref_ptr<zelkSDK::Simulation> simulation;
  std::shared_ptr<TavrinToZelkMapper> mapper;
  std::shared_ptr<tavrin::Core::Object> root;
  zelk::ref_ptr<zelkSDK::Assembly> assembly;

  /// Lets go of all of it but the engine, in the order the destructor does:
  /// before a tool loads anything else, so that the two are not held at once.
  void release();
};

/// Loads `options.file`, maps it (a load with diagnostics maps the plain
/// empty object) and adds the assembly to a new simulation; prints every
/// diagnostic, the language's first, one formatted line each on `out`.
/// Returns 0 when clean, 1 when a diagnostic was printed and 2, after a
/// message on standard error naming `tool`, when the load could not run.
int loadAndMap(const LoadOptions& options, const char* tool, LoadedModel& loaded, std::ostream& out);

/// The diagnostics, one formatted line each, of loading again what a tool
/// wrote: the model source `written` (its last model), or, with
/// `engineFile`, a model that imports the engine file `written` (as a user
/// imports one), each in a fresh language context over `bundles` with the
/// engine-file plugin. Empty when it loads clean, and when the load cannot
/// run for want of memory: that is logged as a check not made.
std::vector<std::string> reloadDiagnostics(const std::optional<std::string>& bundles, const std::string& written,
                                           bool engineFile);

}  // namespace zelktavrin::tools
