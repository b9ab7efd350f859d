#include <tavrin/TavrinContextInternal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
#include <new>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/AnalysisPasses.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Files.h>
#include <tavrin/FindBundle.h>
#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Plugin.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/TopologicalSort.h>

namespace fs = std::filesystem;

namespace tavrin::Core::Api {

namespace {

// The name an import brings its document in as (its segments after "as"),
// empty for an import without one.
std::string importedName(const Import& import) {
  std::string name;
  for (const auto& segment : import.getTypeSegments()) name += (name.empty() ? "" : ".") + segment.lexeme;
  return name;
}

// The lock of what a parse took, for its load to hold until it ends; none,
// and `taken` let go of, when a load gave it up since the parse found it.
template <class Taken>
std::unique_lock<std::mutex> holdUnlessGivenUp(std::shared_ptr<Taken>& taken, std::mutex& mutex,
                                               bool (Taken::*givenUp)() const) {
  std::unique_lock<std::mutex> lock(mutex);
  if (!((*taken).*givenUp)()) return lock;
  lock.unlock();
  taken.reset();
  return {};
}

std::mutex sharedSlotLock;
// The tokens of the last model file whose load on a set reported something
// (under sharedSlotLock). While the file is unchanged the store hands out the
// same tokens, and a further load of it goes without a set at once instead of
// making one only to give it up again.
std::weak_ptr<const LexedSource> lastReportingModel;

}  // namespace

TavrinContextInternal::TavrinContextInternal(std::vector<std::string> paths, std::shared_ptr<ReuseStore> reuseStore)
    : store(std::move(reuseStore)),
      bundlePaths(std::move(paths)),
      sharedEvaluatorContext(std::make_shared<EvaluatorContext>()),
      runtimeContext(std::make_unique<RuntimeContext>(std::make_shared<ErrorReporter>())) {}

TavrinContextInternal::~TavrinContextInternal() {
  runtimeContext.reset();
  sharedEvaluatorContext.reset();
  // Every document is unbound below. An analysis context that goes with
  // this one lets go of the documents it holds (all of them are among
  // these) rather than unbind them a first time itself.
  if (currentAnalysisContext.use_count() == 1) currentAnalysisContext->release();
  currentAnalysisContext.reset();
  for (const auto& context : documentContexts)
    if (context->document && !context->shared) context->document->unbind();
  for (const auto& document : retiredDocuments) document->unbind();
}

std::shared_ptr<ErrorReporter> TavrinContextInternal::getErrorReporter() const {
  return runtimeContext->getErrorReporter();
}

const RegisteredObjectSet& TavrinContextInternal::getRegisteredObjects() const {
  return sharedEvaluatorContext->registeredObjects;
}

void TavrinContextInternal::useUuidv5(std::string uuidNamespace) { runtimeContext->useUuidv5(std::move(uuidNamespace)); }

// --- Plugins --------------------------------------------------------------------

std::shared_ptr<Plugin> TavrinContextInternal::pluginFor(const std::string& extension) const {
  for (const auto& [known, plugin] : pluginsByExtension)
    if (known == extension) return plugin;
  return nullptr;
}

void TavrinContextInternal::registerPlugin(const std::shared_ptr<Plugin>& plugin) {
  if (!plugin) return;
  for (const auto& extension : plugin->extensions()) {
    if (pluginFor(extension)) {
      SPDLOG_WARN("Conflicting plugins for file extension: {}", extension);
      continue;
    }
    pluginsByExtension.emplace_back(extension, plugin);
  }
}

std::vector<std::shared_ptr<Plugin>> TavrinContextInternal::getRegisteredPlugins() const {
  std::vector<std::shared_ptr<Plugin>> plugins;
  plugins.reserve(pluginsByExtension.size());
  for (const auto& entry : pluginsByExtension) plugins.push_back(entry.second);
  return plugins;
}

std::unordered_set<std::string> TavrinContextInternal::resolvePluginExtensions() const {
  std::unordered_set<std::string> extensions;
  for (const auto& entry : pluginsByExtension) extensions.insert(entry.first);
  return extensions;
}

// --- Parsing --------------------------------------------------------------------

Bundle::BundleConfig TavrinContextInternal::makeDefaultConfig() {
  Bundle::BundleConfig config;
  config.name = kDefaultBundleName;
  return config;
}

void TavrinContextInternal::appendSourceContexts(Bundle::BundleConfig& config) {
  // A copy without the resolved list, the source list and the dependency
  // texts: document contexts only need to know their own bundle, and with one
  // copy of every source path per document a bundle of many documents would
  // cost their square.
  Bundle::BundleConfig own;
  own.name = config.name;
  own.version = config.version;
  own.configPath = config.configPath;
  // The searches read the sources as they listed them; a configuration
  // made otherwise has them read here. The texts read are handed on to the
  // sources made of them (and the list emptied: a later call reads again).
  const bool read = config.sourceTexts.size() == config.sourceFiles.size();
  for (std::size_t i = 0; i < config.sourceFiles.size(); ++i) {
    const fs::path& file = config.sourceFiles[i];
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = own;
    context->path = file;
    std::string failure;
    if (!read) {
      context->lexed = LexedSource::read(file, file.native(), failure, *store);
    } else if (auto& source = config.sourceTexts[i]; source.failure) {
      failure = *source.failure;
    } else {
      context->lexed = LexedSource::ofText(std::move(source.text), file.native(), *store);
    }
    if (!context->lexed) {
      SPDLOG_ERROR("{}", failure);
      getErrorReporter()->reportError(FileNotReadable::create(
          0, 0, file.string(), fmt::format("\"{}\" cannot be read: {}", file.string(), failure)));
      continue;
    }
    documentContexts.push_back(std::move(context));
  }
  config.sourceTexts.clear();
}

void TavrinContextInternal::parseDocumentContext(DocumentContext& context, std::vector<std::shared_ptr<Import>>& imports,
                                                 std::unordered_set<const Import*>& seen) {
  auto document = parseContext(context, *getErrorReporter());
  for (const auto& import : document->findImports()) {
    import->setOwningDocument(document);
    if (seen.insert(import.get()).second) imports.push_back(import);
  }
}

void TavrinContextInternal::parseBundles(Bundle::BundleConfig& config) {
  for (auto& dependency : config.dependencies) appendSourceContexts(dependency);
  appendSourceContexts(config);
  std::vector<std::shared_ptr<Import>> imports;
  std::unordered_set<const Import*> seen;
  parsePending(config, imports, seen);
}

void TavrinContextInternal::parsePending(const Bundle::BundleConfig& config,
                                         std::vector<std::shared_ptr<Import>>& imports,
                                         std::unordered_set<const Import*>& seen) {
  // Contexts parsed by an earlier call keep their documents: parsing them
  // again would orphan trees already analysed and serve their imports twice.
  for (size_t i = 0; i < documentContexts.size(); ++i) {
    auto& context = *documentContexts[i];
    if (!context.document) parseDocumentContext(context, imports, seen);
  }
  serveImports(imports, config, *getErrorReporter());
}

void TavrinContextInternal::ownSharedDocuments() {
  // A parse whose load never ran lets go of what it took.
  hold = std::unique_lock<std::mutex>();
  keepKey.reset();
  if (kept) return ownKeptDocuments();
  if (!shared) return;
  std::vector<std::shared_ptr<DocumentContext>> own;
  auto model = std::make_shared<DocumentContext>();
  model->bundleConfig = makeDefaultConfig();
  model->path = sharedModelPath;
  model->lexed = sharedModelLexed;
  own.push_back(std::move(model));
  for (std::size_t i = 0; i < shared->contexts().size(); ++i) {
    const auto& sharedContext = *shared->contexts()[i];
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = sharedContext.bundleConfig;
    context->path = sharedContext.path;
    context->lexed = shared->sources()[i];
    own.push_back(std::move(context));
  }
  // The load's own documents (its model's and those it imported) stay bound
  // to the shared documents for the objects made from them, which keep the
  // set alive; both go with this context.
  for (const auto& context : documentContexts)
    if (!context->shared && context->document) retiredDocuments.push_back(context->document);
  analyseOwn(std::move(own));
  retired.push_back(std::move(shared));
  sharedModelLexed.reset();
}

void TavrinContextInternal::ownKeptDocuments() {
  const KeptLoad::Key& key = kept->key;
  std::vector<std::shared_ptr<DocumentContext>> own;
  auto model = std::make_shared<DocumentContext>();
  model->bundleConfig = makeDefaultConfig();
  model->path = key.modelPath;
  model->lexed = key.modelLexed;
  own.push_back(std::move(model));
  for (std::size_t i = 0; i < key.sources.size(); ++i) {
    const auto& keptContext = *kept->contexts[i + 1];
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = keptContext.bundleConfig;
    context->path = keptContext.path;
    context->lexed = key.sources[i];
    own.push_back(std::move(context));
  }
  // The kept documents stay the entry's (the objects made from them keep it
  // alive through this context).
  analyseOwn(std::move(own));
  retiredKept.push_back(std::move(kept));
}

void TavrinContextInternal::analyseOwn(std::vector<std::shared_ptr<DocumentContext>> own) {
  auto reporter = std::make_shared<ErrorReporter>();
  std::vector<std::shared_ptr<Import>> imports;
  std::unordered_set<const Import*> seen;
  for (const auto& context : own) {
    auto document = parseContext(*context, *reporter);
    for (const auto& import : document->findImports()) {
      import->setOwningDocument(document);
      if (seen.insert(import.get()).second) imports.push_back(import);
    }
  }
  documentContexts = std::move(own);
  serveImports(imports, makeDefaultConfig(), *reporter);
  std::vector<std::shared_ptr<Document>> documents;
  for (const auto& context : documentContexts) documents.push_back(context->document);
  auto analysis = Analysis::AnalysisContext::create(reporter);
  analysis->bundleLookups = groupByBundle(documentContexts);
  Analysis::runPasses(analysis, documents, nullptr);
  analysis->errorReporter = getErrorReporter();
  if (currentAnalysisContext) currentAnalysisContext->release();
  currentAnalysisContext = std::move(analysis);
}

bool TavrinContextInternal::takeKept(const fs::path& absolute, const std::optional<std::string>& modelName) {
  KeptLoad::Key key;
  key.modelPath = absolute;
  key.modelLexed = documentContexts.front()->lexed;
  key.modelName = modelName;
  key.bundlePaths = bundlePaths;
  // Nothing is found or kept while reuse is off.
  if (!key.modelLexed || !store->enabled()) return false;
  for (std::size_t i = 1; i < documentContexts.size(); ++i) {
    if (!documentContexts[i]->lexed) return false;
    key.sources.push_back(documentContexts[i]->lexed);
    key.places.emplace_back(*documentContexts[i]);
  }
  const ReuseKey storeKey = KeptLoad::storeKeyOf(key);
  auto entry = KeptLoad::find(*store, key, storeKey, [this](const std::string& extension) -> std::optional<std::string> {
    auto plugin = pluginFor(extension);
    return plugin ? plugin->reuseKey() : std::nullopt;
  });
  // An entry whose shared bundles a load on them gave up since it was found
  // is not used.
  if (entry) hold = holdUnlessGivenUp(entry, entry->lock(), &KeptLoad::stale);
  if (!entry) {
    keepKey = std::move(key);
    keepStoreKey = storeKey;
    importsReusable = true;
    return false;
  }
  documentContexts = entry->contexts;
  kept = std::move(entry);
  return true;
}

void TavrinContextInternal::prepareKeptAnalysis() {
  auto analysis = Analysis::AnalysisContext::create(getErrorReporter());
  analysis->bundleLookups = groupByBundle(documentContexts);
  for (const auto& context : documentContexts) analysis->sharedDocuments.insert(context->document.get());
  currentAnalysisContext = std::move(analysis);
}

bool TavrinContextInternal::mayKeep() const {
  const auto reporter = getErrorReporter();
  return keepKey && importsReusable && failedImports == 0 && !kept && store->uses().keptLoads && store->enabled() &&
         reporter->getErrorCount() == 0 && reporter->getDroppedCount() == 0 && reporter->getWarningCount() == 0;
}

void TavrinContextInternal::keepLoad(std::size_t symbols) {
  auto entry = std::make_shared<KeptLoad>();
  entry->key = std::move(*keepKey);
  entry->storeKey = keepStoreKey;
  entry->symbols = symbols;
  keepKey.reset();
  entry->contexts = documentContexts;
  entry->document = documentContexts.front()->document;
  entry->bundles = shared;
  for (const auto& context : documentContexts) {
    if (currentAnalysisContext) currentAnalysisContext->sharedDocuments.insert(context->document.get());
    if (context->shared) continue;
    context->shared = true;
    entry->own.push_back(context);
  }
  // This context now holds the entry's documents as a load that took them.
  shared.reset();
  sharedModelLexed.reset();
  kept = entry;
  KeptLoad::keep(*store, entry);
}

void TavrinContextInternal::importFailed(const Import& import) {
  ++failedImports;
  if (std::string name = importedName(import); !name.empty()) unservedImports.push_back(std::move(name));
}

void TavrinContextInternal::serveImports(const std::vector<std::shared_ptr<Import>>& imports,
                                         const Bundle::BundleConfig& config, ErrorReporter& reporter) {
  for (const auto& import : imports) {
    const std::string pathText = import->getPath();
    const fs::path path(pathText);
    const Token at = import->getPathToken();
    std::error_code ec;
    if (pathText.empty() || !fs::exists(path, ec)) {
      // A relative path names the folder it was looked for in: the working
      // directory, not the importing file's folder.
      const fs::path folder = path.is_relative() && !pathText.empty() ? fs::current_path(ec) : fs::path();
      if (!folder.empty())
        reporter.reportError(ImportedFileNotFoundIn::create(at.line, at.column, import->getSourceIdOrDefault(),
                                                            pathText, folder.string()));
      else
        reporter.reportError(
            ImportedFileNotFound::create(at.line, at.column, import->getSourceIdOrDefault(), pathText));
      importFailed(*import);
      continue;
    }
    SPDLOG_DEBUG("Parsing imported document {}", pathText);
    auto plugin = pluginFor(path.extension().string());
    if (!plugin) {
      reporter.reportError(
          NoPluginForImportedFile::create(at.line, at.column, import->getSourceIdOrDefault(), pathText));
      importFailed(*import);
      continue;
    }
    // A plugin that reads the file itself is served what the file held
    // before and after it read, or the load is not kept.
    std::optional<KeptLoad::Served> served;
    if (keepKey && !plugin->keyShouldBeSource()) served = KeptLoad::served(pathText, std::string());
    std::string text;
    std::shared_ptr<Document> document;
    if (plugin->keyShouldBeSource()) {
      try {
        text = Internal::fileGetContents(path);
      } catch (const std::bad_alloc&) {
        throw;  // no fault of the model: the load cannot go on
      } catch (const std::exception& e) {
        // Present but unreadable: a diagnostic at the import, never a model
        // that silently lacks the imported part.
        SPDLOG_ERROR("{}", e.what());
        reportUnreadableImport(*import, reporter, e.what());
        importFailed(*import);
        continue;
      }
      if (keepKey) served = KeptLoad::Served{pathText, ReuseKey::ofBytes(text), std::string()};
      document = plugin->parse(text, import, reporter);
    } else {
      document = plugin->parse(pathText, import, reporter);
      if (served && !(KeptLoad::served(pathText, std::string()) == served)) served.reset();
    }
    if (!document) {
      importFailed(*import);
      continue;
    }
    if (keepKey) {
      auto reuse = plugin->reuseKey();
      if (reuse && served) {
        served->pluginKey = std::move(*reuse);
        keepKey->imports.push_back(std::move(*served));
      } else {
        importsReusable = false;
      }
    }

    // What the document declares can clash with the declarations of another
    // file; its diagnostics then name the import that brought it.
    const std::string as = importedName(*import);
    document->setImportedBy(
        {as.empty() ? "imported" : "imported as " + as, import->getSourceIdOrDefault(), at.line, at.column});

    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = config.header();
    context->path = path;
    context->sourceText = std::move(text);
    context->document = document;
    documentContexts.push_back(std::move(context));

    if (auto owning = import->getOwningDocument()) {
      document->copyNamespace(*owning);
      const auto& segments = import->getTypeSegments();
      for (size_t i = 0; i + 1 < segments.size(); ++i) document->appendToNamespace(segments[i].lexeme);
    }
  }
}

std::shared_ptr<Document> TavrinContextInternal::parseString(const std::string& text) {
  ownSharedDocuments();
  // Only contexts made by this call are searched, so a second parse on the
  // same context answers with its own document, not the first call's.
  const size_t firstNew = documentContexts.size();
  auto config = makeDefaultConfig();
  auto context = std::make_shared<DocumentContext>();
  context->bundleConfig = config;
  context->path = kNoFilePath;
  context->sourceText = text;
  documentContexts.push_back(std::move(context));

  config.dependencies = Bundle::FindBundle::resolveBundleConfigFromPaths(bundlePaths);
  parseBundles(config);

  for (size_t i = firstNew; i < documentContexts.size(); ++i) {
    const auto& each = documentContexts[i];
    if (each->bundleConfig.name == kDefaultBundleName && each->path == kNoFilePath) return each->document;
  }
  throw std::runtime_error("Unexpected error - could not find parsed document");
}

std::shared_ptr<Document> TavrinContextInternal::parseFile(const fs::path& path, bool mayShare,
                                                         const std::optional<std::string>& modelName) {
  ownSharedDocuments();
  const fs::path absolute = fs::absolute(path);
  auto reporter = getErrorReporter();
  std::error_code ec;
  const fs::file_status status = fs::status(absolute, ec);
  if (!fs::exists(status)) {
    reporter->reportError(FileNotFound::create(0, 0, absolute.string(), absolute.string()));
    return nullptr;
  }
  // A directory opens as a stream on some systems and reads as garbage; a
  // file that cannot be opened says why.
  if (fs::is_directory(status)) {
    reporter->reportError(
        FileNotReadable::create(0, 0, absolute.string(), fmt::format("\"{}\" is a directory", absolute.string())));
    return nullptr;
  }
  if (std::ifstream probe(absolute, std::ios::in | std::ios::binary); !probe.is_open()) {
    const int cause = errno;
    reporter->reportError(FileNotReadable::create(
        0, 0, absolute.string(),
        fmt::format("\"{}\" cannot be read: {}", absolute.string(), std::generic_category().message(cause))));
    return nullptr;
  }

  const size_t firstNew = documentContexts.size();
  Bundle::BundleConfig config;
  if (auto bundle = Bundle::FindBundle::findBundleFrom(absolute)) {
    config = std::move(*bundle);
    if (!Bundle::FindBundle::resolveDependencies(config, bundlePaths, reporter)) return nullptr;
    bundlePaths.push_back(config.configPath.parent_path().string());
    parseBundles(config);
  } else {
    config = makeDefaultConfig();
    config.dependencies = Bundle::FindBundle::resolveBundleConfigFromPaths(bundlePaths);
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = makeDefaultConfig();
    context->path = absolute;
    std::string failure;
    context->lexed = LexedSource::read(absolute, absolute.string(), failure, *store);
    if (!context->lexed) {
      reporter->reportError(FileNotReadable::create(
          0, 0, absolute.string(), fmt::format("\"{}\" cannot be read: {}", absolute.string(), failure)));
      return nullptr;
    }
    documentContexts.push_back(context);
    if (mayShare && firstNew == 0 && reporter->getErrorCount() == 0) {
      for (auto& dependency : config.dependencies) appendSourceContexts(dependency);
      appendSourceContexts(config);
      if (store->uses().keptLoads && takeKept(absolute, modelName)) return kept->document;
      // With reuse off, a load parses and analyses everything itself.
      if (store->uses().sharedBundles && store->enabled()) {
        parseSharing(config, context, absolute);
      } else {
        std::vector<std::shared_ptr<Import>> imports;
        std::unordered_set<const Import*> seen;
        parsePending(config, imports, seen);
      }
    } else {
      parseBundles(config);
    }
  }

  for (size_t i = firstNew; i < documentContexts.size(); ++i) {
    const auto& each = documentContexts[i];
    if (each->bundleConfig.name == config.name && each->path == absolute) return each->document;
  }
  // Reported when it could not be read after its bundle was listed.
  if (reporter->getErrorCount() != 0) return nullptr;
  throw std::runtime_error(fmt::format("Unexpected error - could not find file {} in parsed bundle", absolute.string()));
}

void TavrinContextInternal::parseSharing(Bundle::BundleConfig& config, const std::shared_ptr<DocumentContext>& model,
                                         const fs::path& absolute) {
  auto lexed = model->lexed;
  std::vector<std::shared_ptr<Import>> imports;
  std::unordered_set<const Import*> seen;
  // The model first, as without the set: its diagnostics come first.
  parseDocumentContext(*model, imports, seen);
  std::shared_ptr<SharedBundles> set;
  bool reportedBefore = false;
  {
    std::lock_guard<std::mutex> hold(sharedSlotLock);
    reportedBefore = lexed && lastReportingModel.lock() == lexed;
  }
  std::vector<std::shared_ptr<DocumentContext>> sources;
  if (!reportedBefore && getErrorReporter()->getErrorCount() == 0) {
    if (auto names = SharedBundles::topLevelNames(*model->document)) {
      sources.assign(documentContexts.begin() + 1, documentContexts.end());
      set = SharedBundles::forModel(sources, *names, *store);
    }
  }
  if (set) hold = holdUnlessGivenUp(set, set->loadLock(), &SharedBundles::dropped);
  if (!set) {
    parsePending(config, imports, seen);
    return;
  }
  documentContexts.resize(1);
  documentContexts.insert(documentContexts.end(), set->contexts().begin(), set->contexts().end());
  // The imported documents follow the bundles', as they do in a load that
  // parses every document. A set that parsed without a diagnostic stands for
  // the bundle documents, which would report nothing before them either.
  const std::size_t firstImported = documentContexts.size();
  serveImports(imports, config, *getErrorReporter());
  const std::span<const std::shared_ptr<DocumentContext>> imported(documentContexts.begin() + firstImported,
                                                                   documentContexts.end());
  if (!set->admits(imported)) {
    // An imported document declares a name the bundles spell: the bundles
    // are parsed and analysed with it.
    std::vector<std::shared_ptr<DocumentContext>> served(imported.begin(), imported.end());
    documentContexts.resize(1);
    documentContexts.insert(documentContexts.end(), sources.begin(), sources.end());
    documentContexts.insert(documentContexts.end(), served.begin(), served.end());
    hold = std::unique_lock<std::mutex>();
    std::vector<std::shared_ptr<Import>> none;
    parsePending(config, none, seen);
    return;
  }
  shared = std::move(set);
  sharedModelPath = absolute;
  sharedModelLexed = std::move(lexed);
}

void TavrinContextInternal::endSharedAnalysis() {
  if (!shared) return;
  SharedBundles::countLoadShared();
  if (getErrorReporter()->getErrorCount() == 0) return;
  shared->drop(*store);
  std::lock_guard<std::mutex> slot(sharedSlotLock);
  lastReportingModel = sharedModelLexed;
}

std::shared_ptr<Document> TavrinContextInternal::parseBundlesWithDocument(const std::shared_ptr<Document>& document) {
  ownSharedDocuments();
  auto config = makeDefaultConfig();
  config.dependencies = Bundle::FindBundle::resolveBundleConfigFromPaths(bundlePaths);
  parseBundles(config);

  auto context = std::make_shared<DocumentContext>();
  context->bundleConfig = makeDefaultConfig();
  context->path = kDocumentPath;
  context->sourceText = kNoFilePath;
  context->document = document;
  documentContexts.push_back(std::move(context));
  return document;
}

std::optional<Bundle::BundleConfig> TavrinContextInternal::parseBundle(const fs::path& path) {
  ownSharedDocuments();
  auto bundle = Bundle::FindBundle::findBundleFrom(path);
  if (!bundle) return std::nullopt;
  if (!Bundle::FindBundle::resolveDependencies(*bundle, bundlePaths, getErrorReporter())) return std::nullopt;
  bundlePaths.push_back(bundle->configPath.parent_path().string());
  parseBundles(*bundle);
  return bundle;
}

void TavrinContextInternal::prepareAnalysis() {
  auto analysis = Analysis::AnalysisContext::create(getErrorReporter());
  analysis->bundleLookups = groupByBundle(documentContexts);
  analysis->unservedImports = unservedImports;
  if (shared) {
    analysis->realType = shared->realType;
    analysis->stringType = shared->stringType;
    analysis->boolType = shared->boolType;
    analysis->intType = shared->intType;
    for (const auto& context : documentContexts)
      if (context->shared) analysis->sharedDocuments.insert(context->document.get());
  }
  currentAnalysisContext = std::move(analysis);
}

}  // namespace tavrin::Core::Api
