// Name and type resolution of the analysis context: primitive and array
// types, lookup caches across namespaces, top-level duplicates, roots.

#include <gtest/gtest.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

// Spells a path or type as tokens. Brackets get their own token types and everything else, Real
// included, is an identifier; the position is 1:1 throughout.
std::vector<Token> names(std::initializer_list<const char*> lexemes) {
  std::vector<Token> tokens;
  for (const char* lexeme : lexemes) {
    TokenType type = std::string(lexeme) == "[" ? TokenType::LeftBracket
                     : std::string(lexeme) == "]" ? TokenType::RightBracket
                                                  : TokenType::Identifier;
    tokens.emplace_back(type, lexeme, 1, 1);
  }
  return tokens;
}

TEST(AnalysisContext, ResolvesPrimitiveAndArrayTypes) {
  Analysed a = analyse("Foo:\n  x is Real: 1\n");
  auto& context = *a.context;
  auto& document = *a.documents[0];
  EXPECT_EQ(context.findType(document, names({"Real"})), context.realType);
  // The pointers are compared, so a repeated lookup must give the very same type object.
  EXPECT_EQ(context.findType(document, names({"Real"})), context.findType(document, names({"Real"})));
  EXPECT_EQ(context.findType(document, names({"real"})), nullptr);
  // One element name followed by two bracket pairs makes a two-dimensional array.
  auto array = context.findType(document, names({"Int", "[", "]", "[", "]"}));
  ASSERT_TRUE(array && array->asArrayType());
  EXPECT_EQ(array->toString(), "Int[][]");
  // An unknown element type makes the whole array type null.
  EXPECT_EQ(context.findType(document, names({"Bar", "[", "]"})), nullptr);
  EXPECT_EQ(context.findType(document, names({"Foo", "[", "]"}))->toString(), "Foo[]");
  // Two segments ending in a bracket are a model name, and none is declared.
  EXPECT_EQ(context.findType(document, names({"Foo", "]"})), nullptr);
}

TEST(AnalysisContext, OwnNamespaceWinsOverEmptyNamespaceInEitherOrder) {
  // Both load orders are tried, so the result cannot depend on which X was entered first.
  for (bool ownFirst : {true, false}) {
    Source own{"X:\n  own is Real: 1\n", "P.Q", "own.tavrin"};
    Source global{"X:\n  global is Real: 1\n", "", "global.tavrin"};
    Source looking{"Y:\n  x is X\n", "P.Q", "looking.tavrin"};
    Analysed a = ownFirst ? analyse({own, global, looking}) : analyse({global, own, looking});
    // The looking document is last in either order, hence back().
    auto found = a.context->findModelDeclaration(*a.documents.back(), names({"X"}));
    ASSERT_TRUE(found);
    EXPECT_EQ(found->getMembers().size(), 1u);
    // Each X has one member, so the member's name tells which declaration was found.
    EXPECT_TRUE(findMember(*found, "own")) << "own namespace first: " << ownFirst;
    EXPECT_TRUE(a.context->findModelDeclaration(*a.documents.back(), names({"P", "Q", "X"})));
  }
}

// Documents without declarations are enough here, since the prefixes depend on the two namespaces.
// The looking document is always the first, in Physics.Interactions.
TEST(AnalysisContext, VisibilityPrefixes) {
  Analysed a = parse({{"", "Physics.Interactions"}, {"", "Physics.Bodies"}, {"", "Math"}, {"", "Physics"}, {"", ""}});
  auto prefixes = [&](size_t declaring) {
    std::string text;
    // The brackets make an empty prefix visible, and joining the prefixes checks their order as
    // well.
    for (const auto& p : a.context->resolveNsPaths(*a.documents[0], *a.documents[declaring])) text += "[" + p + "]";
    return text;
  };
  // Within the same namespace a name may be written bare, relative to Physics, or in full.
  EXPECT_EQ(prefixes(0), "[][Interactions][Physics.Interactions]");
  // A sibling shares just the parent Physics: its X is Bodies.X or Physics.Bodies.X, but not plain
  // X.
  EXPECT_EQ(prefixes(1), "[Bodies][Physics.Bodies]");
  // With no shared segment, only the full namespace works.
  EXPECT_EQ(prefixes(2), "[Math]");
  // Names of an enclosing namespace are visible bare as well as in full.
  EXPECT_EQ(prefixes(3), "[][Physics]");
  EXPECT_EQ(prefixes(4), "[]");
}

