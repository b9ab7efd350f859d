// Import time of a real robot description, from the URDF text to the printed
// model source: urdfdom's parse, the conversion into nodes and the source
// writer. The robot is drchubo from Debian's dart-doc package (52 links with
// mesh collisions, 51 revolute joints), the largest of that corpus.

#include <UrdfPlugin.h>
#include <UrdfPluginImpl.h>
#include <benchmark/benchmark.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/NodeToStringVisitor.h>
#include <urdf_parser/urdf_parser.h>

#include <filesystem>
#include <string>

namespace {

const char* const robotFile = "/usr/share/doc/dart/data/urdf/drchubo/drchubo.urdf";

void BM_UrdfImportToSource(benchmark::State& state) {
  if (!std::filesystem::exists(robotFile)) {
    state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
    return;
  }
  const std::string text = tavrin::Internal::fileGetContents(std::string(robotFile));
  tavrin::Plugins::Urdf::UrdfPlugin plugin;
  tavrin::ErrorReporter reporter;
  size_t written = 0;
  for (auto _ : state) {
    auto document = plugin.parse(text, nullptr, reporter);
    if (!document) {
      state.SkipWithError("the robot was rejected");
      return;
    }
    tavrin::NodeToStringVisitor writer;
    document->accept(writer);
    written = writer.str().size();
    benchmark::DoNotOptimize(written);
    document->unbind();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
  state.counters["source_bytes"] = static_cast<double>(written);
}
BENCHMARK(BM_UrdfImportToSource)->Unit(benchmark::kMillisecond);

// The two halves of the import: urdfdom's reading of the text, and the
// conversion of the robot model into nodes.
void BM_UrdfdomRead(benchmark::State& state) {
  if (!std::filesystem::exists(robotFile)) {
    state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
    return;
  }
  const std::string text = tavrin::Internal::fileGetContents(std::string(robotFile));
  for (auto _ : state) benchmark::DoNotOptimize(urdf::parseURDF(text).get());
}
BENCHMARK(BM_UrdfdomRead)->Unit(benchmark::kMillisecond);

void BM_UrdfConvert(benchmark::State& state) {
  if (!std::filesystem::exists(robotFile)) {
    state.SkipWithError("dart-doc is not installed (scripts/setup installs it)");
    return;
  }
  const auto model = urdf::parseURDF(tavrin::Internal::fileGetContents(std::string(robotFile)));
  tavrin::Plugins::Urdf::UrdfPluginImpl impl;
  for (auto _ : state) {
    auto document = impl.convert(*model, model->getName());
    impl.clear();
    benchmark::DoNotOptimize(document.get());
    document->unbind();
  }
}
BENCHMARK(BM_UrdfConvert)->Unit(benchmark::kMillisecond);

}  // namespace
