// The symbol tree: which assignment gives each attribute its value
// (precedence), double assignments, containment cycles and the
// missing-assignment check.

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/TopologicalPath.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// The tree node of `attribute` (dotted) under the root of `model`.
SymbolTreeNode::Ptr nodeAt(const Analysed& a, const std::string& model, const std::string& attribute) {
  auto node = a.context->getSymbolTree()->getRootNode(a.model(model));
  size_t start = 0;
  while (node && start <= attribute.size()) {
    size_t dot = attribute.find('.', start);
    if (dot == std::string::npos) dot = attribute.size();
    node = node->getChild(attribute.substr(start, dot - start));
    start = dot + 1;
  }
  return node;
}

// The lexeme of the value the attribute takes, "none" without one.
std::string valueOf(const Analysed& a, const std::string& model, const std::string& attribute) {
  auto node = nodeAt(a, model, attribute);
  if (!node) return "no node";
  if (!node->getValuedPath()) return "none";
  auto value = node->getValuedPath()->getValue();
  auto constant = value ? value->asConstant() : nullptr;
  return constant ? constant->getToken().lexeme : "expression";
}

struct PrecedenceCase {
  const char* name;
  const char* source;
  const char* model;
  const char* attribute;
  const char* value;
};

const PrecedenceCase kPrecedenceCases[] = {
    {"the model's own value over its base's", "B:\n  y is Real: 1\nM is B:\n  y: 2\n", "M", "y", "2"},
    {"the model's own value over its trait's", "trait Tr:\n  y is Real: 1\nM:\n  with Tr\n  y: 2\n", "M", "y", "2"},
    {"a trait's value over the base's",
     "trait Tr:\n  y: 3\nB:\n  y is Real: 1\nM is B:\n  with Tr\n", "M", "y", "3"},
    {"x.y in the model over the default of x's type", "T:\n  y is Real: 1\nM:\n  x is T\n  x.y: 5\n", "M", "x.y", "5"},
    {"a nested block over the default of the type", "T:\n  y is Real: 1\nM:\n  x is T:\n    y: 6\n", "M", "x.y",
     "6"},
    {"the type's default when nothing else", "T:\n  y is Real: 1\nM:\n  x is T\n", "M", "x.y", "1"},
    {"becomes: the new type's default over the base's value, the old type excluded",
     "T1:\n  y is Real: 7\nT2 is T1:\n  y: 1\nB:\n  x is T1\n  x.y: 9\nD is B:\n  x becomes T2\n", "D", "x.y", "1"},
    {"without becomes the base's value stands", "T1:\n  y is Real: 7\nB:\n  x is T1\n  x.y: 9\nD is B:\n  z is Real: 0\n",
     "D", "x.y", "9"},
    {"a trait-typed attribute takes no values from its type", "trait Tr:\n  y is Real: 1\nM:\n  t is Tr\n", "M", "t.y",
     "none"},
    {"a valued attribute is not grown into",
     "T:\n  y is Real: 1\nconst K is T:\n  y: 3\nM:\n  x is T: K\n", "M", "x.y", "none"},
    {"a base's value that no longer fits the type it became", "B:\n  x is Real: 1.5\nM is B:\n  x becomes Int\n", "M",
     "x", "none"},
};

TEST(SymbolTreePrecedence, ValuedPaths) {
  for (const auto& c : kPrecedenceCases) {
    Analysed a = analyse(c.source, c.model);
    EXPECT_EQ(valueOf(a, c.model, c.attribute), c.value) << c.name << "\n" << a.joined();
  }
}

TEST(SymbolTreePrecedence, DoubleAssignmentWithinOneLevel) {
  Analysed a = analyse("M:\n  y is Real: 1\n  y: 2\n", "M");
  EXPECT_EQ(a.joined(), "20007@3:3 y");
  EXPECT_EQ(valueOf(a, "M", "y"), "1");
  Analysed split = analyse("B:\n  y is Real: 1\nM is B:\n  y: 2\n", "M");
  EXPECT_EQ(split.joined(), "");
}

TEST(SymbolTree, DeclarationsAndAnnotations) {
  Analysed a = analyse(
      "T:\n  .doc: \"type\"\n  .unit: \"kg\"\n  y is Real: 1\n"
      "M:\n  .doc: \"model\"\n  x is T:\n    .unit: \"g\"\n", "M");
  EXPECT_EQ(a.joined(), "");
  auto root = a.context->getSymbolTree()->getRootNode(a.model("M"));
  EXPECT_EQ(root->getAnnotationPaths().size(), 0u);
  auto x = nodeAt(a, "M", "x");
  EXPECT_EQ(x->getDeclaringAssignment(), findMember(*a.model("M"), "x").get());
  ASSERT_EQ(x->getAnnotationPaths().size(), 1u);
  const auto& [identifier, paths] = *x->getAnnotationPaths().begin();
  EXPECT_EQ(identifier, "unit");
  ASSERT_EQ(paths.size(), 1u);
  EXPECT_EQ(paths.front()->getPath().back().getNode(), findMember(*a.model("M"), "x")->getAnnotations().front());
}

