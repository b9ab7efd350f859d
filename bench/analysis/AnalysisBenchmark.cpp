// Analysis of one parsed model of N attributes: every pass, the symbol tree,
// the dependency sort and the release of the analysis, reported with its
// complexity in N.

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <tavrin/AnalysisPasses.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>
#include <tavrin/Parser.h>
#include <tavrin/TopologicalSort.h>

#include <PassRunner.h>

namespace {

// A part type, then a model whose attributes read earlier ones: plain
// numbers, sums over earlier values, parts whose members are set, and
// reads through member accesses.
std::string modelSource(int count) {
  std::string source = "Part:\n  mass is Real: 1\n  length is Real: 2\n  .unit: \"kg\"\nM:\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "a" + std::to_string(i);
    // An earlier plain number, at most half the model away.
    const std::string earlier = "a" + std::to_string(i / 8 * 4);
    switch (i % 4) {
      case 0:
        source += "  " + name + " is Real: " + std::to_string(i) + ".5\n";
        break;
      case 1:
        source += "  " + name + " is Real: a" + std::to_string(i - 1) + " * 2 + " + earlier + "\n";
        break;
      case 2:
        source += "  " + name + " is Part\n  " + name + ".mass: a" + std::to_string(i - 2) + "\n";
        break;
      default:
        source += "  " + name + " is Real: a" + std::to_string(i - 1) + ".mass + a" + std::to_string(i - 1) +
                  ".length\n";
        break;
    }
  }
  return source;
}

void BM_AnalyseModel(benchmark::State& state) {
  const std::string source = modelSource(static_cast<int>(state.range(0)));
  for (auto _ : state) {
    // Parsing is measured by the parser's own benchmarks.
    state.PauseTiming();
    auto reporter = std::make_shared<tavrin::ErrorReporter>();
    auto document = tavrin::Parser::parseDocument(source, "bench.tavrin", *reporter);
    state.ResumeTiming();
    auto context = tavrin::test::makeAnalysisContext(reporter);
    auto documentContext = std::make_shared<tavrin::DocumentContext>();
    documentContext->document = document;
    context->bundleLookups.push_back({"Bench", {documentContext}});
    auto model = document->findLastMemberOfType(tavrin::NodeType::ModelDeclaration)->asModelDeclaration();
    tavrin::Analysis::runPasses(context, {document}, model);
    tavrin::TopologicalSort::sortForModelDeclaration(model, context->getSymbolTree(), reporter);
    if (reporter->getErrorCount() != 0) state.SkipWithError("the benchmark model has diagnostics");
    benchmark::DoNotOptimize(model->getTopologicalSort().size());
  }
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_AnalyseModel)->RangeMultiplier(2)->Range(512, 16384)->Unit(benchmark::kMillisecond)->Complexity();

// One dimension of a model grown at a time, each at three sizes and
// reported per element, so that a step that grows faster than the size
// shows as a growing figure.

// A0 with one attribute, then A1 is A0 … An is An-1, and M is An.
std::vector<std::string> baseChain(int depth) {
  std::string text = "A0:\n  x is Real: 0\n";
  for (int i = 1; i <= depth; ++i)
    text += "A" + std::to_string(i) + " is A" + std::to_string(i - 1) + ":\n  x: " + std::to_string(i) + "\n";
  return {text + "M is A" + std::to_string(depth) + ":\n  y is Real: x\n"};
}

// A0 .. An, each one's base the one before and each adding an attribute
// that reads the one added before it; M is An (or, as traits, M takes in
// Tn).
std::vector<std::string> growingChain(int depth, bool traits) {
  const std::string prefix = traits ? "trait T" : "A";
  std::string text = prefix + "0:\n  x0 is Real: 0\n";
  for (int i = 1; i <= depth; ++i) {
    const std::string level = std::to_string(i), below = std::to_string(i - 1);
    text += prefix + level + " is " + (traits ? "T" : "A") + below + ":\n  x" + level + " is Real: x" + below + " + 1\n";
  }
  const std::string last = std::to_string(depth);
  return {text + (traits ? "M:\n  with T" + last + "\n" : "M is A" + last + ":\n") + "  y is Real: x" + last + "\n"};
}
std::vector<std::string> growingModelChain(int depth) { return growingChain(depth, false); }
std::vector<std::string> growingTraitChain(int depth) { return growingChain(depth, true); }

