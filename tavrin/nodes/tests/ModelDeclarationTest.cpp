// Model declarations: names, assignability, member searches over own
// members, traits and bases, symbol tables, and termination on cycles.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// Covers how the document's namespace joins the model name: toString uses dots and toKey
// underscores. Without a document both give the bare name, and the source id is empty.
TEST(ModelDeclaration, FullNames) {
  auto m = model("M");
  EXPECT_EQ(m->toString(), "M");
  EXPECT_EQ(m->toKey(), "M");
  EXPECT_EQ(m->getSourceIdOrDefault(), "");
  m->setOwningDocument(documentIn({"A", "B"}));
  EXPECT_EQ(m->toString(), "A.B.M");
  EXPECT_EQ(m->toKey(), "A_B_M");
  // The first namespace part is dropped, not the model name, so A.B.M becomes B.M.
  EXPECT_EQ(m->getNameWithNamespaceSkipFirst("."), "B.M");
  EXPECT_EQ(m->getNameWithNamespaceWithPrefix(".", "P"), "P.A.B.M");
  EXPECT_EQ(m->getSourceIdOrDefault(), "file.tavrin");

  // Unbinding drops the document, so the source id falls back to empty, while the names must not
  // change for code that still holds the model's key.
  m->unbind();
  EXPECT_EQ(m->toKey(), "A_B_M") << "the namespace is kept through unbind";
  EXPECT_EQ(m->getNameWithNamespaceSkipFirst("."), "B.M");
  EXPECT_EQ(m->getSourceIdOrDefault(), "");

  // With a single namespace part, skipping it leaves just the name, with no leading separator.
  auto one = model("N");
  one->setOwningDocument(documentIn({"A"}));
  EXPECT_EQ(one->getNameWithNamespaceSkipFirst("."), "N");
  // An empty namespace adds no empty part: the prefix joins the name directly, giving P.N and not
  // P..N.
  auto bare = model("N");
  bare->setOwningDocument(documentIn({}));
  EXPECT_EQ(bare->getNameWithNamespaceWithPrefix(".", "P"), "P.N");
}

TEST(ModelDeclaration, QualifiersAndExtends) {
  auto external = ModelDeclaration::create(Token::None(), ident("M"), Token::Keyword(TokenType::External),
                                           idents({"Old"}), {}, {}, {}, {});
  EXPECT_TRUE(external->isExternal());
  EXPECT_FALSE(external->isConst());
  // Replacing the segments also ends the external state, although the model was created with the
  // External keyword.
  external->replaceExternalExtendsSegments(idents({"Pkg", "Base"}));
  EXPECT_FALSE(external->isExternal());
  EXPECT_EQ(external->extendsSegmentsAsString(), "Pkg.Base");
  EXPECT_TRUE(model("C", {}, Token::Keyword(TokenType::Const))->isConst());
  EXPECT_TRUE(traitModel("T")->isTrait());
}

TEST(ModelDeclaration, AssignableToItselfItsTraitsAndItsBases) {
  // M is Base; Base with T; T is TBase.
  auto tBase = traitModel("TBase");
  auto t = traitModel("T");
  t->setExtends(tBase);
  auto base = model("Base");
  withTrait(base, t);
  auto m = model("M");
  m->setExtends(base);
  // The list holds the models that were given links of their own; tBase has none.
  UnbindAtExit release{m, base, t};

  EXPECT_TRUE(m->isAssignableTo(m));
  EXPECT_TRUE(m->isAssignableTo(base));
  EXPECT_TRUE(m->isAssignableTo(t));
  EXPECT_TRUE(m->isAssignableTo(tBase)) << "the base of a trait of the base";
  EXPECT_FALSE(base->isAssignableTo(m));
  // Assignability goes by the model object, not its name: a second model also called M is refused.
  EXPECT_FALSE(m->isAssignableTo(model("M")));
  EXPECT_FALSE(m->isAssignableTo(PrimitiveType::create(PrimitiveTypeType::Real)));
  EXPECT_FALSE(m->isAssignableTo(ArrayType::empty()));
  EXPECT_FALSE(m->isAssignableTo(InitializerType::create(nullptr)));
}

