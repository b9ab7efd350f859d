#pragma once

#include <filesystem>
#include <functional>
#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/BundleConfig.h>
#include <tavrin/DocumentContext.h>
#include <tavrin/LexedSource.h>
#include <tavrin/ReuseKey.h>
#include <tavrin/ReusedLoads.h>
#include <tavrin/SourceDocuments.h>

namespace tavrin {
class Document;
class ErrorReporter;
class ModelDeclaration;
class Import;
class Plugin;
class RuntimeContext;
class ReuseStore;
namespace Analysis {
struct AnalysisContext;
}
namespace Core {
class EvaluatorContext;
class Object;
class RegisteredObjectSet;
}  // namespace Core
}  // namespace tavrin

namespace tavrin::Core::Api {

// TavrinContextInternal is the state behind a language context: the bundle
// directories, the import plugins, one document context per parsed source,
// the analysis context of the last analysis, the evaluator registry and the
// runtime context with the context's one error reporter.
//
// It turns a file, a text or a ready document into document contexts for
// that source and for every bundle it may refer to, parses them, gives each
// document its namespace and serves imports through the plugins.
class TavrinContextInternal {
 public:
  static constexpr const char* kDefaultBundleName = tavrin::kDefaultBundleName;
  static constexpr const char* kNoFilePath = "<no file>";
  static constexpr const char* kDocumentPath = "<document>";

  // Its loads keep what they may keep in `store`, and take what loads on
  // the same store kept.
  TavrinContextInternal(std::vector<std::string> bundlePaths, std::shared_ptr<ReuseStore> store);
  // Unbinds every document held, which frees the syntax trees that binding
  // tied into cycles.
  ~TavrinContextInternal();
  TavrinContextInternal(const TavrinContextInternal&) = delete;
  TavrinContextInternal& operator=(const TavrinContextInternal&) = delete;

  std::vector<std::shared_ptr<DocumentContext>>& documents() { return documentContexts; }
  std::shared_ptr<Analysis::AnalysisContext> analysisContext() { return currentAnalysisContext; }
  std::shared_ptr<EvaluatorContext> evaluatorContext() { return sharedEvaluatorContext; }
  std::shared_ptr<ErrorReporter> getErrorReporter() const;
  RuntimeContext* getRuntimeContext() const { return runtimeContext.get(); }
  const RegisteredObjectSet& getRegisteredObjects() const;
  const std::vector<std::string>& getBundlePaths() const { return bundlePaths; }
  void useUuidv5(std::string uuidNamespace);

  // Plugins: the first plugin registered for an extension keeps it.
  void registerPlugin(const std::shared_ptr<Plugin>& plugin);
  // The plugin of every extension, in registration order.
  std::vector<std::shared_ptr<Plugin>> getRegisteredPlugins() const;
  std::unordered_set<std::string> resolvePluginExtensions() const;

  // The document of an in-memory text, parsed with every bundle on the
  // bundle paths.
  std::shared_ptr<Document> parseString(const std::string& text);
  // The document of a file, parsed with its bundle and that bundle's
  // dependencies (or with every bundle on the paths when it is in none).
  // Null when the file does not exist (30009) or a dependency is missing
  // (30011). With `mayShare`, a first parse on this context may take the
  // documents of a kept load of the same file for `modelName` (KeptLoad)
  // or the bundle documents from the store's SharedBundles (see there).
  std::shared_ptr<Document> parseFile(const std::filesystem::path& path, bool mayShare = false,
                                      const std::optional<std::string>& modelName = std::nullopt);
  // Parses every bundle on the bundle paths and adds the ready document.
  std::shared_ptr<Document> parseBundlesWithDocument(const std::shared_ptr<Document>& document);
  std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path);
  // Makes document contexts for the configuration's dependencies and own
  // sources, parses every unparsed document context and serves the imports.
  void parseBundles(Bundle::BundleConfig& config);

  // A fresh analysis context over the document contexts grouped by bundle.
  void prepareAnalysis();

  // After the analysis and sort of a load on shared bundle documents: a load
  // that reported anything gives the set up, as it may have marked one of
  // its nodes invalid (later loads make a new one, and a further load of the
  // same model file analyses every document itself).
  void endSharedAnalysis();

