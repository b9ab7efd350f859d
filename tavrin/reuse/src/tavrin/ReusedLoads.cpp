#include <tavrin/ReusedLoads.h>

#include <algorithm>
#include <atomic>
#include <exception>

#include <tavrin/AnalysisContext.h>
#include <tavrin/AnalysisPasses.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Import.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/SourceDocuments.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/VarAssignment.h>

namespace fs = std::filesystem;

namespace tavrin {

namespace {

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

// The bytes a string holds on the heap beside its own.
std::size_t heapBytes(const std::string& text) {
  return text.capacity() > std::string().capacity() ? text.capacity() + 1 : 0;
}

std::atomic<std::size_t> sharedLoads{0};
// Whether any of `names` is a namespace segment of the sources or an
// identifier run of any of their tokens.
bool spelledIn(const std::vector<std::shared_ptr<DocumentContext>>& sources, const std::vector<std::string>& names) {
  bool found = false;
  for (const auto& source : sources) {
    for (const auto& segment : namespaceOf(*source))
      if (std::find(names.begin(), names.end(), segment) != names.end()) return true;
    // A source whose tokens are not at hand may spell any of them.
    if (!source->lexed || !source->lexed->cutAhead()) return true;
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
    addSourceContent(key, source->lexed.get());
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
                                                       const std::vector<std::string>& names, ReuseStore& store) {
  const ReuseKey key = keyOf(sources);
  // A set found under the key is the one of these sources only when it was
  // made of the same bytes (the key has their digests, not the bytes).
  if (auto kept = store.find<SharedBundles>(key, [&](const SharedBundles& found) { return found.madeOf(sources); }))
    return kept->usable_ && !kept->spelt(names) ? kept : nullptr;
  // Nothing made for a model that could not use it.
  if (spelledIn(sources, names)) return nullptr;
  auto made = std::make_shared<SharedBundles>();
  made->key_ = key;
  auto reporter = std::make_shared<ErrorReporter>();
  // A set whose sources warn is not used: the loads parse them and warn.
  reporter->keepWarningsQuiet();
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
           reporter->getWarningCount() == 0 && everyTopLevelAssignmentTyped(documents);
  made->usable_ = usable;
  if (!usable) {
    for (const auto& context : made->contexts_)
      if (context->document) context->document->unbind();
    made->contexts_.clear();
  }
  if (usable) made->admissions_ = 1;
  if (store.enabled()) store.keep(key, made);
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

std::size_t SharedBundles::loadsShared() { return sharedLoads; }
void SharedBundles::countLoadShared() { ++sharedLoads; }

void SharedBundles::drop(ReuseStore& store) {
  dropped_ = true;
  store.forget(key_, this);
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

std::atomic<std::size_t> keptHits{0};

// What a store keeps for a model file: the store key of its last kept load.
struct LastKept {
  ReuseKey storeKey;
  // A key and the store's node for it.
  static std::size_t bytes() { return 256; }
};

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
  addSourceContent(made, key.modelLexed.get());
  made.add(static_cast<std::uint64_t>(key.sources.size()));
  for (std::size_t i = 0; i < key.sources.size(); ++i) {
    const SourcePlace& place = key.places[i];
    made.add(place.path.native()).add(place.bundle).add(place.version).add(place.configPath.native());
    addSourceContent(made, key.sources[i].get());
  }
  return made.finish();
}

std::shared_ptr<KeptLoad> KeptLoad::find(
    ReuseStore& store, const Key& key, const ReuseKey& storeKey,
    const std::function<std::optional<std::string>(const std::string& extension)>& pluginKeyFor) {
  auto found = store.find<KeptLoad>(storeKey, [&](const KeptLoad& kept) { return kept.sameTexts(key) && !kept.stale(); });
  if (!found || !found->importsUnchanged(pluginKeyFor)) return nullptr;
  // The set it was made on is used with it: it stays as recent in the store.
  if (found->bundles) store.find<SharedBundles>(found->bundles->key());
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

std::size_t KeptLoad::bytes() const {
  // Documents and analysis come to some six times what their tokens or text
  // take (measured: reuse_memory_bench); each symbol of the sort is a small
  // node.
  constexpr std::size_t kAnalysedPerByte = 6;
  constexpr std::size_t kBytesPerSymbol = 64;
  std::size_t total = sizeof(KeptLoad) + symbols * kBytesPerSymbol;
  // What it holds whatever its model's size: a pointer to every document
  // its load read (the bundles' too, shared or not) and to their tokens, and
  // the contexts of its own documents with their paths. Beside a model of a
  // body or two these are a good part of the entry.
  total += (contexts.capacity() + own.capacity() + key.sources.capacity()) * sizeof(std::shared_ptr<void>);
  for (const auto& context : own)
    if (context) total += sizeof(DocumentContext) + heapBytes(context->path.native());
  total += heapBytes(key.modelPath.native()) + key.bundlePaths.capacity() * sizeof(std::string);
  for (const auto& path : key.bundlePaths) total += heapBytes(path);
  if (key.modelLexed) total += key.modelLexed->bytes() * kAnalysedPerByte;
  // The bundle sources analysed for this load alone; a shared set's are
  // charged once, under the set's entry.
  if (!bundles) {
    for (const auto& source : key.sources)
      if (source) total += source->bytes() * kAnalysedPerByte;
  }
  for (const auto& import : key.imports) total += import.content.length() * kAnalysedPerByte;
  return total;
}

void KeptLoad::keep(ReuseStore& store, const std::shared_ptr<KeptLoad>& entry) {
  // The places of the bundle sources are in the store key, which is all a
  // find compares of them: a copy of them per entry would hold more than
  // the load of a small model does.
  entry->key.places = std::vector<SourcePlace>();
  const ReuseKey file = fileKeyOf(entry->key);
  if (auto last = store.find<LastKept>(file); last && !(last->storeKey == entry->storeKey))
    store.forget(last->storeKey);
  store.keep(entry->storeKey, entry);
  store.keep(file, std::make_shared<LastKept>(LastKept{entry->storeKey}));
  // The shared set the load holds is charged once, under its own entry: it
  // is made more recent than the load, so that it is let go only after every
  // load that holds it, and kept again when it was let go meanwhile.
  if (const auto& set = entry->bundles;
      set && !store.find<SharedBundles>(set->key(), [&](const SharedBundles& found) { return &found == set.get(); }))
    store.keep(set->key(), set);
}

void KeptLoad::forget(ReuseStore& store) {
  store.forget<KeptLoad>();
  store.forget<LastKept>();
}

std::size_t KeptLoad::hits() { return keptHits; }
void KeptLoad::countHit() { ++keptHits; }

}  // namespace tavrin
