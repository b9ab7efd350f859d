// Lexer throughput on a generated model source of several megabytes: the
// cost of turning bytes into the token list, diagnostics-free.
#include <benchmark/benchmark.h>

#include <string>

#include <tavrin/Parser.h>

namespace {

// One model per round, shaped like real sources: nested blocks, dotted
// names, calls, numbers in all forms, strings, annotations and comments.
std::string generateSource(size_t targetBytes) {
  std::string text;
  // The size is tested only between rounds, so the text ends on a whole model and overshoots the
  // target by up to one round. The extra 4096 bytes hold that last round without a reallocation.
  text.reserve(targetBytes + 4096);
  for (int i = 0; text.size() < targetBytes; ++i) {
    const std::string n = std::to_string(i);
    text += "# Pendulum variant " + n + ", generated for the lexer benchmark\n";
    text += "import @\"parts/link_" + n + ".tavrin\" as Parts.Link" + n + "\n\n";
    text += "Pendulum" + n + " is Physics3D.System:\n";
    // The "\n" after "hinge." falls inside the triple-quoted text, so each round also has a string
    // that runs over two lines.
    text += "    .doc: \"\"\"Rod " + n + " on a hinge.\nReleased at 30 degrees.\"\"\"\n";
    text += "    with Robotics.Traits.Swinging\n";
    text += "    length is Real: 1.5\n    width is Real: 0.05\n    release_angle is Real: 5.236e-1\n\n";
    text += "    rod is Physics3D.Bodies.RigidBody:\n";
    text += "        is_dynamic: true\n        inertia.mass: 2.0 * length / 1.5\n";
    text += "        shape is Physics3D.Charges.Box:\n";
    text += "            size: Math.Vec3.from_xyz(width, width, length)\n";
    text += "        top is Physics3D.Charges.MateConnector:\n";
    text += "            position: Math.Vec3.from_xyz(0, 0, length / 2)\n";
    text += "            main_axis: Math.Vec3.Y_AXIS\n            normal: Math.Vec3.X_AXIS\n\n";
    text += "    hinge is Physics3D.Interactions.Hinge:\n";
    text += "        charges: [pivot, rod.top]\n        initial_angle: -release_angle\n";
    text += "        enable_snap: false  # snapping moves the rod\n";
    text += "    fn period(g: Real) -> Real\n\n";
  }
  return text;
}

void BM_Tokenize(benchmark::State& state) {
  // The argument counts MiB: 8 << 20 is 8,388,608 bytes. The source is built once, before the
  // loop, so generating it is not timed.
  const std::string source = generateSource(static_cast<size_t>(state.range(0)) << 20);
  size_t tokens = 0;
  for (auto _ : state) {
    // A fresh reporter per round keeps the error count to this pass alone. Its setup and the
    // release of `list` fall inside the timed region.
    tavrin::ErrorReporter reporter;
    auto list = tavrin::Lexer::tokenize(source.data(), source.size(), "bench.tavrin", reporter);
    tokens = list.size();
    benchmark::DoNotOptimize(list.data());
    if (reporter.getErrorCount() != 0) state.SkipWithError("the generated source has lexical errors");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * source.size()));
  state.counters["tokens"] = static_cast<double>(tokens);
  // `tokens` holds the last round's count, which serves for the whole run because each round reads
  // the same source.
  state.counters["bytes_per_token"] = static_cast<double>(source.size()) / static_cast<double>(tokens);
}
BENCHMARK(BM_Tokenize)->Arg(8)->Unit(benchmark::kMillisecond);

}  // namespace