  // The kept load whose documents this context's parse took, or null.
  const std::shared_ptr<KeptLoad>& keptLoad() const { return kept; }
  // A fresh analysis context over the kept documents, for a load that
  // reuses them (it analyses nothing).
  void prepareKeptAnalysis();
  // The lock of the shared documents or kept load the last parse took, for
  // the load to hold through its analysis and evaluation: the parse took it
  // before it checked that they were not given up, so nothing can give them
  // up between the parse and the load.
  std::unique_lock<std::mutex> takeHold() { return std::move(hold); }
  // Whether this context's load may be kept once its model is sorted:
  // a first parse of a file that may share, nothing reported or warned,
  // every import served by a plugin with a reuse key.
  bool mayKeep() const;
  // Keeps this context's load, its model sorted, for later loads (its
  // documents become the entry's; this context uses them as a load that
  // took them).
  // `symbols` is the size of its sort (see KeptLoad::sortSymbols).
  void keepLoad(std::size_t symbols);

 private:
  Bundle::BundleConfig makeDefaultConfig();
  // Appends a context for every source of the bundle, its tokens read now;
  // a source that cannot be read (removed since the bundle was listed) is
  // reported and left out.
  void appendSourceContexts(Bundle::BundleConfig& config);
  void parseDocumentContext(DocumentContext& context, std::vector<std::shared_ptr<Import>>& imports,
                            std::unordered_set<const Import*>& seen);
  // Parses every unparsed document context and serves the imports found,
  // after those already in `imports`.
  void parsePending(const Bundle::BundleConfig& config, std::vector<std::shared_ptr<Import>>& imports,
                    std::unordered_set<const Import*>& seen);
  // Before a further parse on a context whose load took shared documents:
  // makes its documents its own again, as a load without them would have
  // left them (parsed again and analysed together, which reports nothing as
  // it reported nothing before).
  void ownSharedDocuments();
  // The same for a context whose load took (or made) a kept load.
  void ownKeptDocuments();
  // Parses `own` (the model's context first, the bundle sources' after it),
  // serves the imports they make and analyses them all together: this
  // context's documents from now on.
  void analyseOwn(std::vector<std::shared_ptr<DocumentContext>> own);
  // Takes the documents of a kept load for the model file whose context is
  // the first of documentContexts (the bundle sources' follow it); false
  // when none fits.
  bool takeKept(const std::filesystem::path& absolute, const std::optional<std::string>& modelName);
  void parseSharing(Bundle::BundleConfig& config, const std::shared_ptr<DocumentContext>& model,
                    const std::filesystem::path& absolute);
  void serveImports(const std::vector<std::shared_ptr<Import>>& imports, const Bundle::BundleConfig& config,
                    ErrorReporter& reporter);
  // Counts an import that gave no document and notes the name it would have
  // declared.
  void importFailed(const Import& import);
  std::shared_ptr<Plugin> pluginFor(const std::string& extension) const;

  std::shared_ptr<ReuseStore> store;
  // Insertion-ordered: the listing of plugins follows registration.
  std::vector<std::pair<std::string, std::shared_ptr<Plugin>>> pluginsByExtension;
  std::vector<std::string> bundlePaths;
  std::vector<std::shared_ptr<DocumentContext>> documentContexts;
  int failedImports = 0;
  std::vector<std::string> unservedImports;
  std::shared_ptr<Analysis::AnalysisContext> currentAnalysisContext;
  std::shared_ptr<SharedBundles> shared;
  // The model file's path and tokens of the load that took `shared`.
  std::filesystem::path sharedModelPath;
  std::shared_ptr<const LexedSource> sharedModelLexed;
  // Sets this context's objects may still use after it let go of them.
  std::vector<std::shared_ptr<SharedBundles>> retired;
  std::vector<std::shared_ptr<Document>> retiredDocuments;
  // The kept load this context's documents belong to, the key its own load
  // would be kept under (a first parse that may share), and what its
  // imports were served from.
  std::shared_ptr<KeptLoad> kept;
  std::vector<std::shared_ptr<KeptLoad>> retiredKept;
  std::optional<KeptLoad::Key> keepKey;
  ReuseKey keepStoreKey;
  bool importsReusable = true;
  // Held from a parse that took shared documents or a kept load until its
  // load takes it (see takeHold); declared after them, so that it goes first.
  std::unique_lock<std::mutex> hold;
  std::shared_ptr<EvaluatorContext> sharedEvaluatorContext;
  std::unique_ptr<RuntimeContext> runtimeContext;
};

}  // namespace tavrin::Core::Api
