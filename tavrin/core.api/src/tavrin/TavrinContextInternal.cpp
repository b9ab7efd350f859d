#include <tavrin/TavrinContextInternal.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <fstream>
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
#include <tavrin/Parser.h>
#include <tavrin/Plugin.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/TopologicalSort.h>

namespace fs = std::filesystem;

namespace tavrin::Core::Api {

namespace {

// Enters a source's bytes into a key by their length and quick digest (a
// missing source as none): what is found under such a key is checked
// against the bytes themselves before it is used.
void addContent(ReuseKey::Builder& key, const LexedSource* source) {
  key.add(std::uint64_t{source != nullptr});
  if (source) key.add(static_cast<std::uint64_t>(source->text.size())).add(source->digest);
}

// The text of a path's parent, read off its text, when the path is a plain
// one: a separator not at its start, no empty component and no separator at
// its end. Then it is what parent_path() gives; none otherwise.
std::optional<std::string_view> plainParent(const std::string& text) {
  const std::size_t slash = text.rfind('/');
  if (slash == std::string::npos || slash == 0 || slash + 1 == text.size() ||
      text.find("//") != std::string::npos)
    return std::nullopt;
  return std::string_view(text).substr(0, slash);
}

// The directories from `rootText` down to `directoryText` as segments, when
// the one lies below the other.
bool appendSegmentsBelow(std::string_view rootText, std::string_view directoryText,
                         std::vector<std::string>& segments) {
  if (rootText.empty() || rootText.back() == '/' || directoryText.size() <= rootText.size() ||
      directoryText.substr(0, rootText.size()) != rootText || directoryText[rootText.size()] != '/')
    return false;
  for (std::size_t at = rootText.size() + 1; at <= directoryText.size();) {
    std::size_t end = directoryText.find('/', at);
    if (end == std::string_view::npos) end = directoryText.size();
    if (end > at && directoryText.substr(at, end - at) != ".") segments.emplace_back(directoryText.substr(at, end - at));
    at = end + 1;
  }
  return true;
}

// The namespace of a document context's document: the bundle's name, then
// the directories from the bundle's root down to the file.
std::vector<std::string> namespaceOf(const DocumentContext& context) {
  std::vector<std::string> segments;
  const auto& config = context.bundleConfig;
  if (config.name != TavrinContextInternal::kDefaultBundleName) segments.push_back(config.name);
  if (!config.configPath.empty()) {
    // Plain paths, as a bundle search makes them, without making either
    // parent as a path.
    const auto plainRoot = plainParent(config.configPath.native());
    const auto plainDirectory = plainParent(context.path.native());
    if (plainRoot && plainDirectory && appendSegmentsBelow(*plainRoot, *plainDirectory, segments)) return segments;
    const fs::path root = config.configPath.parent_path();
    const fs::path directory = context.path.parent_path();
    // A bundle's own source lies at its root joined with the directories
    // the walk went down: those are the segments, read off the text without
    // taking both paths apart.
    if (appendSegmentsBelow(root.native(), directory.native(), segments)) return segments;
    if (directory != root) {
      for (const auto& component : directory.lexically_relative(root)) {
        std::string segment = component.string();
        if (!segment.empty() && segment != ".") segments.push_back(std::move(segment));
      }
    }
  }
  return segments;
}

// Parses one document context's tokens (or text) and gives the document its
// namespace. The text and tokens are let go of.
std::shared_ptr<Document> parseContext(DocumentContext& context, ErrorReporter& reporter) {
  const std::string sourceId = context.path.string();
  SPDLOG_DEBUG("Parsing document {}", sourceId);
  auto document = context.lexed ? context.lexed->parse(reporter)
                                : Parser::parseDocument(context.sourceText, sourceId, reporter);
  // Nothing reads the text once it is parsed: a large model's source is not
  // held through its analysis.
  std::string().swap(context.sourceText);
  context.lexed.reset();
  for (auto& segment : namespaceOf(context)) document->appendToNamespace(std::move(segment));
  context.document = document;
  SPDLOG_DEBUG("Parsing complete of {}", sourceId);
  return document;
}

// The document contexts grouped by bundle name, groups in order of first
// appearance, contexts in order within each.
std::vector<Analysis::BundleLookup> groupByBundle(const std::vector<std::shared_ptr<DocumentContext>>& contexts) {
  std::vector<Analysis::BundleLookup> lookups;
  for (const auto& context : contexts) {
    const std::string& name = context->bundleConfig.name;
    auto found = std::find_if(lookups.begin(), lookups.end(),
                              [&name](const Analysis::BundleLookup& lookup) { return lookup.bundleName == name; });
    if (found == lookups.end()) {
      lookups.push_back(Analysis::BundleLookup{name, {}});
      found = std::prev(lookups.end());
    }
    found->documentContexts.push_back(context);
  }
  return lookups;
}

// Whether every top-level assignment has a type of its own: a model's
// expression naming one without would be typed by the assignment's value,
// which a load analysing the bundles with the model has not typed yet.
bool everyTopLevelAssignmentTyped(const std::vector<std::shared_ptr<Document>>& documents) {
  for (const auto& document : documents)
    for (const auto& member : document->getMembers())
      if (auto assignment = member->asVarAssignment(); assignment && !assignment->getResolvedType()) return false;
  return true;
}

// ASCII letters and digits, '_' and every byte of a multi-byte character,
// whatever the process's locale.
constexpr bool identifierByte(unsigned char c) {
  return c == '_' || c >= 0x80 || (c >= '0' && c <= '9') || ((c | 0x20) >= 'a' && (c | 0x20) <= 'z');
}

// Calls `each` with every maximal run of identifier characters of `text`.
template <class Each>
void forEachIdentifierRun(std::string_view text, Each&& each) {
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && !identifierByte(static_cast<unsigned char>(text[i]))) ++i;
    const std::size_t start = i;
    while (i < text.size() && identifierByte(static_cast<unsigned char>(text[i]))) ++i;
    if (i > start) each(text.substr(start, i - start));
  }
}