// T1 holds a T0, T2 a T1, …, ending in an empty model or in a value.
std::vector<std::string> containment(int depth, bool valued) {
  std::string text = valued ? "T0:\n  v is Real: 1\n" : "E\nT0:\n  e is E\n";
  for (int i = 1; i <= depth; ++i) text += "T" + std::to_string(i) + ":\n  c is T" + std::to_string(i - 1) + "\n";
  return {text + "M:\n  t is T" + std::to_string(depth) + "\n  y is Real: 1\n"};
}
std::vector<std::string> emptyContainment(int depth) { return containment(depth, false); }
std::vector<std::string> valuedContainment(int depth) { return containment(depth, true); }

// Traits with one attribute each, all taken in by M.
std::vector<std::string> manyTraits(int count) {
  std::string text, uses;
  for (int i = 0; i < count; ++i) {
    text += "trait R" + std::to_string(i) + ":\n  r" + std::to_string(i) + " is Real: " + std::to_string(i) + "\n";
    uses += "  with R" + std::to_string(i) + "\n";
  }
  return {text + "M:\n" + uses + "  y is Real: 1\n"};
}

// One bundle of many documents of one model each, and M in the last.
std::vector<std::string> manyDocuments(int count) {
  std::vector<std::string> texts;
  for (int i = 0; i < count; ++i) texts.push_back("D" + std::to_string(i) + ":\n  x is Real: " + std::to_string(i) + "\n");
  texts.push_back("M:\n  d is D0\n");
  return texts;
}

template <std::vector<std::string> (*Sources)(int)>
void BM_Dimension(benchmark::State& state) {
  const int size = static_cast<int>(state.range(0));
  const std::vector<std::string> sources = Sources(size);
  for (auto _ : state) {
    state.PauseTiming();
    auto reporter = std::make_shared<tavrin::ErrorReporter>();
    std::vector<std::shared_ptr<tavrin::Document>> documents;
    for (const auto& source : sources)
      documents.push_back(tavrin::Parser::parseDocument(source, "bench.tavrin", *reporter));
    state.ResumeTiming();
    auto context = tavrin::test::makeAnalysisContext(reporter);
    std::vector<std::shared_ptr<tavrin::DocumentContext>> contexts;
    for (const auto& document : documents) {
      auto documentContext = std::make_shared<tavrin::DocumentContext>();
      documentContext->document = document;
      contexts.push_back(std::move(documentContext));
    }
    context->bundleLookups.push_back({"Bench", contexts});
    auto model = documents.back()->findFirstMemberOfType("M", tavrin::NodeType::ModelDeclaration)->asModelDeclaration();
    tavrin::Analysis::runPasses(context, documents, model);
    tavrin::TopologicalSort::sortForModelDeclaration(model, context->getSymbolTree(), reporter);
    if (reporter->getErrorCount() != 0) state.SkipWithError("the benchmark model has diagnostics");
    benchmark::DoNotOptimize(model->getTopologicalSort().size());
    state.PauseTiming();
    for (const auto& document : documents) document->unbind();
    state.ResumeTiming();
  }
  state.counters["per_element"] =
      benchmark::Counter(size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK_TEMPLATE(BM_Dimension, baseChain)->Name("BM_InheritanceDepth")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, growingModelChain)
    ->Name("BM_InheritanceDepthGrowing")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, growingTraitChain)
    ->Name("BM_TraitDepthGrowing")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, emptyContainment)
    ->Name("BM_ContainmentDepthEmpty")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, valuedContainment)
    ->Name("BM_ContainmentDepthValued")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, manyTraits)->Name("BM_TraitsOnOneModel")->Arg(4000)->Arg(8000)->Arg(16000)->Unit(benchmark::kMillisecond);
BENCHMARK_TEMPLATE(BM_Dimension, manyDocuments)
    ->Name("BM_DocumentsInOneBundle")->Arg(1000)->Arg(2000)->Arg(4000)->Unit(benchmark::kMillisecond);

}  // namespace
