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

namespace tavrin {
class Document;
class ErrorReporter;
class ModelDeclaration;
class Import;
class Plugin;
class RuntimeContext;
struct LexedSource;
class PrimitiveType;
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

// Where a bundle source lies: its path and its bundle.
struct SourcePlace {
  std::filesystem::path path;
  std::string bundle;
  std::string version;
  std::filesystem::path configPath;

  explicit SourcePlace(const DocumentContext& context);
  bool operator==(const SourcePlace&) const = default;
};

// The documents of one set of bundle sources, parsed and analysed once for
// the loads of this process that read the same sources: kept in the
// ReuseStore under the places and contents of the sources, so an edited,
// added, removed or renamed file makes a new set. Only a set whose analysis
// reported nothing, whose documents import nothing and whose top-level
// assignments all have a type is used.
//
// A load uses it only for a model file outside any bundle whose document
// declares no operator overload and no top-level name that any token of the
// bundle sources spells (nor a bundle's namespace segment), and whose
// imported documents declare none either (or sit under the name they are
// imported as): then nothing the bundles look up, declare or overload can
// meet the model, and analysing the bundles together with the model would
// leave them as they are here.
// A load on a set holds its lock from its parse to the end of its
// evaluation; what it writes goes into its own documents, but for the marks
// an analysis that reports may leave on the set's nodes: such a load gives
// the set up, and the loads after it use a new one. The documents are
// unbound when the last context that used the set (and the store) lets go
// of it.
class SharedBundles {
 public:
  ~SharedBundles();

  // The top-level names a model file's document declares (models by name,
  // assignments by their first target segment, imports by the first segment
  // of the name they are imported as); none when it declares anything else
  // (operator overloads, an import under no name) or has a namespace. The
  // names the imported documents declare are known once they are served.
  static std::optional<std::vector<std::string>> topLevelNames(const Document& document);
  // Whether a load on the set may take these documents it imported: each has
  // a namespace (under the name it was imported as) or top-level names that
  // the set's sources do not spell.
  bool admits(std::span<const std::shared_ptr<DocumentContext>> imported);
  // The set for these dependency contexts (made, unparsed, from the bundle
  // configurations as a load makes them), for a model declaring `names` at
  // the top level: the kept set when it was made from the same sources, else
  // a new one, parsed and analysed now (and kept). Null when the model may
  // not use it (or it cannot be used at all).
  static std::shared_ptr<SharedBundles> forModel(const std::vector<std::shared_ptr<DocumentContext>>& sources,
                                                 const std::vector<std::string>& names);
  // Forgets the kept sets (the next load makes a new one).
  static void forget();
  // The key of the set for these sources: their places and contents.
  static ReuseKey keyOf(const std::vector<std::shared_ptr<DocumentContext>>& sources);
  // Whether the set was made of these very bytes, source by source.
  bool madeOf(const std::vector<std::shared_ptr<DocumentContext>>& sources) const;
  // Whether loads may use sets (they may unless turned off: for tests and
  // measurements that compare with loads analysing every document).
  static void setEnabled(bool enabled);
  static bool enabled();
  // How many loads were analysed on a set's documents since the process
  // started (for tests and measurements).
  static std::size_t loadsShared();
  static void countLoadShared();

  // Makes a later load make a new set: used when a load on this one reported
  // something, as it may have marked shared nodes invalid.
  void drop();
  // Whether a load on the set reported something since it was made.
  bool dropped() const { return dropped_; }

  const std::vector<std::shared_ptr<DocumentContext>>& contexts() const { return contexts_; }
  // The tokens each context was parsed from.
  const std::vector<std::shared_ptr<const LexedSource>>& sources() const { return sources_; }
  std::mutex& loadLock() { return loadLock_; }
  // The primitive types the set's documents are bound to; a load's analysis
  // uses the same ones.
  std::shared_ptr<PrimitiveType> realType, stringType, boolType, intType;

  // What keeping the set costs, roughly: its documents and analysis.
  std::size_t bytes() const;

 private:
  // Whether any of `names` is spelt by the sources: a namespace segment of
  // theirs, or an identifier run of any of their tokens.
  bool spelt(const std::vector<std::string>& names);