// The lookups are answered from one index of the declarations when asked;
// they give what entering every declaration under each of its visible
// prefixes gives, clashes between namespaces included, for every looking
// document and every name that any of them could ask.
TEST(AnalysisContext, IndexedLookupsAnswerAsTheFullTable) {
  Analysed a = parse({{"X\nY\nZ\n", "Physics.Interactions"},
                      {"X\nW\n", "Physics.Bodies"},
                      {"X\nY\nMath\n", "Math"},
                      {"Bodies\nX\nInteractions\n", "Physics"},
                      {"X\nY\nW\nPhysics\n", ""},
                      {"Y\nV\n", "Physics.Interactions.Deep"},
                      {"Z\n", "Math"}});
  a.context->cacheNsLookups();
  for (const auto& looking : a.documents) {
    // This blank document is the reference: it takes the looking document's namespace and is then
    // filled entry by entry, for comparison with the index.
    auto table = Document::create("table", {});
    for (const auto& segment : looking->getNamespace()) table->appendToNamespace(segment);
    // These names are declared nowhere, so misses are compared too.
    std::vector<std::string> keys{"Nothing", "Physics.Nothing", "Bodies.X.Y"};
    for (const auto& declaring : a.documents) {
      for (const auto& member : declaring->getMembers()) {
        for (const auto& prefix : a.context->resolveNsPaths(*looking, *declaring)) {
          // An empty prefix must not leave a leading dot in the key.
          std::string key = prefix.empty() ? member->asModelDeclaration()->getName()
                                           : prefix + "." + member->asModelDeclaration()->getName();
          table->cacheNsLookup(key, member, declaring);
          keys.push_back(key);
          // The extra prefixes give both hits and misses: Interactions.Y becomes
          // Physics.Interactions.Y, which exists, and Math.Interactions.Y, which does not.
          keys.push_back("Physics." + key);
          keys.push_back("Math." + key);
        }
      }
    }
    // Guards against a comparison that passes because little was entered. Each visible name adds
    // three keys to the first three, so at least ten names are needed.
    ASSERT_GT(keys.size(), 30u);
    for (const auto& key : keys)
      EXPECT_EQ(looking->nsLookup(key), table->nsLookup(key)) << looking->joinNamespace(".") << " asks " << key;
  }
}

TEST(AnalysisContext, DuplicateTopLevelDeclarationsKeepTheLast) {
  Analysed a = analyse({{"X:\n  a is Real: 1\n", "N", "one.tavrin"},
                        {"X:\n  b is Real: 1\n", "N", "two.tavrin"},
                        {"X:\n  c is Real: 1\n", "Other", "three.tavrin"}});
  // Both declarations are reported, with the same text and position, so the source ids below are
  // what shows that the later one comes first.
  EXPECT_EQ(a.joined(), "20006@1:1 N.X; 20006@1:1 N.X");
  EXPECT_EQ(a.reporter->getErrors()[0]->getSourceId(), "two.tavrin");
  EXPECT_EQ(a.reporter->getErrors()[1]->getSourceId(), "one.tavrin");
  // The earlier X is removed from its document, while the last one stays.
  EXPECT_TRUE(a.documents[0]->getMembers().empty());
  EXPECT_EQ(a.documents[1]->getMembers().size(), 1u);
  // The same bare name in another namespace is no duplicate.
  EXPECT_EQ(a.documents[2]->getMembers().size(), 1u);
}