// Remembered lookups answer as the walk does, asked again or from any model
// of a chain; a chain through a trait or round a cycle takes the walk; a
// disabled memo suspends the one open around it.
TEST(ModelDeclaration, RememberedDeclarationsAnswerAsTheWalk) {
  // C2 is C1 is C0 (x in C0, y in C1); D is C2 with T (x in T); K1 is K0 is K1
  // (z in K0).
  auto c0 = model("C0"), c1 = model("C1"), c2 = model("C2"), d = model("D"), t = traitModel("T");
  // K0 and K1 extend each other, so a search for a key neither has, such as q, ends only if the
  // walk notices the repeat.
  auto k0 = model("K0"), k1 = model("K1");
  c1->setExtends(c0);
  c2->setExtends(c1);
  d->setExtends(c2);
  withTrait(d, t);
  k0->setExtends(k1);
  k1->setExtends(k0);
  auto x = declare({"x"}, "Real"), y = declare({"y"}, "Real"), tx = declare({"x"}, "Real"), z = declare({"z"}, "Real");
  c0->setIsNewSymbol("x", x);
  c1->setIsNewSymbol("y", y);
  t->setIsNewSymbol("x", tx);
  k0->setIsNewSymbol("z", z);
  UnbindAtExit release{c0, c1, c2, d, t, k0, k1};
  // Asks for one segment, so the range runs from index 0 to index 0 with both ends included.
  auto lookup = [](const std::shared_ptr<ModelDeclaration>& m, const char* key) {
    return m->lookupDeclarationFromSegments(std::vector<Token>{ident(key)}, 0, 0);
  };

  // Two rows pin the search order. D finds x in its trait T before the x of C0, three bases
  // further down, and C0 does not see y because C1, which declares it, extends C0 and not the
  // reverse.
  const struct {
    std::shared_ptr<ModelDeclaration> model;
    const char* key;
    std::shared_ptr<VarAssignment> found;
  } cases[] = {
      {c2, "x", x},  {c1, "x", x}, {c0, "x", x}, {c2, "y", y},     {c0, "y", nullptr},
      {d, "x", tx},  {d, "y", y},  {k1, "z", z}, {k0, "q", nullptr}, {c2, "q", nullptr},
  };
  // The first pass runs with no memo open, so it checks the plain walk against the table before
  // the memo is held to the same answers.
  for (const auto& c : cases) EXPECT_EQ(lookup(c.model, c.key), c.found) << c.model->getName() << "." << c.key;
  {
    ModelDeclaration::LookupMemo memo;
    // The second round repeats each question, so it can be answered from what the first round left
    // in the memo.
    for (int round = 0; round < 2; ++round) {
      for (const auto& c : cases)
        EXPECT_EQ(lookup(c.model, c.key), c.found) << c.model->getName() << "." << c.key << " remembered " << round;
    }
    // The miss has to come before w is declared: it gives the open memo the chance to remember
    // that C2 has no w. Without suspension, the lookup after the declaration could repeat that
    // stale answer.
    EXPECT_EQ(lookup(c2, "w"), nullptr);
    ModelDeclaration::LookupMemo suspended(false);
    auto w = declare({"w"}, "Real");
    c0->setIsNewSymbol("w", w);
    EXPECT_EQ(lookup(c2, "w"), w) << "a suspended memo answers nothing";
  }
}

