#include <tavrin/TavrinContextInternal.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <stdexcept>
#include <system_error>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/DocumentCache.h>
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
#include <tavrin/Parser.h>
#include <tavrin/Plugin.h>
#include <tavrin/RuntimeContext.h>

namespace fs = std::filesystem;

namespace tavrin::Core::Api {

TavrinContextInternal::TavrinContextInternal(std::vector<std::string> bundlePaths)
    : bundlePaths(std::move(bundlePaths)),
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
    if (context->document) context->document->unbind();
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

void TavrinContextInternal::appendSourceContexts(const Bundle::BundleConfig& config) {
  // A copy without the resolved list, the source list and the dependency
  // texts: document contexts only need to know their own bundle, and with one
  // copy of every source path per document a bundle of many documents would
  // cost their square.
  Bundle::BundleConfig own;
  own.name = config.name;
  own.version = config.version;
  own.configPath = config.configPath;
  for (const auto& file : config.sourceFiles) {
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = own;
    context->path = file;
    context->lexed = DocumentCache::lex(file, file.native());
    documentContexts.push_back(std::move(context));
  }
}

void TavrinContextInternal::parseDocumentContext(DocumentContext& context, std::vector<std::shared_ptr<Import>>& imports,
                                                 std::unordered_set<const Import*>& seen) {
  const std::string sourceId = context.path.string();
  SPDLOG_DEBUG("Parsing document {}", sourceId);
  auto document = context.lexed ? DocumentCache::parse(*context.lexed, *getErrorReporter())
                                : Parser::parseDocument(context.sourceText, sourceId, *getErrorReporter());
  // Nothing reads the text once it is parsed: a large model's source is not
  // held through its analysis.
  std::string().swap(context.sourceText);
  context.lexed.reset();
  for (const auto& import : document->findImports()) {
    import->setOwningDocument(document);
    if (seen.insert(import.get()).second) imports.push_back(import);
  }

  const auto& config = context.bundleConfig;
  if (config.name != kDefaultBundleName) document->appendToNamespace(config.name);
  if (!config.configPath.empty()) {
    const fs::path root = config.configPath.parent_path();
    const fs::path directory = context.path.parent_path();
    if (directory != root) {
      for (const auto& component : directory.lexically_relative(root)) {
        const std::string segment = component.string();
        if (!segment.empty() && segment != ".") document->appendToNamespace(segment);
      }
    }
  }
  context.document = std::move(document);
  SPDLOG_DEBUG("Parsing complete of {}", sourceId);
}

void TavrinContextInternal::parseBundles(Bundle::BundleConfig& config) {
  for (const auto& dependency : config.dependencies) appendSourceContexts(dependency);
  appendSourceContexts(config);

  // Contexts parsed by an earlier call keep their documents: parsing them
  // again would orphan trees already analysed and serve their imports twice.
  std::vector<std::shared_ptr<Import>> imports;
  std::unordered_set<const Import*> seen;
  for (size_t i = 0; i < documentContexts.size(); ++i) {
    auto& context = *documentContexts[i];
    if (!context.document) parseDocumentContext(context, imports, seen);
  }
  serveImports(imports, config);
  // The documents are parsed one after the other on one token list; it is
  // not held through the analysis and evaluation that follow.
  Parser::releaseTokenList();
}

void TavrinContextInternal::serveImports(const std::vector<std::shared_ptr<Import>>& imports,
                                         const Bundle::BundleConfig& config) {
  auto reporter = getErrorReporter();
  for (const auto& import : imports) {
    const std::string pathText = import->getPath();
    const fs::path path(pathText);
    const Token at = import->getPathToken();
    std::error_code ec;
    if (pathText.empty() || !fs::exists(path, ec)) {
      reporter->reportError(ImportedFileNotFound::create(at.line, at.column, import->getSourceIdOrDefault(), pathText));
      ++failedImports;
      continue;
    }
    SPDLOG_DEBUG("Parsing imported document {}", pathText);
    auto plugin = pluginFor(path.extension().string());
    if (!plugin) {
      reporter->reportError(
          NoPluginForImportedFile::create(at.line, at.column, import->getSourceIdOrDefault(), pathText));
      ++failedImports;
      continue;
    }
    std::string text;
    std::shared_ptr<Document> document;
    if (plugin->keyShouldBeSource()) {
      try {
        text = Internal::fileGetContents(path);
      } catch (const std::exception& e) {
        // Present but unreadable: a diagnostic at the import, never a model
        // that silently lacks the imported part.
        SPDLOG_ERROR("{}", e.what());
        reportUnreadableImport(*import, *reporter, e.what());
        ++failedImports;
        continue;
      }
      document = plugin->parse(text, import, *reporter);
    } else {
      document = plugin->parse(pathText, import, *reporter);
    }
    if (!document) {
      ++failedImports;
      continue;
    }

    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = config;
    context->bundleConfig.dependencies.clear();
    context->bundleConfig.sourceFiles.clear();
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

std::shared_ptr<Document> TavrinContextInternal::parseFile(const fs::path& path) {
  const fs::path absolute = fs::absolute(path);
  auto reporter = getErrorReporter();
  std::error_code ec;
  if (!fs::exists(absolute, ec)) {
    reporter->reportError(FileNotFound::create(0, 0, absolute.string(), absolute.string()));
    return nullptr;
  }
  // A directory opens as a stream on some systems and reads as garbage; a
  // file that cannot be opened says why.
  if (fs::is_directory(absolute, ec)) {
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
    context->lexed = DocumentCache::lex(absolute, absolute.string());
    documentContexts.push_back(std::move(context));
    parseBundles(config);
  }

  for (size_t i = firstNew; i < documentContexts.size(); ++i) {
    const auto& each = documentContexts[i];
    if (each->bundleConfig.name == config.name && each->path == absolute) return each->document;
  }
  throw std::runtime_error(fmt::format("Unexpected error - could not find file {} in parsed bundle", absolute.string()));
}

std::shared_ptr<Document> TavrinContextInternal::parseBundlesWithDocument(const std::shared_ptr<Document>& document) {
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
  auto bundle = Bundle::FindBundle::findBundleFrom(path);
  if (!bundle) return std::nullopt;
  if (!Bundle::FindBundle::resolveDependencies(*bundle, bundlePaths, getErrorReporter())) return std::nullopt;
  bundlePaths.push_back(bundle->configPath.parent_path().string());
  parseBundles(*bundle);
  return bundle;
}

void TavrinContextInternal::prepareAnalysis() {
  std::vector<Analysis::BundleLookup> lookups;
  for (const auto& context : documentContexts) {
    const std::string& name = context->bundleConfig.name;
    auto found = std::find_if(lookups.begin(), lookups.end(),
                              [&name](const Analysis::BundleLookup& lookup) { return lookup.bundleName == name; });
    if (found == lookups.end()) {
      lookups.push_back(Analysis::BundleLookup{name, {}});
      found = std::prev(lookups.end());
    }
    found->documentContexts.push_back(context);
  }

  auto analysis = Analysis::AnalysisContext::create(getErrorReporter());
  analysis->bundleLookups = std::move(lookups);
  currentAnalysisContext = std::move(analysis);
}

}  // namespace tavrin::Core::Api
