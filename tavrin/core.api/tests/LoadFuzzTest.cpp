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
#include <tavrin/Object.h>

#include "GrammarGenerator.h"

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

}  // namespace
}  // namespace tavrin::Core::Api
