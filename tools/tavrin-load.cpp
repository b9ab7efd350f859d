// tavrin-load: loads a model file over bundle paths and prints either its
// diagnostics, one formatted line each, or the JSON dump of the evaluated
// objects. The natives of every standard bundle that is built are registered,
// so their classes evaluate into native objects, and so are the import
// plugins that are built: URDF robots always, engine files (on a shape cache
// of their own) when the engine integration is built.
//
//   tavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--json] FILE
//
// BUNDLE_PATHS is a ":"-separated list; without -b, TAVRIN_BUNDLE_PATH is
// read. Exit status: 0 for a clean load, 1 when diagnostics were reported,
// 2 for a usage error or a failure that stopped the load.

#include <cstring>
#include <exception>
#include <iostream>
#include <new>
#include <optional>
#include <string>

#include <spdlog/sinks/stdout_color_sinks.h>
#include <spdlog/spdlog.h>

#include <StandardBundles.h>
#include <tavrin/Api.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Object.h>

#include "BundlePaths.h"
#include "Usage.h"

#if defined(TAVRIN_LOAD_ENGINE_FILES)
#include <zelktavrin/Plugins.h>
#include <zelktavrin/ZelkCache.h>
#elif defined(TAVRIN_LOAD_URDF)
#include <ExternalPlugins.h>
#endif

namespace {

constexpr const char* kUsage = "usage: tavrin-load [-b BUNDLE_PATHS] [-m MODEL] [--json] FILE\n";
constexpr const char* kOptions =
    "Loads a model file and prints its diagnostics, or a summary of its evaluated objects.\n"
    "  -b BUNDLE_PATHS   \":\"-separated bundle directories (default: $TAVRIN_BUNDLE_PATH)\n"
    "  -m MODEL          the model to load (default: the file's last model)\n"
    "  --json            print every evaluated object as JSON\n"
    "  -h, --help        print this help and exit\n"
    "Exit status: 0 clean, 1 diagnostics, 2 usage error or failure.\n";

int usage() {
  std::cerr << kUsage;
  return 2;
}

// {"root": "<uuid>", "objects": {"<uuid>": {...}, ...}} over every
// registered object, in registration order.
void printJson(const tavrin::Core::Object& root, const tavrin::Core::Api::TavrinContext& context) {
  std::cout << "{\"root\": \"" << root.getUuid() << "\", \"objects\": {";
  bool first = true;
  for (const auto& object : context.getRegisteredObjects()) {
    std::cout << (first ? "\n  \"" : ",\n  \"") << object->getUuid() << "\": " << object->toJson(false);
    first = false;
  }
  std::cout << "\n}}\n";
}

void registerImportPlugins([[maybe_unused]] tavrin::Core::Api::TavrinContext& context) {
#if defined(TAVRIN_LOAD_ENGINE_FILES)
  zelktavrin::register_plugins(context, std::make_shared<zelktavrin::ZelkCache>());
#elif defined(TAVRIN_LOAD_URDF)
  zelktavrin::register_external_plugins(context);
#endif
}

}  // namespace

int main(int argc, char** argv) {
  if (zelktavrin::tools::asksForHelp(argc, argv)) {
    std::cout << kUsage << kOptions;
    return 0;
  }
  std::optional<std::string> bundles, model;
  std::string file;
  bool json = false;
  for (int i = 1; i < argc; ++i) {
    if (!std::strcmp(argv[i], "-b") && i + 1 < argc) bundles = argv[++i];
    else if (!std::strcmp(argv[i], "-m") && i + 1 < argc) model = argv[++i];
    else if (!std::strcmp(argv[i], "--json")) json = true;
    else if (argv[i][0] == '-' || !file.empty()) return usage();
    else file = argv[i];
  }
  if (file.empty()) return usage();
  // Standard output carries the diagnostics or the JSON; logs go to standard error.
  spdlog::set_default_logger(spdlog::stderr_color_mt("tavrin-load"));
  spdlog::set_level(spdlog::level::warn);

  if (bundles) {
    if (auto bad = zelktavrin::tools::badBundlePath(*bundles)) {
      std::cerr << "tavrin-load: bundle path " << *bad << "\n";
      return 2;
    }
  }
  using tavrin::Core::Api::TavrinContext;
  TavrinContext context = bundles ? TavrinContext(TavrinContext::deriveBundlePaths(*bundles)) : TavrinContext();
  registerStandardBundles(context.evaluatorContext());
  registerImportPlugins(context);
  auto printDiagnostics = [&context] {
    tavrin::ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) std::cout << formatter.format(*error) << "\n";
  };
  try {
    auto root = tavrin::Core::Api::loadModelFromFile(file, model, context);
    if (context.hasErrors()) {
      printDiagnostics();
      return 1;
    }
    if (!root) {
      std::cerr << "tavrin-load: no model was evaluated\n";
      return 2;
    }
    if (json) printJson(*root, context);
    else std::cout << "loaded " << root->getName() << ": " << context.getRegisteredObjects().size() << " objects\n";
    return 0;
  } catch (const std::bad_alloc&) {
    printDiagnostics();
    std::cerr << "tavrin-load: out of memory: the model or a file it names is too large to load\n";
    return 2;
  } catch (const std::exception& e) {
    // What was found before the failure is still worth showing.
    printDiagnostics();
    std::cerr << "tavrin-load: " << e.what() << "\n";
    return 2;
  }
}