// The index an open memo keeps of the base links answers every chain query
// as the walks do, on random forests of bases with loops, bases that lead
// into loops and trait links, whatever order the models are asked in.
TEST(ModelDeclaration, IndexedChainsAnswerAsTheWalks) {
  // Five names shared by all models make the same name turn up at several places of a chain, so
  // the nearest one has to win.
  const char* const names[] = {"a", "b", "c", "d", "e"};
  // The seed is fixed and the helpers take plain remainders of the generator's output, so a
  // failing forest number names the same forest on the next run.
  std::mt19937 random(7);
  auto chance = [&](unsigned percent) { return random() % 100 < percent; };
  for (int forest = 0; forest < 40; ++forest) {
    // Every fourth forest is mostly one long chain, whose jumps span far.
    const bool chain = forest % 4 == 0;
    // Chains get 100 to 299 models, other forests 2 to 41.
    const std::size_t n = chain ? 100 + random() % 200 : 2 + random() % 40;
    std::vector<std::shared_ptr<ModelDeclaration>> models;
    for (std::size_t i = 0; i < n; ++i)
      models.push_back(chance(20) ? traitModel("T" + std::to_string(i)) : model("M" + std::to_string(i)));
    auto any = [&] { return models[random() % n]; };
    // The guard i > 0 protects both models[i - 1] and the remainder by i, so model 0 has no base.
    // Bases normally have a smaller index, which cannot make a loop; only the 2 percent drawn with
    // any() can. If model 5 takes model 9 as base while 9 leads down through 8, 7 and 6 to 5,
    // those five form a loop.
    for (std::size_t i = 0; i < n; ++i) {
      // Mostly a forest (a base made before), now and then any model.
      if (i > 0 && chance(chain ? 98 : 80))
        models[i]->setExtends(chance(2) ? any() : chain ? models[i - 1] : models[random() % i]);
      // The trait may be the model itself, a later model or one not declared as a trait, so trait
      // links can form loops too.
      if (chance(15)) withTrait(models[i], any());
      for (const char* name : names) {
        // Both calls may hit the same name. The first record under a key stays (see SymbolTables),
        // so the method takes effect only where no declaration was recorded just before.
        if (chance(15)) models[i]->setIsNewSymbol(name, declare({name}, "Real"));
        if (chance(5)) models[i]->setIsNewSymbol(name, method(name));
        if (chance(15)) models[i]->setIsExtendedSymbol(name);
      }
    }
    // The defaulted comparison compares the shared pointers by address, so two answers agree only
    // if they name the same declaration, not an equal-looking one.
    struct Answers {
      bool newSymbol, extended, onCycle;
      std::shared_ptr<VarAssignment> declaration, fromName;
      bool operator==(const Answers&) const = default;
    };
    auto ask = [](const ModelDeclaration& m, const char* name) {
      return Answers{m.hasNewSymbol(name), m.isExtendedSymbol(name), m.isOnBaseCycle(), m.lookupDeclaration(name),
                     m.lookupDeclarationFromName(name)};
    };
    // These reference answers must be collected before the memo is opened, otherwise the index
    // would be compared with itself. They lie model by model, five names each: entry 13 is model
    // 13 / 5 = 2 and name 13 % 5 = 3, which is "d".
    std::vector<Answers> walked;
    for (const auto& m : models)
      for (const char* name : names) walked.push_back(ask(*m, name));
    // A chain said to extend no symbol extends none of the names.
    for (std::size_t k = 0; k < walked.size(); ++k) {
      const auto& m = *models[k / std::size(names)];
      // The check goes one way: extendsNoSymbol may answer false for a chain that extends none of
      // these names, but when it answers true each of the five must be unextended.
      if (m.extendsNoSymbol()) {
        EXPECT_FALSE(walked[k].extended) << "forest " << forest << " " << m.getName();
      }
    }
    // Opened only once the forest is complete. Its links and symbols stay unchanged while the
    // questions are asked, so a remembered answer cannot go stale.
    ModelDeclaration::LookupMemo memo;
    // The first round fills the memo while it answers; the second asks in a new order with the
    // memo already filled.
    for (int round = 0; round < 2; ++round) {
      // Shuffled, so that chains are placed from any of their models first.
      std::vector<std::size_t> order(walked.size());
      for (std::size_t k = 0; k < order.size(); ++k) order[k] = k;
      std::shuffle(order.begin(), order.end(), random);
      for (std::size_t k : order) {
        const auto& m = *models[k / std::size(names)];
        const char* name = names[k % std::size(names)];
        EXPECT_TRUE(ask(m, name) == walked[k]) << "forest " << forest << " round " << round << " " << m.getName()
                                               << "." << name;
      }
    }
    // Bases and traits may form loops of shared pointers, so the links are cut by hand before the
    // vector goes. No question is asked of the memo after this.
    for (const auto& m : models) m->unbind();
  }
}

