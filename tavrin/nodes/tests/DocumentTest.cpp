// Documents: namespace, member finds, the lookup cache and unbind.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

TEST(Document, Namespaces) {
  auto empty = documentIn({});
  EXPECT_EQ(empty->joinNamespace("."), "");
  EXPECT_EQ(empty->joinNamespaceSkipFirst("."), "");
  // The separator follows the prefix even when there is no namespace to join, so the result is P.
  // with its dot.
  EXPECT_EQ(empty->joinNamespaceWithPrefix(".", "P"), "P.");
  // Skipping the first part of a one-part namespace leaves nothing, which gives the same empty
  // text as no namespace.
  EXPECT_EQ(documentIn({"A"})->joinNamespaceSkipFirst("."), "");
  auto abc = documentIn({"A", "B", "C"});
  EXPECT_EQ(abc->joinNamespace("::"), "A::B::C");
  EXPECT_EQ(abc->joinNamespaceSkipFirst("."), "B.C");
  EXPECT_EQ(abc->joinNamespaceWithPrefix(".", "P"), "P.A.B.C");
  EXPECT_TRUE(empty->compareNamespace(*documentIn({})));
  // The lengths have to match as well: A.B is a prefix of A.B.C and still not equal to it.
  EXPECT_FALSE(abc->compareNamespace(*documentIn({"A", "B"})));
  empty->copyNamespace(*abc);
  EXPECT_TRUE(empty->compareNamespace(*abc));
  abc->setSourceId("other");
  EXPECT_EQ(abc->getSourceId(), "other");
}

TEST(Document, FindsByNameAndKind) {
  auto imp = Import::create(tok(TokenType::String, "\"M\""), {}, {});
  auto m = model("M");
  auto assignM = assign({"M"});
  auto ab = assign({"a", "b"});
  auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {});
  // The import stands first and its path spells M, yet the finds below return the model. Imports
  // are therefore not matched by their path, and findImports is the way to reach them. The order
  // also matters for m and assignM, which share a name and come back in member order.
  auto doc = Document::create("d", {imp, m, overload, assignM, ab});

  EXPECT_EQ(doc->findFirstMember("M"), m);
  EXPECT_EQ(doc->findMembers("M"), (std::vector<std::shared_ptr<Node>>{m, assignM}));
  EXPECT_EQ(doc->findFirstMemberOfType("M", NodeType::VarAssignment), assignM);
  EXPECT_EQ(doc->findFirstMemberOfType("M", NodeType::Import), nullptr);
  EXPECT_EQ(doc->findFirstMember("a.b"), ab);
  // A dotted assignment is found by its full path alone. A shorter path, a longer last name and an
  // extra segment each miss a.b.
  EXPECT_EQ(doc->findFirstMember("a"), nullptr);
  EXPECT_EQ(doc->findFirstMember("a.bc"), nullptr);
  EXPECT_EQ(doc->findFirstMember("a.b.c"), nullptr);
  EXPECT_EQ(doc->findLastMemberOfType(NodeType::VarAssignment), ab);
  EXPECT_EQ(Document::create("e", {assign({"x"})})->findLastMemberOfType(NodeType::ModelDeclaration), nullptr);
  EXPECT_EQ(doc->findImports(), (std::vector<std::shared_ptr<Import>>{imp}));
}

TEST(Document, RemovingMembers) {
  auto a = assign({"a"});
  auto b = assign({"b"});
  auto c = assign({"c"});
  auto doc = Document::create("d", {a, b, c});
  // Removal goes by identity: this is a new node with the same name as a, and the list keeps its
  // three members.
  doc->removeMember(assign({"a"}));
  EXPECT_EQ(doc->getMembers().size(), 3u);
  doc->removeMember(b);
  EXPECT_EQ(doc->getMembers(), (std::vector<std::shared_ptr<Node>>{a, c}));
  // Members are dropped by their valid flag here, so marking c leaves a as the last one.
  c->setValid(false);
  doc->removeInvalidMembers();
  EXPECT_EQ(doc->getMembers(), (std::vector<std::shared_ptr<Node>>{a}));
}

TEST(Document, CacheLookups) {
  auto doc = documentIn({});
  auto plain = model("M");
  auto constant = model("C", {}, Token::Keyword(TokenType::Const));
  auto var = assign({"v"});
  doc->cacheNsLookup("M", plain, doc);
  doc->cacheNsLookup("C", constant, doc);
  doc->cacheNsLookup("v", var, doc);
  EXPECT_EQ(doc->nsLookup("M"), plain);
  // The entry is in the cache, as nsLookup shows, but a model without const is held back here. A
  // const model and an assignment pass.
  EXPECT_EQ(doc->nsLookupConstOrVar("M"), nullptr);
  EXPECT_EQ(doc->nsLookupConstOrVar("C"), constant);
  EXPECT_EQ(doc->nsLookupConstOrVar("v"), var);
  EXPECT_EQ(doc->nsLookup("nope"), nullptr);

  // Has an entry of its own first, to show that copying replaces the cache and does not merge into
  // it.
  auto other = documentIn({});
  other->cacheNsLookup("only", var, other);
  other->copyNsCacheFrom(*doc);
  EXPECT_EQ(other->nsLookup("only"), nullptr);
  EXPECT_EQ(other->nsLookup("M"), plain);
  // Copying a cache onto itself must keep it; clearing the target before reading the source would
  // lose M here.
  doc->copyNsCacheFrom(*doc);
  EXPECT_EQ(doc->nsLookup("M"), plain);
}

