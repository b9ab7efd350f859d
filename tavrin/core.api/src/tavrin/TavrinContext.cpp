/*
 * Makes the state that one language context works on and forwards calls to it. Every constructor
 * ends in the one that takes a store, which checks the bundle paths before it creates `internal`;
 * the other members and the free functions reach their data through that object. The parse
 * functions return documents, while diagnostics stay in the reporter held by `internal`.
 */
#include <tavrin/TavrinContext.h>

#include <cstdlib>

#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/BundlePaths.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Files.h>
#include <tavrin/Object.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/TavrinContextInternal.h>

namespace tavrin::Core::Api {

TavrinContext::TavrinContext(const std::vector<std::string>& bundlePaths)
    : TavrinContext(bundlePaths, ReuseStore::process()) {}

TavrinContext::TavrinContext(const std::vector<std::string>& bundlePaths, std::shared_ptr<ReuseStore> store) {
  // Each folder is searched once; a bundle path one folder too deep is one
  // diagnostic, and no load on this context reads a bundle.
  Bundle::CheckedBundlePaths checked = Bundle::checkBundlePaths(bundlePaths);
  internal = std::make_unique<TavrinContextInternal>(std::move(checked.paths), std::move(store));
  // Reported only now because the reporter belongs to `internal`, which has to exist first; moving
  // `checked.paths` out above leaves `checked.tooDeep` untouched.
  if (checked.tooDeep) {
    internal->getErrorReporter()->reportError(std::move(checked.tooDeep));
    // The loadModelFrom functions test this flag before they parse and return null when it is set.
    bundlePathsRefused = true;
  }
}

TavrinContext::TavrinContext() : TavrinContext(deriveBundlePaths()) {}

// Defined here, where TavrinContextInternal is complete: the header only declares it, and the
// unique_ptr needs the full type to delete it.
TavrinContext::~TavrinContext() = default;

std::vector<std::string> TavrinContext::deriveBundlePaths() {
  const char* value = std::getenv("TAVRIN_BUNDLE_PATH");
  // getenv gives null for an unset variable, from which no std::string may be built.
  if (!value) {
    SPDLOG_ERROR("TAVRIN_BUNDLE_PATH must be set");
    return {};
  }
  return deriveBundlePaths(std::string(value));
}

std::vector<std::string> TavrinContext::deriveBundlePaths(const std::string& pathList) {
  SPDLOG_DEBUG("Will load bundles from: {}", pathList);
  return Internal::split(pathList, Internal::path_sep);
}

void TavrinContext::useUuidv5(std::string uuidNamespace) { internal->useUuidv5(std::move(uuidNamespace)); }

std::vector<std::shared_ptr<Object>> TavrinContext::getRegisteredObjects() const {
  // The result shares ownership of the objects, so it keeps them alive, and objects registered
  // later do not appear in it.
  const auto& registered = internal->getRegisteredObjects();
  return std::vector<std::shared_ptr<Object>>(registered.begin(), registered.end());
}

std::size_t TavrinContext::registeredObjectCount() const { return internal->getRegisteredObjects().size(); }

EvaluatorContext& TavrinContext::evaluatorContext() { return *internal->evaluatorContext(); }

std::vector<std::shared_ptr<Error>> TavrinContext::getErrors() const { return internal->getErrorReporter()->getErrors(); }

bool TavrinContext::hasErrors() const { return internal->getErrorReporter()->getErrorCount() != 0; }

void TavrinContext::release() {
  // The analysis context can be null, in which case there is nothing to drop.
  if (auto analysis = internal->analysisContext()) analysis->release();
}

void registerPlugin(std::shared_ptr<Plugin> plugin, TavrinContext& context) {
  context.internal->registerPlugin(plugin);
}

std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(TavrinContext& context) {
  return context.internal->getRegisteredPlugins();
}

namespace {

ParseResult resultWith(std::shared_ptr<Document> document, TavrinContext& context) {
  ParseResult result;
  result.document = std::move(document);
  // Callers pass the parse as an argument, so it has finished by now and the list includes what it
  // added. A context without a document contributes a null entry.
  for (const auto& each : context.internal->documents()) result.documents.push_back(each->document);
  return result;
}

}  // namespace

ParseResult parseFromString(const std::string& text, TavrinContext& context) {
  return resultWith(context.internal->parseString(text), context);
}

ParseResult parseFromFile(const std::filesystem::path& path, TavrinContext& context) {
  return resultWith(context.internal->parseFile(path), context);
}

}  // namespace tavrin::Core::Api