TEST(ModelDeclaration, CountMembersFollowsTheBaseChain) {
  auto base = model("Base", {assign({"a"}), method("f")});
  auto m = model("M", {assign({"b"})});
  EXPECT_EQ(m->countMembers(), 1u);
  m->setExtends(base);
  UnbindAtExit release{m};
  withTrait(m, traitModel("T", {assign({"t"})}));
  // One own member plus the two of Base, where the method f counts like an assignment; t in the
  // trait is left out.
  EXPECT_EQ(m->countMembers(), 3u) << "trait members do not count";
}

// M is Base, M with T. Each place declares something the queries can find.
struct SearchFixture : ::testing::Test {
  std::shared_ptr<ModelDeclaration> base = model("Base");
  std::shared_ptr<ModelDeclaration> trait = traitModel("T");
  std::shared_ptr<ModelDeclaration> m = model("M");
  // This x and baseX share a name but are separate nodes with different types, so a search that
  // returns the wrong one is caught.
  std::shared_ptr<VarAssignment> ownX = declare({"x"}, "Real");
  std::shared_ptr<MethodDeclaration> ownF = method("f");
  // Has three target segments and no type: searches by name match its last segment, c, while
  // searches for declarations pass it by.
  std::shared_ptr<VarAssignment> dotted = assign({"a", "b", "c"});
  std::shared_ptr<MethodDeclaration> traitG = method("g");
  std::shared_ptr<VarAssignment> traitY = declare({"y"}, "Real");
  std::shared_ptr<VarAssignment> baseX = declare({"x"}, "Int");
  std::shared_ptr<VarAssignment> baseZ = declare({"z"}, "Real");
  std::shared_ptr<MethodDeclaration> baseH = method("h");

  // The order of the adopt calls matters, since the lists expected in ListsAcrossTheChain follow
  // the order of members within each model.
  void SetUp() override {
    adopt(m, ownX);
    adopt(m, ownF);
    adopt(m, dotted);
    adopt(trait, traitG);
    adopt(trait, traitY);
    adopt(base, baseX);
    adopt(base, baseZ);
    adopt(base, baseH);
    m->setExtends(base);
    withTrait(m, trait);
  }
  void TearDown() override {
    for (auto& x : {m, base, trait}) x->unbind();
  }
};

// Each row runs one query on M. Most searches take M's own members and then Base; the one for
// methods by type also looks in the trait, which is why g is found there and not by
// findFirstMember. Excluding assignments hides both x declarations, so that row finds nothing
// instead of falling back to Base.
TEST_F(SearchFixture, FirstMemberSearchPlan) {
  struct Case {
    const char* query;
    std::shared_ptr<Node> found, expected;
  } cases[] = {
      {"findFirstMember x: own first", m->findFirstMember("x"), ownX},
      {"findFirstMember c: last target segment", m->findFirstMember("c"), dotted},
      {"findFirstMember z: base", m->findFirstMember("z"), baseZ},
      {"findFirstMember g: traits are not searched", m->findFirstMember("g"), nullptr},
      {"findFirstMember h: base method", m->findFirstMember("h"), baseH},
      {"exclude assignments, x", m->findFirstMemberExcludeType("x", NodeType::VarAssignment), nullptr},
      {"exclude methods, x", m->findFirstMemberExcludeType("x", NodeType::MethodDeclaration), ownX},
      {"exclude assignments, h", m->findFirstMemberExcludeType("h", NodeType::VarAssignment), baseH},
      {"of type method, g: traits for methods", m->findFirstMemberOfType("g", NodeType::MethodDeclaration), traitG},
      {"of type assignment, y: no traits", m->findFirstMemberOfType("y", NodeType::VarAssignment), nullptr},
      {"of type assignment, z", m->findFirstMemberOfType("z", NodeType::VarAssignment), baseZ},
      {"of type method, x", m->findFirstMemberOfType("x", NodeType::MethodDeclaration), nullptr},
      {"with type x", m->findFirstMemberWithType("x"), ownX},
      {"with type z", m->findFirstMemberWithType("z"), baseZ},
      {"with type c: three segments", m->findFirstMemberWithType("c"), nullptr},
  };
  // The queries already ran while the table was built; this loop only compares, and the query text
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.found, c.expected) << c.query;
}