// The looking document is in [A, B]. For a short key, a later entry takes the place of one from
// [P] if it was declared in [A, B] or in the enclosing [A], but not if it comes from [P, Q] or
// from an empty namespace. Declared twice in [A, B], the later entry wins; twice in [P], the first
// stays. A key that already spells the full A.B.X keeps its first entry, even against one from [A,
// B].
TEST(Document, CacheClashesPreferTheNearerNamespace) {
  struct Case {
    const char* what;
    std::string key;
    std::vector<const char*> firstNs, secondNs;
    bool replaced;
  } cases[] = {
      {"X from [P], then from [A, B]", "X", {"P"}, {"A", "B"}, true},
      {"X from [P], then from [A]", "X", {"P"}, {"A"}, true},
      {"X from [P], then from [P, Q]", "X", {"P"}, {"P", "Q"}, false},
      {"X twice from [A, B]", "X", {"A", "B"}, {"A", "B"}, true},
      {"X twice from [P]", "X", {"P"}, {"P"}, false},
      {"A.B.X is never replaced", "A.B.X", {"P"}, {"A", "B"}, false},
      {"A.X from [P], then from [A, B]", "A.X", {"P"}, {"A", "B"}, true},
      {"from an empty namespace", "X", {"P"}, {}, false},
  };
  for (const auto& c : cases) {
    auto looking = documentIn({"A", "B"});
    auto firstDoc = Document::create("1", {});
    for (auto s : c.firstNs) firstDoc->appendToNamespace(s);
    auto secondDoc = Document::create("2", {});
    for (auto s : c.secondNs) secondDoc->appendToNamespace(s);
    // Both models carry the same name, so the comparison at the end tells them apart by pointer.
    auto first = model("X");
    auto second = model("X");
    looking->cacheNsLookup(c.key, first, firstDoc);
    // This second call makes the clash; the first one just fills an empty slot.
    looking->cacheNsLookup(c.key, second, secondDoc);
    EXPECT_EQ(looking->nsLookup(c.key), c.replaced ? second : first) << c.what;
  }
  auto looking = documentIn({"A"});
  auto first = model("X");
  looking->cacheNsLookup("X", first, nullptr);
  looking->cacheNsLookup("X", model("X"), nullptr);
  EXPECT_EQ(looking->nsLookup("X"), first) << "no declaring document never replaces";
}

// A bound document: models and assignments point back at it, the cache
// holds its nodes, and the paths hold them too.
TEST(Document, UnbindLetsABoundDocumentGo) {
  // Declared outside the block, so that they outlive the local shared pointers and can tell
  // whether the nodes still hold one another.
  std::weak_ptr<Document> weakDoc;
  std::weak_ptr<ModelDeclaration> weakModel;
  std::weak_ptr<VarAssignment> weakLine;
  {
    auto doc = documentIn({"A"});
    auto base = model("Base");
    auto m = model("M");
    m->setExtends(base);
    for (auto& x : {base, m}) {
      doc->appendToMembers(x);
      x->setOwningDocument(doc);
    }
    auto line = declare({"x"}, "M", NodeBuilder::reference(idents({"this", "y"})));
    // From here the links run in circles: the model holds the line, while the line has the model
    // as its type and itself among its target types.
    adopt(m, line);
    line->setOwningDocument(doc);
    line->setType(m);
    line->setTargetTypes({line});
    line->getValue()->setType(m);
    auto top = declare({"g"}, "Real", number("1"));
    top->setOwningDocument(doc);
    doc->appendToMembers(top);
    auto an = Annotation::create(ident("k"), number("1"));
    an->setOwningModel(m);
    an->setOwningDocument(doc);
    m->appendToAnnotations(an);
    withTrait(m, base);
    auto overload = OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {});
    overload->setOwningDocument(doc);
    doc->appendToMembers(overload);
    auto imp = Import::create(tok(TokenType::String, "\"i\""), {}, {});
    imp->setOwningDocument(doc);
    doc->appendToMembers(imp);
    doc->cacheNsLookup("A.M", m, doc);
    doc->cacheNsLookup("g", top, doc);
    // The path contains the model and is stored on that same model, so it has to be dropped by the
    // unbind too.
    auto path = TopologicalPath::fromNode(m);
    path->appendNode(line);
    m->setTopologicalSort({path});

    weakDoc = doc;
    weakModel = m;
    weakLine = line;
    // Called while the locals still hold the nodes, so the state right after it can be checked:
    // the cache is empty, but the members stay.
    doc->unbind();
    EXPECT_EQ(doc->nsLookup("A.M"), nullptr);
    // Two models, the top-level assignment, the overload and the import; the line and the
    // annotation belong to the model and do not count.
    EXPECT_EQ(doc->getMembers().size(), 5u);
  }
  // By now the locals are gone. One strong link left in a circle would keep a node alive and fail
  // one of these checks.
  EXPECT_TRUE(weakDoc.expired());
  EXPECT_TRUE(weakModel.expired());
  EXPECT_TRUE(weakLine.expired());
}

}  // namespace
}  // namespace tavrin