TEST(AnalysisContext, DiagnosticsInTheSameOrderOnEveryRun) {
  // The first two documents declare the same three names in different orders, and the third adds a
  // trait cycle, an attribute without a value and a cycle between x and y.
  const std::vector<Source> sources{
      {"Zeta:\n  a is Real: 1\nAlpha:\n  a is Real: 1\nMid:\n  a is Real: 1\n", "N", "one.tavrin"},
      {"Mid:\n  a is Real: 1\nZeta:\n  a is Real: 1\nAlpha:\n  a is Real: 1\n", "N", "two.tavrin"},
      {"trait T1 is T2:\n  a is Real: 1\ntrait T2 is T3:\n  b is Real: 1\ntrait T3 is T1:\n  c is Real: 1\n"
       "M:\n  with T1\n  x is Real: y\n  y is Real: x\n  z is Real\n",
       "", "three.tavrin"}};
  const std::string first = analyse(sources, "M").joined();
  // Duplicates come sorted by name, not by declaration, and within a name the later document is
  // first: Alpha is at 5:1 in two.tavrin and at 3:1 in one.tavrin.
  EXPECT_EQ(first,
            "20006@5:1 N.Alpha; 20006@3:1 N.Alpha; 20006@1:1 N.Mid; 20006@5:1 N.Mid; 20006@3:1 N.Zeta; "
            "20006@1:1 N.Zeta; 30004@1:7 T1, T2, T3; 30003@11:3 M.z; 20008@7:1 M: M.x, M.y");
  // Each run builds its trees anew, so an order taken from addresses could change between runs.
  for (int run = 0; run < 5; ++run) EXPECT_EQ(analyse(sources, "M").joined(), first);
}

TEST(AnalysisContext, RootsAreConstModelsTheModelAndTopLevelAssignments) {
  Analysed a = analyse("const C:\n  x is Real: 1\nM:\n  y is Real: 2\nN:\n  z is Real: 3\ng is Real: 9.81\n");
  auto roots = a.context->findTopoNodesFor(a.model("M"));
  // N is neither const nor the model asked for, so it is not among the roots.
  ASSERT_EQ(roots.size(), 3u);
  EXPECT_EQ(roots[0], a.model("C"));
  EXPECT_EQ(roots[1], a.model("M"));
  EXPECT_TRUE(roots[2]->isVarAssignment());
  // No model was named for this analysis, and asking for the roots does not create a symbol tree.
  EXPECT_EQ(a.context->getSymbolTree(), nullptr);
}

TEST(AnalysisContext, OperatorLookupMatchesParameterTypes) {
  Analysed a = analyse(
      "Vec3:\n  x is Real: 0\n"
      "Vec3d is Vec3:\n  w is Real: 0\n"
      "operator +(a: Vec3, b: Vec3) -> Vec3\n"
      "operator -(a: Vec3) -> Vec3\n");
  auto vec = a.model("Vec3");
  auto derived = a.model("Vec3d");
  EXPECT_TRUE(a.context->findBinaryOperator(TokenType::Plus, vec, vec));
  // An argument of a derived model matches a parameter of its base.
  EXPECT_TRUE(a.context->findBinaryOperator(TokenType::Plus, derived, vec));
  // Minus is declared with one parameter, so the binary lookup must not find it.
  EXPECT_FALSE(a.context->findBinaryOperator(TokenType::Minus, vec, vec));
  EXPECT_FALSE(a.context->findBinaryOperator(TokenType::Plus, a.context->realType, vec));
  EXPECT_TRUE(a.context->findUnaryOperator(TokenType::Minus, derived));
  a.context->release();
  // The same query succeeded just above; release drops the operators along with the document list.
  EXPECT_FALSE(a.context->findUnaryOperator(TokenType::Minus, derived));
  EXPECT_TRUE(a.context->findAllDocuments().empty());
  // After release the documents keep their bindings; unbinding them is up to
  // whoever holds them.
  for (const auto& document : a.documents) document->unbind();
}

TEST(AnalysisContext, PathQueriesFollowDeclaredAttributes) {
  Analysed a = analyse("B:\n  c is Real: 1\nA:\n  b is B\nM:\n  a is A\n  r is Real: 2\n");
  auto& context = *a.context;
  auto m = a.model("M");
  // A path that resolves gives one entry per segment, here for a, b and c.
  EXPECT_EQ(context.findTypeOf(names({"a", "b", "c"}), *m).size(), 3u);
  // A break in the middle gives an empty result, not the part that was found before it.
  EXPECT_TRUE(context.findTypeOf(names({"a", "x", "c"}), *m).empty());
  // Real has no attributes, so nothing can follow r.
  EXPECT_TRUE(context.findTypeOf(names({"r", "x"}), *m).empty());
  // When nothing is missing the last token comes back, so the result alone does not show that a
  // segment is missing.
  EXPECT_EQ(context.findFirstMissingType(names({"a", "b", "c"}), *m).lexeme, "c");
  EXPECT_EQ(context.findFirstMissingType(names({"a", "q", "c"}), *m).lexeme, "q");
}

}  // namespace
}  // namespace tavrin::test