TEST_F(SearchFixture, ListsAcrossTheChain) {
  EXPECT_EQ(m->findMembers("x"), (std::vector<std::shared_ptr<Node>>{baseX, ownX})) << "deepest base first";
  EXPECT_TRUE(m->findMembers("a").empty()) << "a.b.c is not a declaration";
  // Unlike findMembers, this lists the model's own members before those of the base. The trait's g
  // is not included.
  EXPECT_EQ(m->findMembersOfType(NodeType::MethodDeclaration), (std::vector<std::shared_ptr<Node>>{ownF, baseH}));

  // Sorted by name: nearest declaration of each.
  EXPECT_EQ(m->getOuterMembers(),
            (std::vector<std::shared_ptr<Node>>{ownF, traitG, baseH, ownX, traitY, baseZ}));
  // Base attributes come first, and both x stay because each is a full declaration. The trait's y
  // and the untyped a.b.c are left out.
  EXPECT_EQ(m->findAttributesInOrder(),
            (std::vector<std::shared_ptr<VarAssignment>>{baseX, baseZ, ownX}));
}

// M assigns x a value and re-types y, and neither line declares a new attribute. The result keeps
// Base's x and y in their places and adds only z.
TEST(ModelDeclaration, AttributesInOrderSkipRetypesAndReassignments) {
  auto base = model("Base");
  auto x = declare({"x"}, "Real");
  auto y = declare({"y"}, "Real");
  adopt(base, x);
  adopt(base, y);
  auto m = model("M");
  m->setExtends(base);
  auto z = declare({"z"}, "Real");
  adopt(m, assign({"x"}, number("1")));
  adopt(m, z);
  adopt(m, VarAssignment::create(idents({"y"}), Token::Keyword(TokenType::Becomes), idents({"Int"}), {}, {}, nullptr));
  UnbindAtExit release{m, base};
  EXPECT_EQ(m->findAttributesInOrder(), (std::vector<std::shared_ptr<VarAssignment>>{x, y, z}));
}

// M adopts b before a, yet the result is a, b, c: the list is sorted by name, not by position. For
// b, M's method hides the one in Base.
TEST(ModelDeclaration, OuterMembersPreferTheModelOverItsBase) {
  auto base = model("Base");
  auto baseB = method("b");
  auto c = method("c");
  adopt(base, baseB);
  adopt(base, c);
  auto m = model("M");
  auto b = method("b");
  auto a = method("a");
  adopt(m, b);
  adopt(m, a);
  m->setExtends(base);
  UnbindAtExit release{m, base};
  EXPECT_EQ(m->getOuterMembers(), (std::vector<std::shared_ptr<Node>>{a, b, c}));
}