// The same for a token: an identifier is one run as it is.
template <class Each>
void forEachIdentifierRun(const Token& token, Each&& each) {
  if (token.type == TokenType::Identifier) {
    each(std::string_view(token.lexeme));
  } else {
    forEachIdentifierRun(std::string_view(token.lexeme), each);
  }
}

std::atomic<bool> sharingEnabled{true};
std::atomic<std::size_t> sharedLoads{0};
// Whether any of `names` is a namespace segment of the sources or an
// identifier run of any of their tokens.
bool spelledIn(const std::vector<std::shared_ptr<DocumentContext>>& sources, const std::vector<std::string>& names) {
  bool found = false;
  for (const auto& source : sources) {
    for (const auto& segment : namespaceOf(*source))
      if (std::find(names.begin(), names.end(), segment) != names.end()) return true;
    if (!source->lexed) return true;
    for (const auto& token : source->lexed->tokens) {
      forEachIdentifierRun(token, [&](std::string_view run) {
        for (const auto& name : names)
          if (run == name) found = true;
      });
      if (found) return true;
    }
  }
  return false;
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

SharedBundles::~SharedBundles() {
  for (const auto& context : contexts_)
    if (context->document) context->document->unbind();
}

SourcePlace::SourcePlace(const DocumentContext& context)
    : path(context.path),
      bundle(context.bundleConfig.name),
      version(context.bundleConfig.version),
      configPath(context.bundleConfig.configPath) {}

ReuseKey SharedBundles::keyOf(const std::vector<std::shared_ptr<DocumentContext>>& sources) {
  ReuseKey::Builder key;
  key.add("shared bundles").add(static_cast<std::uint64_t>(sources.size()));
  for (const auto& source : sources) {
    // What a SourcePlace holds, read in place.
    const auto& config = source->bundleConfig;
    key.add(source->path.native()).add(config.name).add(config.version).add(config.configPath.native());
    addContent(key, source->lexed.get());
  }
  return key.finish();
}

bool SharedBundles::madeOf(const std::vector<std::shared_ptr<DocumentContext>>& sources) const {
  if (sources_.size() != sources.size()) return false;
  for (std::size_t i = 0; i < sources.size(); ++i)
    if (!LexedSource::sameText(sources_[i], sources[i]->lexed)) return false;
  return true;
}

std::size_t SharedBundles::bytes() const {
  // Documents, symbols and types come to a few times what their tokens take.
  constexpr std::size_t kAnalysedPerTokenByte = 4;
  std::size_t total = sizeof(SharedBundles);
  for (const auto& source : sources_)
    if (source) total += source->bytes() * (usable_ ? kAnalysedPerTokenByte : 0) + sizeof(*source);
  return total;
}

std::optional<std::vector<std::string>> SharedBundles::topLevelNames(const Document& document) {
  if (!document.getNamespace().empty()) return std::nullopt;
  std::vector<std::string> names;
  for (const auto& member : document.getMembers()) {
    if (auto model = member->asModelDeclaration()) {
      names.push_back(model->getName());
    } else if (auto assignment = member->asVarAssignment()) {
      const auto& targets = assignment->getTargetSegments();
      if (targets.empty()) return std::nullopt;
      names.push_back(targets.front().lexeme);
    } else if (auto import = member->asImport()) {
      const auto segments = import->getTypeSegments();
      if (segments.empty()) return std::nullopt;
      names.push_back(segments.front().lexeme);
    } else {
      // Operator overloads, which would bind the bundles' operators.
      return std::nullopt;
    }
  }
  return names;
}

std::shared_ptr<SharedBundles> SharedBundles::forModel(const std::vector<std::shared_ptr<DocumentContext>>& sources,
                                                       const std::vector<std::string>& names) {
  const ReuseKey key = keyOf(sources);
  // A set found under the key is the one of these sources only when it was
  // made of the same bytes (the key has their digests, not the bytes).
  if (auto kept = ReuseStore::find<SharedBundles>(key); kept && kept->madeOf(sources))
    return kept->usable_ && !kept->spelt(names) ? kept : nullptr;
  // Nothing made for a model that could not use it.
  if (spelledIn(sources, names)) return nullptr;
  auto made = std::make_shared<SharedBundles>();
  made->key_ = key;
  auto reporter = std::make_shared<ErrorReporter>();
  bool usable = true;
  std::vector<std::shared_ptr<Document>> documents;
  documents.reserve(sources.size());
  for (const auto& source : sources) {
    auto context = std::make_shared<DocumentContext>();
    context->bundleConfig = source->bundleConfig;
    context->path = source->path;
    context->lexed = source->lexed;
    if (!source->lexed) usable = false;
    made->sources_.push_back(source->lexed);
    auto document = parseContext(*context, *reporter);
    if (!document->findImports().empty()) usable = false;
    context->shared = true;
    documents.push_back(std::move(document));
    made->contexts_.push_back(std::move(context));
  }
  Parser::releaseTokenList();
  {
    auto analysis = Analysis::AnalysisContext::create(reporter);
    analysis->bundleLookups = groupByBundle(made->contexts_);
    Analysis::runPasses(analysis, documents, nullptr);
    made->realType = analysis->realType;
    made->stringType = analysis->stringType;
    made->boolType = analysis->boolType;
    made->intType = analysis->intType;
    // The documents stay bound: the set unbinds them.
    analysis->release();
  }
  usable = usable && reporter->getErrorCount() == 0 && reporter->getDroppedCount() == 0 &&
           everyTopLevelAssignmentTyped(documents);
  made->usable_ = usable;
  if (!usable) {
    for (const auto& context : made->contexts_)
      if (context->document) context->document->unbind();
    made->contexts_.clear();
  }
  if (usable) made->admissions_ = 1;
  if (ReuseStore::enabled()) ReuseStore::keep(key, ReuseStore::Kind::Bundles, made, made->bytes());
  return usable ? made : nullptr;
}

bool SharedBundles::admits(std::span<const std::shared_ptr<DocumentContext>> imported) {
  for (const auto& context : imported) {
    if (!context->document->getNamespace().empty()) continue;
    auto names = topLevelNames(*context->document);
    if (!names || spelt(*names)) return false;
  }
  return true;
}

void SharedBundles::setEnabled(bool enabled) { sharingEnabled = enabled; }
bool SharedBundles::enabled() { return sharingEnabled; }
std::size_t SharedBundles::loadsShared() { return sharedLoads; }
void SharedBundles::countLoadShared() { ++sharedLoads; }

void SharedBundles::forget() { ReuseStore::forget(ReuseStore::Kind::Bundles); }

void SharedBundles::drop() {
  dropped_ = true;
  if (ReuseStore::find(key_).get() == this) ReuseStore::forget(key_);
}

bool SharedBundles::spelt(const std::vector<std::string>& names) {
  if (names.empty()) return false;
  for (const auto& context : contexts_)
    for (const auto& segment : context->document->getNamespace())
      if (std::find(names.begin(), names.end(), segment) != names.end()) return true;
  std::lock_guard<std::mutex> hold(vocabularyLock_);
  // The set's first load scanned the tokens before making it; a second load
  // makes the table that answers the later ones.
  if (++admissions_ == 2) {
    for (const auto& source : sources_)
      for (const auto& token : source->tokens)
        forEachIdentifierRun(token, [this](std::string_view run) { vocabulary_.insert(run); });
  }
  for (const auto& name : names)
    if (vocabulary_.count(name) != 0) return true;
  return false;
}

// --- Kept loads -----------------------------------------------------------------

namespace {

std::atomic<bool> keepingEnabled{true};
std::atomic<std::size_t> keptHits{0};

}  // namespace

KeptLoad::~KeptLoad() {
  for (const auto& context : own)
    if (context->document) context->document->unbind();
}

std::size_t KeptLoad::sortSymbols(const ModelDeclaration& model) {
  std::size_t symbols = 0;
  for (const auto& path : model.getTopologicalSort())
    if (path) symbols += path->getSymbolCount();
  return symbols;
}

std::optional<KeptLoad::Served> KeptLoad::served(const std::string& spelt, const std::string& pluginKey) {
  try {
    return Served{spelt, ReuseKey::ofBytes(Internal::fileGetContents(fs::path(spelt))), pluginKey};
  } catch (const std::exception&) {
    return std::nullopt;
  }
}

namespace {

// The model file a load is of, whatever it holds: its path, the model name
// asked for and the bundle paths.
void addModelFile(ReuseKey::Builder& made, const KeptLoad::Key& key) {
  made.add(key.modelPath.native());
  made.add(std::uint64_t{key.modelName.has_value()}).add(key.modelName.value_or(""));
  made.add(static_cast<std::uint64_t>(key.bundlePaths.size()));
  for (const auto& path : key.bundlePaths) made.add(path);
}

}  // namespace

ReuseKey KeptLoad::storeKeyOf(const Key& key) {
  ReuseKey::Builder made;
  made.add("kept load");
  addModelFile(made, key);
  addContent(made, key.modelLexed.get());
  made.add(static_cast<std::uint64_t>(key.sources.size()));
  for (std::size_t i = 0; i < key.sources.size(); ++i) {
    const SourcePlace& place = key.places[i];
    made.add(place.path.native()).add(place.bundle).add(place.version).add(place.configPath.native());
    addContent(made, key.sources[i].get());
  }
  return made.finish();
}

std::shared_ptr<KeptLoad> KeptLoad::find(
    const Key& key, const ReuseKey& storeKey,
    const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor) {
  auto found = ReuseStore::find<KeptLoad>(storeKey);
  if (!found || !found->sameTexts(key) || found->stale() || !found->importsUnchanged(pluginKeyFor)) return nullptr;
  return found;
}

ReuseKey KeptLoad::fileKeyOf(const Key& key) {
  ReuseKey::Builder made;
  made.add("kept load of");
  addModelFile(made, key);
  return made.finish();
}

bool KeptLoad::sameTexts(const Key& other) const {
  // The store key has the sources' digests, not their bytes.
  if (!LexedSource::sameText(key.modelLexed, other.modelLexed) || key.sources.size() != other.sources.size())
    return false;
  for (std::size_t i = 0; i < key.sources.size(); ++i)
    if (!LexedSource::sameText(key.sources[i], other.sources[i])) return false;
  return true;
}

bool KeptLoad::importsUnchanged(
    const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor) const {
  // The same model tokens import the same files by the same spelling; each
  // must hold the same bytes, served by a plugin of the same key.
  for (const auto& each : key.imports) {
    auto plugin = pluginKeyFor(fs::path(each.spelt).extension().string());
    if (!plugin) return false;
    auto now = served(each.spelt, *plugin);
    if (!now || !(*now == each)) return false;
  }
  return true;
}

void KeptLoad::keep(const std::shared_ptr<KeptLoad>& entry, std::size_t symbols) {
  // Documents and analysis come to a few times what their tokens or text
  // take; each symbol of the sort is a small node.
  constexpr std::size_t kAnalysedPerByte = 4;
  constexpr std::size_t kBytesPerSymbol = 64;
  std::size_t bytes = sizeof(KeptLoad) + symbols * kBytesPerSymbol;
  if (entry->key.modelLexed) bytes += entry->key.modelLexed->bytes() * kAnalysedPerByte;
  // The shared bundles it holds count here too: the store may let go of
  // them before it lets go of this entry.
  if (entry->bundles) {
    bytes += entry->bundles->bytes();
  } else {
    for (const auto& source : entry->key.sources)
      if (source) bytes += source->bytes() * kAnalysedPerByte;
  }
  for (const auto& import : entry->key.imports) bytes += import.content.length() * kAnalysedPerByte;
  const ReuseKey file = fileKeyOf(entry->key);
  if (auto last = ReuseStore::find<ReuseKey>(file); last && !(*last == entry->storeKey)) ReuseStore::forget(*last);
  ReuseStore::keep(entry->storeKey, ReuseStore::Kind::Load, entry, bytes);
  // What the file's entry holds: a key and the store's node for it.
  constexpr std::size_t kFileEntryBytes = 256;
  ReuseStore::keep(file, ReuseStore::Kind::Load, std::make_shared<ReuseKey>(entry->storeKey), kFileEntryBytes);
}

void KeptLoad::forget() { ReuseStore::forget(ReuseStore::Kind::Load); }

void KeptLoad::forget(const KeptLoad& entry) {
  if (ReuseStore::find(entry.storeKey).get() == &entry) ReuseStore::forget(entry.storeKey);
}

void KeptLoad::setEnabled(bool enabled) { keepingEnabled = enabled; }
bool KeptLoad::enabled() { return keepingEnabled; }
std::size_t KeptLoad::hits() { return keptHits; }
void KeptLoad::countHit() { ++keptHits; }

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
      context->lexed = LexedSource::read(file, file.native(), failure);
    } else if (auto& source = config.sourceTexts[i]; source.failure) {
      failure = *source.failure;
    } else {
      context->lexed = LexedSource::ofText(std::move(source.text), file.native());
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
  // The documents are parsed one after the other on one token list; it is
  // not held through the analysis and evaluation that follow.
  Parser::releaseTokenList();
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
  Parser::releaseTokenList();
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
  if (!key.modelLexed || !ReuseStore::enabled()) return false;
  for (std::size_t i = 1; i < documentContexts.size(); ++i) {
    if (!documentContexts[i]->lexed) return false;
    key.sources.push_back(documentContexts[i]->lexed);
    key.places.emplace_back(*documentContexts[i]);
  }
  const ReuseKey storeKey = KeptLoad::storeKeyOf(key);
  auto entry = KeptLoad::find(key, storeKey, [this](const std::string& extension) -> std::optional<std::string> {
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
  return keepKey && importsReusable && failedImports == 0 && !kept && KeptLoad::enabled() && ReuseStore::enabled() &&
         reporter->getErrorCount() == 0 && reporter->getDroppedCount() == 0;
}

void TavrinContextInternal::keepLoad(std::size_t symbols) {
  auto entry = std::make_shared<KeptLoad>();
  entry->key = std::move(*keepKey);
  entry->storeKey = keepStoreKey;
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
  KeptLoad::keep(entry, symbols);
}

void TavrinContextInternal::importFailed(const Import& import) {
  ++failedImports;
  const auto segments = import.getTypeSegments();
  if (segments.empty()) return;
  std::string name;
  for (const auto& segment : segments) name += (name.empty() ? "" : ".") + segment.lexeme;
  unservedImports.push_back(std::move(name));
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
    context->lexed = LexedSource::read(absolute, absolute.string(), failure);
    if (!context->lexed) {
      reporter->reportError(FileNotReadable::create(
          0, 0, absolute.string(), fmt::format("\"{}\" cannot be read: {}", absolute.string(), failure)));
      return nullptr;
    }
    documentContexts.push_back(context);
    if (mayShare && firstNew == 0 && reporter->getErrorCount() == 0) {
      for (auto& dependency : config.dependencies) appendSourceContexts(dependency);
      appendSourceContexts(config);
      if (KeptLoad::enabled() && takeKept(absolute, modelName)) return kept->document;
      // With reuse off, a load parses and analyses everything itself.
      if (SharedBundles::enabled() && ReuseStore::enabled()) {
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
      set = SharedBundles::forModel(sources, *names);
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
  Parser::releaseTokenList();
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
  shared->drop();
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