TEST(SymbolTree, RepeatedAnnotationsKeepEveryCopyOfTheirLevel) {
  // Copies at one level all apply, in source order; a type's copies give way
  // to the instance's own.
  Analysed a = analyse(
      "T:\n  .unit: \"t1\"\n  .unit: \"t2\"\n  y is Real: 1\n"
      "M:\n  x is T:\n    .unit: \"g\"\n    .unit: \"kg\"\n  z is T\n", "M");
  EXPECT_EQ(a.joined(), "");
  auto values = [&](const char* name) {
    std::string text;
    for (const auto& path : nodeAt(a, "M", name)->getAnnotationPaths().begin()->second)
      text += path->getPath().back().getNode()->asAnnotation()->asString() + " ";
    return text;
  };
  EXPECT_EQ(values("x"), "g kg ");
  EXPECT_EQ(values("z"), "t1 t2 ");
}

TEST(SymbolTree, TopLevelAssignmentRoot) {
  Analysed a = analyse("g is Real: 9.81\nM:\n  w is Real: g\n", "M");
  auto tree = a.context->getSymbolTree();
  auto root = a.documents[0]->getMembers().front();
  auto path = TopologicalPath::fromNode(root);
  EXPECT_EQ(tree->getRootNode(root)->getDeclaringAssignment(), root.get());
  EXPECT_EQ(tree->lookupTypeFromPath(path), a.context->realType);
  EXPECT_EQ(tree->lookupTypesFromPath(path).size(), 1u);
  EXPECT_EQ(tree->followPath(path), nullptr);
  EXPECT_FALSE(tree->isPathReference(path));
  EXPECT_TRUE(tree->lookupMaximalValuedPathsFromPath(path).empty());
  EXPECT_EQ(tree->lookupMaximalValuedPaths().front()->getPath().front().getNode(), root);
}

// A model with more attributes than a node searches in order: its children
// are found through a table, which is rebuilt as it fills. Every attribute
// keeps its own node, in declaration order, and the overrides of the derived
// model find the base's nodes (a lost lookup would make a second node or
// report a missing branch).
TEST(SymbolTree, ManyAttributesAreFoundByNameInOrder) {
  const int n = 40;
  std::string source = "B:\n";
  for (int i = 0; i < n; ++i) source += "  a" + std::to_string(i) + " is Real: " + std::to_string(i) + "\n";
  source += "  inner is B2\nB2:\n";
  for (int i = 0; i < n; ++i) source += "  b" + std::to_string(i) + " is Real: " + std::to_string(i) + "\n";
  source += "M is B:\n  a39: 100\n  a0: 50\n  inner.b17: 70\n  a12: 60\n";
  Analysed a = analyse(source, "M");
  EXPECT_EQ(a.joined(), "");
  auto root = a.context->getSymbolTree()->getRootNode(a.model("M"));
  ASSERT_TRUE(root);
  std::string names;
  for (const auto& [name, child] : root->getChildren()) {
    names += std::string(name) + " ";
    EXPECT_EQ(root->getChild(name), child) << name;
    EXPECT_EQ(child->getDeclaringAssignment()->targetSegmentsAsString(), name);
  }
  // The model's own attributes come first, in its order, then the base's.
  std::string expected = "a39 a0 inner a12 ";
  for (int i = 1; i < n - 1; ++i)
    if (i != 12) expected += "a" + std::to_string(i) + " ";
  EXPECT_EQ(names, expected);
  EXPECT_EQ(root->getChildren().size(), std::size_t{n + 1});
  EXPECT_FALSE(root->getChild("a40"));
  EXPECT_FALSE(root->getChild("a"));
  for (const auto& [attribute, value] : std::vector<std::pair<std::string, std::string>>{
           {"a0", "50"}, {"a1", "1"}, {"a12", "60"}, {"a39", "100"}, {"inner.b17", "70"}, {"inner.b39", "39"}})
    EXPECT_EQ(valueOf(a, "M", attribute), value) << attribute;
  // Valued paths come out depth first, children in declaration order.
  std::string valued;
  for (const auto& path : a.context->getSymbolTree()->lookupMaximalValuedPaths()) {
    const std::string text = path->toSymbolString();
    if (text == "M.a1" || text == "M.a39" || text == "M.inner.b0" || text == "M.inner.b39") valued += text + " ";
  }
  EXPECT_EQ(valued, "M.a39 M.inner.b0 M.inner.b39 M.a1 ");
}