// The result runs from the trait's base through the trait to the model's own members: u, then v
// and g, then x, the re-typing of x, and f.
TEST(ModelDeclaration, CollapsedMembersFoldTraitsIn) {
  // trait T is TB: TB declares u; T declares v, re-types w (becomes), has g.
  auto tb = traitModel("TB");
  auto u = declare({"u"}, "Real");
  adopt(tb, u);
  auto t = traitModel("T");
  t->setExtends(tb);
  auto v = declare({"v"}, "Real");
  auto g = method("g");
  adopt(t, v);
  // This line re-types w, which nothing here declares, and it does not appear in the collapsed
  // list.
  adopt(t, VarAssignment::create(idents({"w"}), Token::Keyword(TokenType::Becomes), idents({"Int"}), {}, {}, nullptr));
  adopt(t, g);
  // M with T: declares x, re-assigns v (declared in the trait), has f.
  auto m = model("M");
  auto x = declare({"x"}, "Real");
  auto f = method("f");
  auto vAgain = assign({"v"}, number("2"));
  // The target types are set by hand, tying the line to the declaration it assigns. Here that is
  // the trait's v, and the collapsed list holds v itself but not this line.
  vAgain->setTargetTypes({v});
  // Despite the variable's name this line re-types x, declared in M itself. It stays in the
  // collapsed list as an entry of its own, beside x.
  auto vRetyped = VarAssignment::create(idents({"x"}), Token::Keyword(TokenType::Becomes), idents({"Int"}), {}, {},
                                        nullptr);
  vRetyped->setTargetTypes({x});
  adopt(m, x);
  adopt(m, vAgain);
  adopt(m, vRetyped);
  adopt(m, f);
  withTrait(m, t);
  UnbindAtExit release{m, t, tb};
  EXPECT_EQ(m->collapseMembers(), (std::vector<std::shared_ptr<Node>>{u, v, g, x, vRetyped, f}));
}

TEST(ModelDeclaration, SymbolTables) {
  auto base = model("Base");
  auto m = model("M");
  m->setExtends(base);
  UnbindAtExit release{m, base};
  auto first = declare({"x"}, "Real");
  base->setIsNewSymbol("x", first);
  // A second declaration under the same key is ignored, not put in place of the first.
  base->setIsNewSymbol("x", declare({"x"}, "Int"));
  EXPECT_EQ(m->lookupDeclaration("x"), first) << "the first record stays";
  EXPECT_TRUE(m->hasNewSymbol("x"));
  EXPECT_FALSE(base->hasNewSymbol("y"));
  // The key is compared as a whole, so recording a.b says nothing about a. The question also
  // passes from M to its base.
  base->setIsExtendedSymbol("a.b");
  EXPECT_TRUE(m->isExtendedSymbol("a.b"));
  EXPECT_FALSE(base->isExtendedSymbol("a"));

  // A method under the key goes on to the traits and the base.
  m->setIsNewSymbol("x", method("x"));
  EXPECT_EQ(m->lookupDeclaration("x"), first);
  auto t = traitModel("T");
  release.nodes.push_back(t);
  auto fromTrait = declare({"y"}, "Real");
  t->setIsNewSymbol("y", fromTrait);
  withTrait(m, t);
  // The two numbers passed with these segments are the first and last index, both included: 1, 1
  // asks for y, 2, 2 for x and 1, 2 for the joined key y.x.
  auto segments = idents({"this", "y", "x"});
  EXPECT_EQ(m->lookupDeclarationFromSegments(segments, 1, 1), fromTrait);
  EXPECT_EQ(m->lookupDeclarationFromSegments(segments, 2, 2), first);
  EXPECT_EQ(m->lookupDeclaration("y"), nullptr) << "lookupDeclaration skips traits";
  auto ab = declare({"a", "b"}, "Real");
  // The record answers to the key it was stored under, y.x, although the declaration's own target
  // is a.b.
  m->setIsNewSymbol("y.x", ab);
  EXPECT_EQ(m->lookupDeclarationFromSegments(segments, 1, 2), ab);
  // Three segments end at index 2, so a last index of 3 must give null instead of reading beyond
  // the vector.
  EXPECT_EQ(m->lookupDeclarationFromSegments(segments, 1, 3), nullptr) << "index past the list";
}

