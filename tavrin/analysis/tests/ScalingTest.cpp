// Models that grow in one dimension at a time: deep base chains, deep
// containment, many traits on one model. At a small size each draws exactly
// the diagnostics it always did; at a large size it is analysed in good time
// only when the analysis grows near-linearly (the walks that were cubic and
// worse at these sizes ran for minutes), so these tests need no clock.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// A0 with one attribute, then A1 is A0 … An is An-1 each giving it a value,
// and M deriving from An that reads it.
std::string baseChain(int depth) {
  std::string text = "A0:\n  x is Real: 0\n";
  for (int i = 1; i <= depth; ++i)
    text += "A" + std::to_string(i) + " is A" + std::to_string(i - 1) + ":\n  x: " + std::to_string(i) + "\n";
  return text + "M is A" + std::to_string(depth) + ":\n  y is Real: x\n";
}

// T1 holds a T0, T2 a T1, …: each level an attribute of the level below,
// ending in an empty model or in a model with a value; with `everyLevel`,
// each level also holds a value of its own (one path per level, each as
// long as its depth).
std::string containment(int depth, bool valued, bool everyLevel = false) {
  std::string text = valued ? "T0:\n  v is Real: 1\n" : "E\nT0:\n  e is E\n";
  for (int i = 1; i <= depth; ++i) {
    text += "T" + std::to_string(i) + ":\n";
    if (everyLevel) text += "  x is Real: " + std::to_string(i) + "\n";
    text += "  c is T" + std::to_string(i - 1) + "\n";
  }
  return text + "M:\n  t is T" + std::to_string(depth) + "\n  y is Real: 1\n";
}

// Many traits, each with one attribute, taken in by one model.
std::string manyTraits(int count) {
  std::string text, uses;
  for (int i = 0; i < count; ++i) {
    text += "trait R" + std::to_string(i) + ":\n  r" + std::to_string(i) + " is Real: " + std::to_string(i) + "\n";
    uses += "  with R" + std::to_string(i) + "\n";
  }
  return text + "M:\n" + uses + "  y is Real: 1\n";
}

struct Dimension {
  const char* name;
  std::string (*source)(int);
  int large;
};

const Dimension kDimensions[] = {
    {"inheritance depth", baseChain, 4000},
    {"containment depth, empty", [](int n) { return containment(n, false); }, 4000},
    {"containment depth, valued", [](int n) { return containment(n, true); }, 4000},
    {"containment depth, a value at every level", [](int n) { return containment(n, true, true); }, 4000},
    {"traits on one model", manyTraits, 16000},
};

TEST(Scaling, EveryDimensionAnalysesCleanlyAtSmallAndLargeSizes) {
  for (const Dimension& d : kDimensions) {
    for (int size : {3, d.large}) {
      SCOPED_TRACE(std::string(d.name) + " " + std::to_string(size));
      Analysed a = analyse(d.source(size), "M");
      EXPECT_EQ(a.joined(), "");
      ASSERT_NE(a.model("M"), nullptr);
    }
  }
}

}  // namespace
}  // namespace tavrin::test
