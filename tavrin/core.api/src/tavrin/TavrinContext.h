#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace tavrin {
class Document;
class ReuseStore;
class Error;
class Plugin;
namespace Core {
class EvaluatorContext;
class Object;
}  // namespace Core
}  // namespace tavrin

namespace tavrin::Core::Api {

class TavrinContextInternal;

// What parseFromString and parseFromFile give: the document the call parsed
// (null when the file was missing or its bundle's dependencies unresolved)
// and the document of every document context the context holds, in order.
struct ParseResult {
  std::shared_ptr<Document> document;
  std::vector<std::shared_ptr<Document>> documents;
};

// TavrinContext is the language context of one load: made over the bundle
// directories, filled with factories and plugins, then asked to load a file
// or a text (see Api.h). Diagnostics of every stage gather in one reporter
// that is never cleared.
class TavrinContext {
 public:
  // A folder given twice (in any spelling) is searched once. A bundle path
  // one folder too deep is reported at once (30013), and every load on the
  // context then gives no model.
  explicit TavrinContext(const std::vector<std::string>& bundlePaths);
  // Its loads keep what they may keep in `store`, and take what loads on the
  // same store kept (the others use the process's store).
  TavrinContext(const std::vector<std::string>& bundlePaths, std::shared_ptr<ReuseStore> store);
  // Over the bundle paths of TAVRIN_BUNDLE_PATH.
  TavrinContext();
  ~TavrinContext();

  // The ":"-separated list of TAVRIN_BUNDLE_PATH; empty (with an error log)
  // when it is unset.
  static std::vector<std::string> deriveBundlePaths();
  static std::vector<std::string> deriveBundlePaths(const std::string& pathList);

  // UUIDs assigned from now on are name-based (version 5) in the namespace.
  void useUuidv5(std::string uuidNamespace);

  // Every object registered by the evaluations so far, in registration order.
  std::vector<std::shared_ptr<Object>> getRegisteredObjects() const;
  // How many that is, without copying them.
  std::size_t registeredObjectCount() const;
  // The registry of native classes and factories the evaluations use: the
  // bundles register theirs here before a load.
  EvaluatorContext& evaluatorContext();
  // Every diagnostic reported so far, in report order (a copy).
  std::vector<std::shared_ptr<Error>> getErrors() const;
  bool hasErrors() const;
  // Drops the analysis context's references to the documents.
  void release();
  // Whether the bundle paths were refused (see the constructor).
  bool refusesBundlePaths() const { return bundlePathsRefused; }

  // The language's own state (TavrinContextInternal.h); not for callers
  // outside the language and its tests.
  std::unique_ptr<TavrinContextInternal> internal;

 private:
  bool bundlePathsRefused = false;
};

void registerPlugin(std::shared_ptr<Plugin> plugin, TavrinContext& context);
std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins(TavrinContext& context);
// Parse without analysis.
ParseResult parseFromString(const std::string& text, TavrinContext& context);
ParseResult parseFromFile(const std::filesystem::path& path, TavrinContext& context);

}  // namespace tavrin::Core::Api
