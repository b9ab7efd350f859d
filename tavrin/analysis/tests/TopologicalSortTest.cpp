// The evaluation order of a model's attributes: dependency edges, the
// stack-based sort, cycles and the write checks.

#include <gtest/gtest.h>

#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/TopologicalPath.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

struct SortCase {
  const char* name;
  const char* source;
  const char* order;
  const char* diagnostics;
};

const SortCase kSortCases[] = {
    {"independent paths leave in reverse order", "M:\n  a is Real: 1\n  b is Real: 2\n  c is Real: 3\n",
     "M.c M.b M.a", ""},
    {"a value read before its reader", "M:\n  b is Real: a\n  a is Real: 1\n", "M.a M.b", ""},
    {"a chain through member accesses", "T:\n  y is Real: 1\nM:\n  t is T\n  w is Real: t.y * 2\n  t.y: 4\n",
     "M.t.y M.w", ""},
    {"an enclosing value before the values nested in it",
     "T:\n  y is Real: 1\nconst K is T:\n  y: 2\nM:\n  x is T: K\n  x.y: 3\n", "K.y M.x M.x.y",
     "20019@7:3 M.x"},
    {"a value reading itself", "M:\n  a is Real: a + 1\n  b is Real: 2\n", "M.b M.a!", "20008@1:1 M: M.a"},
    {"two values reading each other and a third reader",
     "M:\n  a is Real: b\n  b is Real: a\n  c is Real: a\n  d is Real: 1\n", "M.d M.a! M.b! M.c!",
     "20008@1:1 M: M.a, M.b, M.c"},
    {"a reference to itself adds no edge", "T:\n  y is Real: 1\nM:\n  t is T: t\n", "M.t", ""},
    {"a name found nowhere adds no edge", "M:\n  a is Real: 1\n", "M.a", ""},
    {"empty types first, annotations last", "Empty\nM:\n  .unit: \"m\"\n  e is Empty\n  a is Real: 1\n",
     "M.e M.a M.unit", ""},
};

TEST(TopologicalSort, Order) {
  for (const auto& c : kSortCases) {
    Analysed a = analyse(c.source, "M");
    EXPECT_EQ(sortedPaths(*a.model("M")), c.order) << c.name;
    EXPECT_EQ(a.joined(), c.diagnostics) << c.name;
  }
}

TEST(TopologicalSort, CycleMessage) {
  Analysed a = analyse({{"M:\n  a is Real: b\n  b is Real: a\n", "", "m.tavrin"}}, "M");
  ASSERT_EQ(a.reporter->getErrorCount(), 1u);
  ErrorFormatter formatter;
  EXPECT_EQ(formatter.format(*a.reporter->getErrors().front()),
            "m.tavrin:1:1 Found cyclic dependencies in model M, nodes M.a, M.b");
}

TEST(TopologicalSort, CallsDependOnTheirObjectAndArguments) {
  Analysed a = analyse({{"Vec3:\n  x is Real: 0\n  static fn make(v: Real) -> Vec3\n  fn scaled(f: Real) -> Vec3\n",
                         "Math", "math.tavrin"},
                        {"M:\n"
                         "  w is Math.Vec3: v.scaled(b)\n"
                         "  v is Math.Vec3: Math.Vec3.make(a)\n"
                         "  b is Real: 2\n"
                         "  a is Real: 1\n",
                         "", "m.tavrin"}},
                       "M");
  EXPECT_EQ(a.joined(), "");
  EXPECT_EQ(sortedPaths(*a.model("M")), "M.a M.v M.b M.w");
}

// Only a write through a reference is refused: an attribute with a value of
// its own holds its own instance, whatever its type.
TEST(TopologicalSort, WritesThroughReferences) {
  Analysed a = analyse(
      "const C:\n  y is Real: 1\n"
      "trait Tr:\n  y is Real: 1\n"
      "M:\n"
      "  fn mk() -> C\n"
      "  c is C\n"
      "  c.y: 5\n"
      "  made is C: mk()\n"
      "  made.y: 6\n"
      "  t is Tr\n"
      "  t.y: 7\n",
      "M");
  EXPECT_EQ(a.joined(), "20019@8:3 M.c");
  // A write check does not keep the path from being sorted.
  for (const auto& path : a.model("M")->getTopologicalSort()) EXPECT_TRUE(path->isValid()) << path->toSymbolString();
}

