// Parser throughput on a generated model source of several megabytes: text
// to Document (lexing included), the grammar alone over a ready token list,
// and the source writer printing the tree back.
#include <benchmark/benchmark.h>

#include <string>

#include <tavrin/Document.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Parser.h>

namespace {

// One model per round, shaped like real sources: imports and operators,
// traits, annotations, typed attributes, nested blocks, dotted targets,
// arithmetic, calls, arrays across lines, initializers and method signatures.
std::string generateSource(size_t targetBytes) {
  std::string text;
  text.reserve(targetBytes + 4096);
  for (int i = 0; text.size() < targetBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "import @\"parts/link_" + n + ".urdf\" as Parts.Link" + n + ":\n    .scale: 0.001\n";
    text += "operator +(a: Math.Vec" + n + ", b: Math.Vec" + n + ") -> Math.Vec" + n + "\n\n";
    text += "Pendulum" + n + " is Physics3D.System:\n";
    text += "    with Robotics.Traits.Swinging\n";
    text += "    .zelk_solver: \"iterative\"\n";
    text += "    length is Real: 1.5\n    width is Real: 0.05\n    release_angle is Real: 5.236e-1\n";
    text += "    rod is Physics3D.Bodies.RigidBody:\n";
    text += "        .mass_hint: -2\n";
    text += "        is_dynamic: true\n        inertia.mass: 2.0 * length / (1.5 + width)\n";
    text += "        shape is Physics3D.Charges.Box:\n";
    text += "            size: Math.Vec3.from_xyz(width, width, length - 2 * width)\n";
    text += "        top is Physics3D.Charges.MateConnector:\n";
    text += "            position: {0, 0, length / 2}\n";
    text += "            main_axis: Math.Vec3.Y_AXIS\n            normal: -Math.Vec3.X_AXIS\n";
    text += "    hinge is Physics3D.Interactions.Hinge:\n";
    text += "        charges: [pivot,\n                  rod.top]\n        initial_angle: -release_angle\n";
    text += "        offsets: [0.1, 0.2, 0.3][1] + this.length\n";
    text += "    static fn create(length: Real, masses: Real[]) -> Pendulum" + n + "\n";
    text += "    fn period(g: Real) -> Real\n\n";
  }
  return text;
}

const std::string& source() {
  static const std::string text = generateSource(size_t{8} << 20);
  return text;
}

// Parses `text` on every round. Releasing the tree is not part of reading
// the text, so it is timed only when `timeRelease` is set (the *AndRelease
// cases): a tree that costs as much to free as to build shows there.
void parseEachRound(benchmark::State& state, const std::string& text, const char* sourceId, bool timeRelease) {
  for (auto _ : state) {
    tavrin::ErrorReporter reporter;
    auto document = tavrin::Parser::parseDocument(text, sourceId, reporter);
    benchmark::DoNotOptimize(document.get());
    if (reporter.getErrorCount() != 0) state.SkipWithError("the generated source has syntax errors");
    if (timeRelease) continue;
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void BM_ParseDocument(benchmark::State& state) { parseEachRound(state, source(), "bench/parser.tavrin", false); }
BENCHMARK(BM_ParseDocument)->Unit(benchmark::kMillisecond);

void BM_ParseAndRelease(benchmark::State& state) { parseEachRound(state, source(), "bench/parser.tavrin", true); }
BENCHMARK(BM_ParseAndRelease)->Unit(benchmark::kMillisecond);

void BM_ParseFromTokens(benchmark::State& state) {
  const std::string& text = source();
  tavrin::ErrorReporter lexErrors;
  const auto tokens = tavrin::Lexer::tokenize(text.data(), text.size(), "bench/parser.tavrin", lexErrors);
  for (auto _ : state) {
    tavrin::ErrorReporter reporter;
    auto document = tavrin::Parser::parseDocumentFromTokens(tokens, "bench/parser.tavrin", reporter);
    benchmark::DoNotOptimize(document.get());
    state.PauseTiming();
    document.reset();
    state.ResumeTiming();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["tokens"] = static_cast<double>(tokens.size());
}
BENCHMARK(BM_ParseFromTokens)->Unit(benchmark::kMillisecond);

// One model of N attributes, shaped like the analysis benchmark's: plain
// numbers, sums over earlier values, model-typed parts with a member set, and
// reads through member accesses. Parsing must stay linear in N; the many
// small models above would hide a cost that grows with the size of one block.
std::string wideModelSource(int count) {
  std::string text = "Part:\n  mass is Real: 1\n  length is Real: 2\nM:\n";
  for (int i = 0; i < count; ++i) {
    const std::string name = "a" + std::to_string(i);
    const std::string previous = "a" + std::to_string(i > 0 ? i - 1 : 0);
    switch (i % 4) {
      case 0:
        text += "  " + name + " is Real: " + std::to_string(i) + ".5\n";
        break;
      case 1:
        text += "  " + name + " is Real: " + previous + " * 2 + a" + std::to_string(i / 8 * 4) + "\n";
        break;
      case 2:
        text += "  " + name + " is Part\n  " + name + ".mass: " + previous + "\n";
        break;
      default:
        text += "  " + name + " is Real: " + previous + ".mass + " + previous + ".length\n";
        break;
    }
  }
  return text;
}

void BM_ParseWideModel(benchmark::State& state) {
  parseEachRound(state, wideModelSource(static_cast<int>(state.range(0))), "bench/wide.tavrin", false);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseWideModel)->RangeMultiplier(4)->Range(1 << 10, 1 << 14)->Unit(benchmark::kMillisecond)->Complexity();

void BM_ParseAndReleaseWideModel(benchmark::State& state) {
  parseEachRound(state, wideModelSource(static_cast<int>(state.range(0))), "bench/wide.tavrin", true);
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseAndReleaseWideModel)
    ->RangeMultiplier(4)
    ->Range(1 << 10, 1 << 14)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

void BM_PrintDocument(benchmark::State& state) {
  tavrin::ErrorReporter reporter;
  auto document = tavrin::Parser::parseDocument(source(), "bench/parser.tavrin", reporter);
  size_t bytes = 0;
  for (auto _ : state) {
    tavrin::NodeToStringVisitor writer;
    document->accept(writer);
    bytes = writer.str().size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_PrintDocument)->Unit(benchmark::kMillisecond);

}  // namespace
