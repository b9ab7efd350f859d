#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <tavrin/BundleConfig.h>
#include <tavrin/DocumentContext.h>

namespace tavrin {
class Document;
class ErrorReporter;
class Import;
class Plugin;
class RuntimeContext;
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
  static constexpr const char* kDefaultBundleName = "<default>";
  static constexpr const char* kNoFilePath = "<no file>";
  static constexpr const char* kDocumentPath = "<document>";

  explicit TavrinContextInternal(std::vector<std::string> bundlePaths);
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
  // (30011).
  std::shared_ptr<Document> parseFile(const std::filesystem::path& path);
  // Parses every bundle on the bundle paths and adds the ready document.
  std::shared_ptr<Document> parseBundlesWithDocument(const std::shared_ptr<Document>& document);
  std::optional<Bundle::BundleConfig> parseBundle(const std::filesystem::path& path);
  // Makes document contexts for the configuration's dependencies and own
  // sources, parses every unparsed document context and serves the imports.
  void parseBundles(Bundle::BundleConfig& config);

  // A fresh analysis context over the document contexts grouped by bundle.
  void prepareAnalysis();

  // Whether an import gave no document (missing file, no plugin, or a file
  // that could not be read): each was reported at its import, and analysing
  // the model without the imported part would only add "Type not found"
  // diagnostics about what the import should have declared.
  bool hasFailedImport() const { return failedImports > 0; }

 private:
  Bundle::BundleConfig makeDefaultConfig();
  void appendSourceContexts(const Bundle::BundleConfig& config);
  void parseDocumentContext(DocumentContext& context, std::vector<std::shared_ptr<Import>>& imports,
                            std::unordered_set<const Import*>& seen);
  void serveImports(const std::vector<std::shared_ptr<Import>>& imports, const Bundle::BundleConfig& config);
  std::shared_ptr<Plugin> pluginFor(const std::string& extension) const;

  // Insertion-ordered: the listing of plugins follows registration.
  std::vector<std::pair<std::string, std::shared_ptr<Plugin>>> pluginsByExtension;
  std::vector<std::string> bundlePaths;
  std::vector<std::shared_ptr<DocumentContext>> documentContexts;
  int failedImports = 0;
  std::shared_ptr<Analysis::AnalysisContext> currentAnalysisContext;
  std::shared_ptr<EvaluatorContext> sharedEvaluatorContext;
  std::unique_ptr<RuntimeContext> runtimeContext;
};

}  // namespace tavrin::Core::Api
