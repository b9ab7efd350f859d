// Documents from the grammar generator through the whole load: parsing,
// analysis, sort, evaluation and initialisation. However a load ends, it
// ends with a model or with a diagnostic, and it throws nothing. Bounded in
// time for the suite; ZT_LOAD_FUZZ_SECONDS and ZT_LOAD_FUZZ_SEED set a
// longer run by hand.

#include <gtest/gtest.h>

#include <spdlog/spdlog.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>

#include <tavrin/Api.h>
#include <tavrin/Plugin.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Object.h>
#include <tavrin/ReuseStore.h>
#include <tavrin/TavrinContextInternal.h>

#include "GrammarGenerator.h"
#include "TempTree.h"
#include "TextPlugin.h"

namespace tavrin::Core::Api {
namespace {

using Clock = std::chrono::steady_clock;

long fromEnvironment(const char* name, long fallback) {
  const char* value = std::getenv(name);
  return value && *value ? std::strtol(value, nullptr, 10) : fallback;
}

// Models the generated text can name, with typed members to reach through
// dotted targets: `Body` and `a` are among the generator's names.
constexpr const char* kPrelude =
    "Body:\n  x is Real: 1\n  a is Inner\n"
    "Inner:\n  b is Real: 2\n  c is Leaf\n"
    "Leaf:\n  d is Real: 3\n";

TEST(LoadFuzz, NoLoadEndsWithoutModelAndWithoutDiagnostic) {
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  std::mt19937 rng(static_cast<std::mt19937::result_type>(fromEnvironment("ZT_LOAD_FUZZ_SEED", 4412)));
  test::Generator generate(rng);
  const auto deadline = Clock::now() + std::chrono::seconds(fromEnvironment("ZT_LOAD_FUZZ_SECONDS", 2));
  int runs = 0, roots = 0, clean = 0;
  while (Clock::now() < deadline) {
    const std::string text = (runs % 2 ? std::string(kPrelude) : std::string()) + generate.document();
    TavrinContext context{std::vector<std::string>{}};
    std::shared_ptr<Object> root;
    try {
      root = loadModelFromString(text, std::nullopt, context);
    } catch (const std::exception& e) {
      ADD_FAILURE() << "the load threw " << e.what() << "\n" << text;
      break;
    }
    ASSERT_TRUE(root || context.hasErrors()) << "no model and no diagnostic:\n" << text;
    roots += root != nullptr;
    clean += root && !context.hasErrors();
    ++runs;
  }
  spdlog::set_level(level);
  EXPECT_GT(roots, 0);
  RecordProperty("runs", runs);
  RecordProperty("roots", roots);
  RecordProperty("clean", clean);
  std::printf("%d loads, %d with a model, %d of them clean\n", runs, roots, clean);
}


// Models that reach a bundle's models, many of them reporting, loaded from
// files on the bundle documents analysed once and shared, and with every
// document analysed: both loads give the same diagnostics, in the same
// order, and the same objects. Half of them import a generated document,
// under a plain or a dotted name. A load that reports on the shared documents
// is answered as it was analysed, without a second analysis.
TEST(LoadFuzz, SharedBundleLoadsGiveWhatLoadsOfEveryDocumentGive) {
  const auto level = spdlog::get_level();
  spdlog::set_level(spdlog::level::off);
  testing::TempTree tree;
  tree.bundle("Parts", "Parts");
  tree.write("Parts/Part.tavrin", "Part:\n    size is Real: 1\n");
  tree.write("Parts/Loop.tavrin", "LoopA:\n    b is LoopB\nLoopB:\n    a is LoopA\n");
  tree.write("Parts/Kit.tavrin", "Kit:\n    width is Real: 2\n    area is Real: width * 3\n    part is Part\n");
  // Models of the generator's names that reach the bundle's, through members,
  // bases and expressions; the last one reaches a cycle between them.
  const std::string preludes[] = {
      "Body:\n  x is Real: 1\n  a is Inner\n  k is Parts.Kit\n"
      "Inner:\n  b is Real: 2\n  c is Parts.Part\n",
      "Body is Parts.Kit:\n  x is Real: width\n  a is Inner\n"
      "Inner:\n  b is Real: 2\n  c is Parts.Kit\n  d is Real: c.area + c.part.size\n",
      "Body:\n  x is Real: 1\n  a is Parts.LoopA\n",
  };
  struct Outcome {
    std::vector<std::string> diagnostics;
    std::string json;
    bool operator==(const Outcome&) const = default;
  };
  // Loads on shared bundle documents, and loads analysing every document.
  const auto sharing = std::make_shared<ReuseStore>(ReuseStore::kDefaultBudget, ReuseStore::Uses{true, false});
  const auto whole = std::make_shared<ReuseStore>(ReuseStore::kDefaultBudget, ReuseStore::Uses{false, false});
  const auto load = [&](const std::filesystem::path& file, bool onShared) {
    TavrinContext context{std::vector<std::string>{tree.root().string()}, onShared ? sharing : whole};
    registerPlugin(std::make_shared<testing::TextPlugin>(), context);
    context.useUuidv5("6ba7b810-9dad-11d1-80b4-00c04fd430c8");
    auto root = loadModelFromFile(file, std::nullopt, context);
    Outcome outcome{{}, root ? root->toJson(true) : ""};
    ErrorFormatter formatter;
    for (const auto& error : context.getErrors()) outcome.diagnostics.push_back(formatter.format(*error));
    return outcome;
  };
  std::mt19937 rng(static_cast<std::mt19937::result_type>(fromEnvironment("ZT_LOAD_FUZZ_SEED", 4412)));
  test::Generator generate(rng);
  const auto deadline = Clock::now() + std::chrono::seconds(fromEnvironment("ZT_LOAD_FUZZ_SECONDS", 2));
  const auto sharedBefore = SharedBundles::loadsShared();
  int runs = 0, reported = 0, reportedShared = 0;
  while (Clock::now() < deadline) {
    std::string text = preludes[runs % 3] + generate.document();
    if (runs % 2 == 1) {
      const auto imported = tree.write("Shop/G" + std::to_string(runs) + ".part", generate.document());
      text = "import \"" + imported.string() + (runs % 4 == 1 ? "\" as G\n" : "\" as Extra.G\n") + text;
    }
    const auto file = tree.write("Shop/M" + std::to_string(runs) + ".tavrin", text);
    const auto before = SharedBundles::loadsShared();
    const Outcome shared = load(file, true);
    const bool onShared = SharedBundles::loadsShared() != before;
    const Outcome whole = load(file, false);
    ASSERT_EQ(shared, whole) << text;
    reported += !whole.diagnostics.empty();
    reportedShared += onShared && !whole.diagnostics.empty();
    ++runs;
  }
  spdlog::set_level(level);
  // Loads that report on the shared documents were met.
  EXPECT_GT(reportedShared, 0);
  EXPECT_GT(SharedBundles::loadsShared(), sharedBefore);
  std::printf("%d loads, %d of them reporting, %d of those on shared documents\n", runs, reported, reportedShared);
}

}  // namespace
}  // namespace tavrin::Core::Api
