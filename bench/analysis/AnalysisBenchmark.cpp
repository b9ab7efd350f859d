// Analysis of one parsed model of N attributes: every pass, the symbol tree,
// the dependency sort and the release of the analysis, reported with its
// complexity in N.

#include <benchmark/benchmark.h>

#include <string>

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

}  // namespace

