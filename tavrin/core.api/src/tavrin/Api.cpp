#include <tavrin/Api.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/AnalysisPasses.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Evaluator.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Object.h>
#include <tavrin/RuntimeContext.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/TavrinContextInternal.h>
#include <tavrin/TopologicalSort.h>

#include <functional>
#include <new>
#include <optional>
#include <unordered_set>

namespace tavrin::Core::Api {

namespace {

// Runs one object's initialisation. A native that throws is reported as a
// failed native call (30006) at the object's model, or at the start of the
// loaded document when the object has none, and the load goes on: user input
// never throws out of a load.
void initialize(Object& object, const RuntimeContext& runtime, ErrorReporter& reporter,
                const std::string& loadedSourceId) {
  try {
    object.triggerOnInit(runtime);
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Initialisation of {} failed: {}", object.getName(), e.what());
    const auto model = object.getType();
    const Token at = model ? model->getNameToken() : Token::None();
    const std::string sourceId = model ? model->getSourceIdOrDefault() : loadedSourceId;
    reporter.reportError(Error::create(RuntimeError::MissingImplementation, at.line, at.column, sourceId));
  }
}

// Whether a document is of the user's own source: the bundle of the loaded
// document (the loose model file with what it imports, or the user's
// bundle). Worked out when first asked, that is when a diagnostic is raised.
std::function<bool(const Document&)> ownSourceOf(const std::vector<std::shared_ptr<DocumentContext>>& contexts,
                                                 const Document& loaded) {
  auto own = std::make_shared<std::optional<std::unordered_set<const Document*>>>();
  return [&contexts, &loaded, own](const Document& document) {
    if (!*own) {
      auto& set = own->emplace();
      const DocumentContext* of = nullptr;
      for (const auto& context : contexts)
        if (context->document.get() == &loaded) of = context.get();
      for (const auto& context : contexts) {
        if (!context->document) continue;
        const bool same = of ? context->bundleConfig.name == of->bundleConfig.name &&
                                   context->bundleConfig.configPath == of->bundleConfig.configPath
                             : context->document.get() == &loaded;
        if (same) set.insert(context->document.get());
      }
    }
    return (*own)->count(&document) != 0;
  };
}

// A load without a model always says why: a failure that reported nothing
// becomes a diagnostic (30002) at the model's name.
void reportUnexplained(ErrorReporter& reporter, const ModelDeclaration& model) {
  if (reporter.getErrorCount() != 0) return;
  SPDLOG_ERROR("{} could not be evaluated, and nothing reported why", model.getName());
  reporter.reportError(
      Error::createOnToken(RuntimeError::NotInstantiated, model.getNameToken(), model.getSourceIdOrDefault()));
}

}  // namespace

std::shared_ptr<Analysis::AnalysisContext> analyze(TavrinContext& context, std::shared_ptr<ModelDeclaration> model) {
  auto& internal = *context.internal;
  internal.prepareAnalysis();
  auto analysis = internal.analysisContext();
  std::vector<std::shared_ptr<Document>> documents;
  documents.reserve(internal.documents().size());
  for (const auto& each : internal.documents()) if (!each->shared) documents.push_back(each->document);
  if (!Analysis::runPasses(analysis, documents, model)) return nullptr;
  return analysis;
}

std::shared_ptr<Object> analyzeAndEvaluate(TavrinContext& context, const std::shared_ptr<Document>& document,
                                           std::optional<std::string> modelName) {
  // A load on shared bundle documents or on a kept load's holds their lock
  // from its parse on: nothing else changes them meanwhile.
  const std::unique_lock<std::mutex> sharing = context.internal->takeHold();
  std::shared_ptr<Node> member = modelName ? document->findFirstMemberOfType(*modelName, NodeType::ModelDeclaration)
                                           : document->findLastMemberOfType(NodeType::ModelDeclaration);
  auto model = member ? member->asModelDeclaration() : nullptr;
  if (!model) {
    const std::string name = modelName.value_or("");
    context.internal->getErrorReporter()->reportError(
        ModelDeclarationNotFound::create(1, 1, document->getSourceId(), name));
    const std::string clause = modelName ? fmt::format("for model named \"{}\" ", name) : std::string();
    SPDLOG_ERROR("No model declaration could be found {} in {}", clause, document->getSourceId());
    return nullptr;
  }

  std::shared_ptr<Analysis::AnalysisContext> analysis;
  const bool reused = context.internal->keptLoad() != nullptr;
  if (reused) {
    // The documents are analysed and the model sorted: only evaluation and
    // initialisation are left.
    context.internal->prepareKeptAnalysis();
    analysis = context.internal->analysisContext();
    KeptLoad::countHit();
  } else {
    analysis = analyze(context, model);
    if (!analysis) {
      reportUnexplained(*context.internal->getErrorReporter(), *model);
      return nullptr;
    }
    TopologicalSort::sortForModelDeclaration(model, analysis->getSymbolTree(), analysis->errorReporter);
    context.internal->endSharedAnalysis();
  }
  // A load that reported nothing so far and sorted a model of moderate size
  // is kept with its sort for the later loads of the same files.
  const std::size_t symbols = reused ? 0 : KeptLoad::sortSymbols(*model);
  const bool keep = !reused && context.internal->mayKeep() && symbols <= KeptLoad::kMaxSortSymbols;
  // One node per attribute: freed before evaluation, which can reuse it.
  analysis->releaseSymbolTree();

  auto& internal = *context.internal;
  Evaluator evaluator(internal.evaluatorContext(), analysis->errorReporter);
  evaluator.setOwnSource(ownSourceOf(internal.documents(), *document));
  std::shared_ptr<Object> root;
  try {
    root = evaluator.evalModel(model);
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Evaluation of {} failed: {}", model->getName(), e.what());
  }
  // The sort holds a path per attribute of the model, about half of what a
  // large model's load holds once its objects exist; nothing reads it after
  // evaluation, so initialisation, snapping and mapping reuse its memory.
  if (!reused && !keep) model->setTopologicalSort({});
  if (!root) reportUnexplained(*analysis->errorReporter, *model);

  if (root && analysis->errorReporter->getErrorCount() == 0) {
    const RuntimeContext& runtime = *internal.getRuntimeContext();
    // The objects registered by now, by place: initialisation may register
    // further objects (which it leaves alone), so the list can grow and move
    // meanwhile; the set holds every object it lists until it goes.
    const RegisteredObjectSet& registered = internal.getRegisteredObjects();
    const std::size_t count = registered.size();
    // Read once: the document hands out a copy of its source id.
    const std::string sourceId = document->getSourceId();
    for (std::size_t i = 0; i < count; ++i)
      initialize(**(registered.begin() + static_cast<std::ptrdiff_t>(i)), runtime, *analysis->errorReporter, sourceId);
  }
  if (keep) {
    if (root && analysis->errorReporter->getErrorCount() == 0) {
      internal.keepLoad(symbols);
    } else {
      model->setTopologicalSort({});
    }
  }
  return root;
}

std::shared_ptr<Object> loadModelFromString(const std::string& text, std::optional<std::string> modelName,
                                            TavrinContext& context) {
  if (context.refusesBundlePaths()) return nullptr;
  auto document = context.internal->parseString(text);
  if (!document) return nullptr;
  return analyzeAndEvaluate(context, document, std::move(modelName));
}

std::shared_ptr<Object> loadModelFromDocument(const std::shared_ptr<Document>& document,
                                              std::optional<std::string> modelName, TavrinContext& context) {
  if (context.refusesBundlePaths()) return nullptr;
  context.internal->parseBundlesWithDocument(document);
  return analyzeAndEvaluate(context, document, std::move(modelName));
}

std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& path, std::optional<std::string> modelName,
                                          TavrinContext& context) {
  if (context.refusesBundlePaths()) return nullptr;
  auto document = context.internal->parseFile(path, true, modelName);
  if (!document) return nullptr;
  return analyzeAndEvaluate(context, document, std::move(modelName));
}

}  // namespace tavrin::Core::Api