TEST(ModelDeclaration, IsEmpty) {
  EXPECT_TRUE(model("OnlyMethods", {method("f")})->isEmpty());
  EXPECT_FALSE(model("Valued", {assign({"x"}, number("1"))})->isEmpty());

  auto inner = model("Inner");
  auto holder = model("Holder");
  UnbindAtExit release{inner, holder};
  auto slot = declare({"i"}, "Inner");
  // The type is set by hand: isEmpty follows the model the attribute's type refers to, not the
  // written name.
  slot->setType(inner);
  adopt(holder, slot);
  EXPECT_TRUE(holder->isEmpty()) << "an empty model-typed attribute without value";
  auto real = declare({"r"}, "Real");
  real->setType(PrimitiveType::create(PrimitiveTypeType::Real));
  // Even without a value, an attribute of primitive type makes Inner non-empty, and Holder changes
  // its answer through the type of i.
  adopt(inner, real);
  EXPECT_FALSE(holder->isEmpty());

  auto withInvalidTrait = model("W");
  release.nodes.push_back(withInvalidTrait);
  // T has no members, so the invalid mark alone makes the model non-empty. An invalid base is
  // treated the other way round below.
  withTrait(withInvalidTrait, traitModel("T"))->setValid(false);
  EXPECT_FALSE(withInvalidTrait->isEmpty());

  auto invalidBase = model("B", {assign({"x"}, number("1"))});
  invalidBase->setValid(false);
  auto derived = model("D");
  derived->setExtends(invalidBase);
  EXPECT_TRUE(derived->isEmpty()) << "an invalid base is ignored";
  // Being invalid matters only when the model is reached as a base; asked directly, it still
  // reports its valued member.
  EXPECT_FALSE(invalidBase->isEmpty());
}

// A declaration with one target segment keeps a model initializable; one with two, such as a.b,
// does not, even when only a base holds it.
TEST(ModelDeclaration, IsInitializable) {
  auto m = model("M");
  auto base = model("Base");
  UnbindAtExit release{m, base};
  adopt(m, declare({"x"}, "Real"));
  EXPECT_TRUE(m->isInitializable());
  adopt(base, declare({"a", "b"}, "Real"));
  m->setExtends(base);
  EXPECT_FALSE(m->isInitializable()) << "a nested declaration in the base";
}

TEST(ModelDeclaration, EditingAndAnnotations) {
  auto a = assign({"a"});
  auto b = assign({"b"});
  auto c = assign({"c"});
  auto m = model("M", {a, b, c});
  // Members are removed by identity: this new node reads like a but is not in the list, so all
  // three stay.
  m->removeMember(assign({"a"}));
  EXPECT_EQ(m->getMembers().size(), 3u);
  m->removeMember(b);
  EXPECT_EQ(m->getMembers(), (std::vector<std::shared_ptr<Node>>{a, c}));
  a->setValid(false);
  m->removeInvalidMembers();
  EXPECT_EQ(m->getMembers(), (std::vector<std::shared_ptr<Node>>{c}));
  // Adding does not filter by validity: a is still marked invalid and goes back in, giving c, a
  // and b.
  m->extendMembers({a, b});
  EXPECT_EQ(m->getMembers().size(), 3u);

  auto k1 = Annotation::create(ident("k"), number("1"));
  auto other = Annotation::create(ident("j"), number("2"));
  auto k2 = Annotation::create(ident("k"), number("3"));
  // An annotation with another name sits between the two named k, so the search must go on past
  // its first match and keep the order of insertion.
  for (auto& an : {k1, other, k2}) m->appendToAnnotations(an);
  EXPECT_EQ(m->findModelAnnotations("k"), (std::vector<std::shared_ptr<Annotation>>{k1, k2}));
}