// Paths that pass through one reference share the steps up to it: each of
// them reports the write, the ones after the first included, each at the
// line of its own member in the block nested below the reference.
TEST(TopologicalSort, EveryPathThroughAReferenceReportsIt) {
  Analysed a = analyse(
      "const C:\n  y is Real: 1\n  z is Real: 2\n"
      "T:\n  c is C\n  x is Real: 1\n"
      "M:\n"
      "  t is T:\n"
      "    c:\n"
      "      y: 5\n"
      "      z: 6\n"
      "    x: 7\n",
      "M");
  EXPECT_EQ(a.joined(), "20019@10:7 M.t.c; 20019@11:7 M.t.c");
}

TEST(TopologicalSort, SetsOuterTypes) {
  Analysed a = analyse("T:\n  y is Real: 1\nM:\n  t is T\n", "M");
  auto sorted = a.model("M")->getTopologicalSort();
  ASSERT_EQ(sorted.size(), 1u);
  const auto& nodes = sorted.front()->getPath();
  ASSERT_EQ(nodes.size(), 4u);
  EXPECT_EQ(nodes[1].getOuterType(), a.model("T"));
  EXPECT_EQ(nodes[3].getOuterType(), a.context->realType);
}

// The sort types each path as it follows it, continuing from the symbols it
// shares with the path before: the types must be those the tree looks up for
// the path alone, for paths written nested, dotted and through types, next
// to paths that share their first symbols but not their steps.
// A deep containment chain with a value at every level is the other case:
// its paths hold most of their steps in one list, typed once.
TEST(TopologicalSort, OuterTypesAreThoseOfTheTree) {
  std::string chain = "T0:\n  v is Real: 1\n";
  for (int i = 1; i <= 40; ++i)
    chain += "T" + std::to_string(i) + ":\n  x is Real: " + std::to_string(i) + "\n  c is T" + std::to_string(i - 1) +
             "\n";
  chain += "M:\n  t is T40\n  t.c.c.x: 0\n  w is Real: t.c.x\n";
  const struct {
    const char* name;
    std::string source;
    std::size_t paths;
  } cases[] = {
      {"nested, dotted and typed",
       "T:\n  y is Real: 1\n  z is Real: 2\n"
       "U:\n  t is T\n  w is Real: 3\n"
       "M:\n"
       "  u is U\n"
       "  u.t.y: 4\n"
       "  v is U:\n    t:\n      z: 5\n    w: 6\n"
       "  u.w: 7\n"
       "  v.t.y: 8\n"
       "  s is T:\n    y: u.t.z\n",
       8},
      {"a value at every level", chain, 42},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Analysed a = analyse(c.source, "M");
    ASSERT_EQ(a.joined(), "");
    auto tree = a.context->getSymbolTree();
    const auto& sorted = a.model("M")->getTopologicalSort();
    ASSERT_GE(sorted.size(), c.paths);
    for (const auto& path : sorted) {
      std::vector<std::shared_ptr<Type>> set;
      for (const auto& step : path->getPath())
        if (step.isSymbol()) set.push_back(step.getOuterType());
      const auto looked = tree->lookupTypesFromPath(path);
      ASSERT_EQ(looked.size(), path->getSymbolCount()) << path->toSymbolString();
      EXPECT_EQ(set, looked) << path->toSymbolString();
    }
  }
}

// A model whose attributes read each other in a long chain, written in an
// order that is not the dependency order.
std::string chainModel(int count) {
  std::string source = "M:\n";
  for (int i = 0; i < count; ++i) {
    int reads = (i * 7 + 3) % count;
    source += "  a" + std::to_string(i) + " is Real: " +
              (reads < i ? "a" + std::to_string(reads) + " + 1" : std::string("1")) + "\n";
  }
  return source;
}

TEST(TopologicalSort, SameOrderOnEveryRun) {
  const std::string source = chainModel(60);
  Analysed first = analyse(source, "M");
  const std::string order = sortedPaths(*first.model("M"));
  for (int run = 0; run < 5; ++run) {
    Analysed again = analyse(source, "M");
    EXPECT_EQ(sortedPaths(*again.model("M")), order);
  }
  // Every value comes after the value it reads.
  auto sorted = first.model("M")->getTopologicalSort();
  std::vector<std::string> names;
  for (const auto& path : sorted) names.push_back(path->toSymbolString());
  for (int i = 0; i < 60; ++i) {
    int reads = (i * 7 + 3) % 60;
    if (reads >= i) continue;
    auto reader = std::find(names.begin(), names.end(), "M.a" + std::to_string(i));
    auto read = std::find(names.begin(), names.end(), "M.a" + std::to_string(reads));
    EXPECT_LT(read - names.begin(), reader - names.begin()) << i;
  }
}

}  // namespace
}  // namespace tavrin::test