const DiagnosticCase kCycleCases[] = {
    {"a model containing itself through a type", "T:\n  m is M\nM:\n  t is T\n", "30004@3:1 M, M.t.T; 30003@4:3 M.t.m"},
    {"a cycle below the root", "U:\n  t is T\nT:\n  u is U\nM:\n  x is T\n",
     "30004@5:1 M, M.x.T, M.x.T.u.U; 30003@6:3 M.x.u.t"},
    {"a base that contains the model", "B:\n  m is M\nM is B:\n  y is Real: 1\n", "30004@3:1 M, M.B; 30003@2:3 M.m"},
    {"siblings of one type are no cycle", "T:\n  y is Real: 1\nM:\n  a is T\n  b is T\n", ""},
    {"a model holding an attribute of its own type", "M:\n  y is Real: 1\n  inner is M\n",
     "30004@1:1 M; 30003@3:3 M.inner"},
    {"the same in a nested block", "T:\n  y is Real: 1\nM:\n  a is T:\n    inner is M\n",
     "30004@3:1 M; 30003@4:3 M.a.inner"},
    {"a model below the root holding itself", "U:\n  u is U\nM:\n  x is U\n", "30004@3:1 M, M.x.U; 30003@4:3 M.x.u"},
};

TEST(SymbolTreeCycles, ContainmentCycles) {
  for (const auto& c : kCycleCases) {
    Analysed a = analyse(c.source, "M");
    EXPECT_EQ(a.joined(), c.diagnostics) << c.name;
    // Every model on the chain is marked, the root included; the branch
    // that was not grown leaves its leaf without a value.
    EXPECT_EQ(a.model("M")->isValid(), std::string(c.diagnostics).empty()) << c.name;
  }
}

// A chain of models T0 ... T99, each holding the next, grown twice from M:
// the growth holds the whole chain as models being grown at once, and must
// have let go of every one of them before the second attribute goes in.
TEST(SymbolTreeCycles, ModelsLeftAreNoCycleWhenMetAgain) {
  const int n = 100;
  auto chain = [&](const std::string& last) {
    std::string text;
    for (int i = 0; i < n; ++i)
      text += "T" + std::to_string(i) + ":\n  y is Real: 1\n" +
              (i + 1 < n ? "  n is T" + std::to_string(i + 1) + "\n" : last);
    return text + "M:\n  first is T0\n  second is T0\n";
  };
  Analysed a = analyse(chain(""), "M");
  EXPECT_EQ(a.joined(), "");
  std::string deepest = "second";
  for (int i = 1; i < n; ++i) deepest += ".n";
  EXPECT_EQ(valueOf(a, "M", deepest + ".y"), "1");

  // The last model holding one halfway up is a cycle, met once from each
  // attribute.
  Analysed cyclic = analyse(chain("  back is T50\n"), "M");
  const std::string diagnostics = cyclic.joined();
  std::size_t cycles = 0;
  for (auto at = diagnostics.find("30004@"); at != std::string::npos; at = diagnostics.find("30004@", at + 1)) ++cycles;
  EXPECT_EQ(cycles, 2u) << diagnostics.substr(0, 400);
}

TEST(SymbolTreeCycles, ARootListedTwiceIsGrownOnce) {
  Analysed a = parse("T:\n  m is M\nM:\n  t is T\n");
  runPasses(a, nullptr);
  auto reporter = std::make_shared<ErrorReporter>();
  auto tree = SymbolTree::fromRootNodes({a.model("M"), a.model("M")}, reporter);
  EXPECT_EQ(reporter->getErrorCount(), 1u);
}

const DiagnosticCase kMissingCases[] = {
    {"a leaf without value, placed at the first attribute", "T:\n  y is Real\nM:\n  a is T\n", "30003@4:3 M.a.y"},
    {"a direct attribute", "M:\n  r is Real\n", "30003@2:3 M.r"},
    {"a valued attribute hides its subtree", "T:\n  y is Real\nconst K is T:\n  y: 3\nM:\n  a is T: K\n",
     ""},
    {"an attribute of empty model type", "Empty\nM:\n  e is Empty\n", ""},
    {"only the unassigned leaves of an attribute", "T:\n  y is Real\n  z is Real: 1\nM:\n  a is T\n",
     "30003@5:3 M.a.y"},
};

TEST(MissingAssignments, Placement) {
  for (const auto& c : kMissingCases) {
    Analysed a = analyse(c.source, "M");
    EXPECT_EQ(a.joined(), c.diagnostics) << c.name;
  }
}

TEST(MissingAssignments, EmptyTypesAreListed) {
  const struct {
    const char* source;
    const char* listed;
  } cases[] = {
      {"Empty\nM:\n  e is Empty\n  f is Empty: Empty2\nconst Empty2 is Empty\n", "M.e M.f "},
      // Subtrees without an empty type, of one node and of several, before,
      // between and after the ones that hold one.
      {"Empty\nU:\n  w is Real: 1\nT:\n  y is Real: 2\n  u is U\nH:\n  t is T\n  e is Empty\n  v is U\n"
       "M:\n  a is T\n  r is Real: 3\n  h is H\n  c is Empty\n  d is T\n  g is H\n",
       "M.h.e M.c M.g.e "},
  };
  for (const auto& c : cases) {
    Analysed a = analyse(c.source, "M");
    std::string listed;
    for (const auto& path : a.context->getSymbolTree()->lookupEmptyTypes()) listed += path->toSymbolString() + " ";
    EXPECT_EQ(listed, c.listed) << c.source;
  }
}

}  // namespace
}  // namespace tavrin::test