  ReuseKey key_;
  bool usable_ = false;
  std::atomic<bool> dropped_{false};
  std::vector<std::shared_ptr<DocumentContext>> contexts_;
  std::vector<std::shared_ptr<const LexedSource>> sources_;
  std::mutex loadLock_;
  // Identifier runs of every token of the sources, made at the set's second
  // load (a process that loads once scans the tokens instead).
  std::mutex vocabularyLock_;
  int admissions_ = 0;
  std::unordered_set<std::string_view> vocabulary_;
};

// A load of a model file kept for the later loads of this process that read
// the same files: its analysed documents (the model file's, the bundles' and
// every imported file's) with the chosen model's dependency sort. A later
// load then only evaluates and initialises. Kept only when the load's parse,
// passes and sort reported nothing, every import was served by a plugin that
// gave a reuse key and the sort is small (see kMaxSortSymbols): an erroneous
// load always runs in full and reports as it does.
//
// One load is kept for each model file (its path, the model name asked for
// and the bundle paths): a load kept for the file lets go of the one kept
// before it. A model edited between loads would otherwise fill the store with
// entries of its old texts, which no load takes, and whose memory the later
// loads work around.
//
// It is kept in the ReuseStore under the model file's path and content, the
// places and contents of every bundle source, the bundle paths and the model
// name asked for. Each imported file's spelling, content and plugin key is
// checked against the file as it is now by the load that finds the entry.
// A load on an entry holds its lock (the shared bundles' lock when it was
// made on them) from its parse to the end of its initialisation; the
// documents are unbound when the entry and every context that used it are
// gone.
class KeptLoad {
 public:
  // Loads whose sort holds more symbols (summed over its paths) are not
  // kept: a large model's load frees its sort before its objects are made,
  // and keeping it would raise its peak. drchubo's sort holds 43 k symbols
  // (8.8 k paths), a 30-link chain's 30 k, a 1000-link chain's 660 k.
  static constexpr std::size_t kMaxSortSymbols = 65536;

  // An imported file as a load served it.
  struct Served {
    std::string spelt;
    ReuseKey content;
    std::string pluginKey;
    bool operator==(const Served&) const = default;
  };
  struct Key {
    std::filesystem::path modelPath;
    std::shared_ptr<const LexedSource> modelLexed;
    std::optional<std::string> modelName;
    std::vector<std::string> bundlePaths;
    std::vector<std::shared_ptr<const LexedSource>> sources;
    std::vector<SourcePlace> places;
    std::vector<Served> imports;
  };

  ~KeptLoad();

  // The symbols of every path of the model's sort: what keeping it holds.
  static std::size_t sortSymbols(const ModelDeclaration& model);

  // The content of an imported file as it is now, or none when it cannot be
  // read.
  static std::optional<Served> served(const std::string& spelt, const std::string& pluginKey);
  // The key a load is kept under (everything of `key` but its imports).
  static ReuseKey storeKeyOf(const Key& key);
  // The kept entry for this key, `storeKey` being storeKeyOf(key) (imports
  // aside: they are checked against the files as they are now, through
  // `pluginKeyFor`), or null.
  static std::shared_ptr<KeptLoad> find(
      const Key& key, const ReuseKey& storeKey,
      const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor);
  // The key of what is kept for the model file of `key`, whatever its
  // contents: the store key of its last kept load.
  static ReuseKey fileKeyOf(const Key& key);
  // Keeps the entry, `symbols` being its sort's.
  static void keep(const std::shared_ptr<KeptLoad>& entry, std::size_t symbols);
  // Forgets every entry (the next loads analyse again).
  static void forget();
  static void forget(const KeptLoad& entry);
  static void setEnabled(bool enabled);
  static bool enabled();
  // How many loads reused an entry since the process started.
  static std::size_t hits();
  static void countHit();

  std::mutex& lock() { return bundles ? bundles->loadLock() : lock_; }
  // Whether the shared bundles it was made on were given up since.
  bool stale() const { return bundles && bundles->dropped(); }

  Key key;
  ReuseKey storeKey;
  std::vector<std::shared_ptr<DocumentContext>> contexts;
  // The contexts whose documents the entry unbinds (not the shared bundles').
  std::vector<std::shared_ptr<DocumentContext>> own;
  std::shared_ptr<Document> document;
  std::shared_ptr<SharedBundles> bundles;

 private:
  // Whether the entry's model and bundle sources hold the same bytes as
  // those of `other`.
  bool sameTexts(const Key& other) const;
  // Whether every file the entry's load imported has the same content now,
  // served by a plugin of the same key.
  bool importsUnchanged(
      const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor) const;
  std::mutex lock_;
};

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
  // (30011). With `mayShare`, a first parse on this context may take the
  // documents of a kept load of the same file for `modelName` (KeptLoad)
  // or the bundle documents from the process's SharedBundles (see there).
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

  // The shared bundle documents this context's last parse took, or null.
  const std::shared_ptr<SharedBundles>& sharedBundles() const { return shared; }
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
  // a first parse of a file that may share, nothing reported, every import
  // served by a plugin with a reuse key.
  bool mayKeep() const;
  // Keeps this context's load, its model sorted, for later loads (its
  // documents become the entry's; this context uses them as a load that
  // took them).
  // `symbols` is the size of its sort (see KeptLoad::sortSymbols).
  void keepLoad(std::size_t symbols);

  // The names written after "as" in the imports that gave no document
  // (missing file, no plugin, a file that could not be read), each joined
  // with ".". Each import was reported; the model is still analysed and
  // evaluated without the imported part, and the analysis does not report
  // these types as not found, which would only repeat the import's
  // diagnostic.
  const std::vector<std::string>& unservedImportNames() const { return unservedImports; }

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