// A user can write A is B, B is A, or a trait that names its own user. Every
// walk must end and answer as if the chain stopped at the repeated model.
TEST(ModelDeclaration, CyclicChainsTerminate) {
  auto a = model("A");
  auto b = model("B");
  a->setExtends(b);
  b->setExtends(a);
  auto t = traitModel("T");
  // Three kinds of loop are built here: A and B as each other's base, T as its own trait, and,
  // further down, an attribute of B whose type is A.
  withTrait(t, t);
  withTrait(a, t);
  adopt(a, declare({"x"}, "Real"));
  auto typed = declare({"self"}, "A");
  typed->setType(a);
  adopt(b, typed);

  EXPECT_EQ(a->findFirstMember("nope"), nullptr);
  EXPECT_EQ(a->findFirstMemberExcludeType("nope", NodeType::MethodDeclaration), nullptr);
  EXPECT_EQ(a->findFirstMemberOfType("nope", NodeType::MethodDeclaration), nullptr);
  EXPECT_EQ(a->findFirstMemberWithType("nope"), nullptr);
  // A's members must be collected once, although the chain from B leads back to A.
  EXPECT_EQ(a->findMembers("x").size(), 1u);
  EXPECT_EQ(a->findMembersOfType(NodeType::VarAssignment).size(), 2u);
  // Only A's own x: collapsing folds in traits, and T has no members, but it does not bring in B's
  // attribute.
  EXPECT_EQ(a->collapseMembers().size(), 1u);
  EXPECT_EQ(a->getOuterMembers().size(), 2u);
  EXPECT_EQ(a->findAttributesInOrder().size(), 2u);
  EXPECT_EQ(a->lookupDeclaration("nope"), nullptr);
  EXPECT_EQ(a->lookupDeclarationFromSegments(idents({"nope"}), 0, 0), nullptr);
  EXPECT_FALSE(a->hasNewSymbol("nope"));
  EXPECT_FALSE(a->isExtendedSymbol("nope"));
  EXPECT_FALSE(a->isEmpty());
  EXPECT_TRUE(a->isInitializable());
  EXPECT_EQ(a->countMembers(), 2u);
  EXPECT_TRUE(a->isAssignableTo(b));
  EXPECT_FALSE(a->isAssignableTo(model("C")));
  // A uses T, which makes A assignable to T but not T to A.
  EXPECT_FALSE(t->isAssignableTo(a));

  auto init = InitializerType::create(Initializer::create({}, Token(), Token()));
  EXPECT_FALSE(init->isAssignableTo(b));

  // The links form loops, so they are cut explicitly at the end.
  for (auto& m : {a, b, t}) m->unbind();
}

TEST(ModelDeclaration, UnbindReleasesTheModel) {
  auto doc = Document::create("d", {});
  auto base = model("Base");
  auto m = model("M");
  // Document and model are linked both ways, as are the model and its members, annotations and
  // deletions. The test shows that one unbind on the document is enough for all of them to be
  // freed.
  doc->appendToMembers(m);
  doc->appendToMembers(base);
  m->setOwningDocument(doc);
  m->setExtends(base);
  auto x = declare({"x"}, "Real");
  adopt(m, x);
  x->setOwningDocument(doc);
  auto an = Annotation::create(ident("k"), number("1"));
  an->setOwningModel(m);
  m->appendToAnnotations(an);
  withTrait(m, traitModel("T"));
  auto deletion = Deletion::create(idents({"y"}));
  deletion->setOwningModel(m);
  m->appendToDeletions(deletion);
  // The path refers to the model and to one of its members, so a sort result stored in the model
  // leads back to the model itself.
  auto path = TopologicalPath::fromNode(m);
  path->appendNode(x);
  m->setTopologicalSort({path});

  // Weak pointers watch the two objects without keeping them alive.
  std::weak_ptr<ModelDeclaration> weakModel = m;
  std::weak_ptr<Document> weakDoc = doc;
  doc->unbind();
  EXPECT_EQ(m->getOwningDocument(), nullptr);
  EXPECT_EQ(m->getExtends(), nullptr);
  EXPECT_EQ(x->getOwningModel(), nullptr);
  // Unbinding leaves the path in the model's list but clears the node it refers to; likewise the
  // trait entry remains while its trait model is gone.
  EXPECT_EQ(m->getTopologicalSort().size(), 1u);
  EXPECT_EQ(path->getPath()[0].getNode(), nullptr);
  EXPECT_EQ(m->getTraits()[0]->getTraitModel(), nullptr);
  // The test's own shared pointers have to go before the final checks, since m or doc alone would
  // keep its object alive and make expired() false.
  path.reset();
  x.reset();
  an.reset();
  deletion.reset();
  m.reset();
  doc.reset();
  base.reset();
  EXPECT_TRUE(weakDoc.expired());
  EXPECT_TRUE(weakModel.expired());
}

}  // namespace
}  // namespace tavrin
