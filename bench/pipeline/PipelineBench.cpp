// Whole-pipeline benchmark: parse, analyse and evaluate generated models of
// 100, 1,000 and 10,000 attributes that use a small bundle. The time of each
// stage is reported as a counter (thread CPU milliseconds per load); logging
// is off.

#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/Api.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Evaluator.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/TavrinContextInternal.h>
#include <tavrin/TopologicalSort.h>

namespace {

namespace fs = std::filesystem;

// A bundle "Bench" with a vector and a body model, written once per run.
const fs::path& benchBundle() {
  static const fs::path root = [] {
    std::string pattern = (fs::temp_directory_path() / "tavrin-bench-XXXXXX").string();
    fs::path dir = ::mkdtemp(pattern.data());
    std::ofstream(dir / "config.tavrin") << "config is BundleConfig:\n    name: \"Bench\"\n    version: \"1\"\n";
    std::ofstream(dir / "Shapes.tavrin") << "Vec:\n    x is Real: 0\n    y is Real: 0\n    z is Real: 0\n\n"
                                            "Body:\n    mass is Real: 1\n    position is Vec\n"
                                            "    scale is Real: mass * 2\n";
    return dir;
  }();
  return root;
}

// One model of `attributes` attributes: chains of arithmetic on earlier
// attributes, with a body every tenth attribute whose members are read later.
std::string generateModel(int attributes) {
  std::string text = "Scene:\n    a0 is Real: 1\n";
  int lastBody = -1;
  for (int i = 1; i < attributes; ++i) {
    const std::string name = "a" + std::to_string(i);
    if (i % 10 == 0) {
      text += "    " + name + " is Bench.Body:\n        mass: " + std::to_string(i) + "\n";
      lastBody = i;
    } else if (lastBody > 0 && i % 10 == 5) {
      text += "    " + name + " is Real: a" + std::to_string(lastBody) + ".scale + a" + std::to_string(i - 1) + "\n";
    } else if (i % 10 == 1 && lastBody > 0) {
      text += "    " + name + " is Real: a" + std::to_string(i - 2) + " / 3\n";
    } else {
      text += "    " + name + " is Real: a" + std::to_string(i - 1) + " * 2 + 1\n";
    }
  }
  return text;
}

// CPU time of this thread in milliseconds: the figures stay meaningful on a
// machine shared with other work.
double cpuMs() {
  timespec now{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

void BM_Pipeline(benchmark::State& state) {
  spdlog::set_level(spdlog::level::off);
  const std::string text = generateModel(static_cast<int>(state.range(0)));
  const std::vector<std::string> bundlePaths{benchBundle().string()};
  double parseMs = 0, analyseMs = 0, evaluateMs = 0, releaseMs = 0;

  for (auto _ : state) {
    using namespace tavrin;
    auto owned = std::make_unique<Core::Api::TavrinContext>(bundlePaths);
    auto& context = *owned;

    double start = cpuMs();
    auto document = context.internal->parseString(text);
    parseMs += cpuMs() - start;

    start = cpuMs();
    auto model = document->findLastMemberOfType(NodeType::ModelDeclaration)->asModelDeclaration();
    auto analysis = Core::Api::analyze(context, model);
    TopologicalSort::sortForModelDeclaration(model, analysis->getSymbolTree(), analysis->errorReporter);
    analyseMs += cpuMs() - start;

    start = cpuMs();
    Core::Evaluator evaluator(context.internal->evaluatorContext(), analysis->errorReporter);
    auto root = evaluator.evalModel(model);
    evaluateMs += cpuMs() - start;

    if (!root || context.hasErrors()) state.SkipWithError("the generated model did not load cleanly");
    benchmark::DoNotOptimize(root);

    start = cpuMs();
    root.reset();
    model.reset();
    analysis.reset();
    document.reset();
    owned.reset();
    releaseMs += cpuMs() - start;
  }
  const double loads = static_cast<double>(state.iterations());
  state.counters["parse_ms"] = parseMs / loads;
  state.counters["analyse_ms"] = analyseMs / loads;
  state.counters["evaluate_ms"] = evaluateMs / loads;
  state.counters["release_ms"] = releaseMs / loads;
  state.counters["attributes"] = static_cast<double>(state.range(0));
}

// Evaluation alone, repeated over one analysed model with a fresh registry
// each time.
void BM_Evaluate(benchmark::State& state) {
  using namespace tavrin;
  spdlog::set_level(spdlog::level::off);
  Core::Api::TavrinContext context(std::vector<std::string>{benchBundle().string()});
  auto document = context.internal->parseString(generateModel(static_cast<int>(state.range(0))));
  auto model = document->findLastMemberOfType(NodeType::ModelDeclaration)->asModelDeclaration();
  auto analysis = Core::Api::analyze(context, model);
  TopologicalSort::sortForModelDeclaration(model, analysis->getSymbolTree(), analysis->errorReporter);
  for (auto _ : state) {
    Core::Evaluator evaluator(std::make_shared<Core::EvaluatorContext>(), analysis->errorReporter);
    benchmark::DoNotOptimize(evaluator.evalModel(model));
  }
  if (context.hasErrors()) state.SkipWithError("the generated model did not load cleanly");
}

BENCHMARK(BM_Evaluate)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

BENCHMARK(BM_Pipeline)->Arg(100)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
