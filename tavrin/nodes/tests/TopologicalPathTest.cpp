// Topological paths: steps, texts, comparisons, the path of `this`, edges.
#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>
#include <spdlog/spdlog.h>

#include <sstream>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;
using Path = TopologicalPath::Ptr;

// createInto adds to the vector without clearing it, and returns the number of symbol steps, not
// of all steps: a model or trait adds one step but returns 0. The calls add 3, 1, 1, 1 and 0
// steps, which gives the 6 checked below.
TEST(PathNode, StepsOfEachNodeKind) {
  std::vector<PathNode> steps;
  EXPECT_EQ(PathNode::createInto(assign({"a", "b", "c"}), steps), 3u);
  EXPECT_EQ(PathNode::createInto(model("M"), steps), 0u);
  EXPECT_EQ(PathNode::createInto(TraitImpl::create(idents({"T"})), steps), 0u);
  EXPECT_EQ(PathNode::createInto(Annotation::create(ident("k"), number("1")), steps), 1u);
  EXPECT_EQ(PathNode::createInto(number("1"), steps), 0u);
  ASSERT_EQ(steps.size(), 6u);
  EXPECT_EQ(steps[2].getSymbol(), "c");
  // The index is the segment's place within its own assignment, counted from 0, so c in a.b.c has
  // 2.
  EXPECT_EQ(steps[2].getIndex(), 2u);
  EXPECT_TRUE(steps[3].isModel());
  EXPECT_TRUE(steps[4].isModel());
  EXPECT_EQ(steps[5].getSymbol(), "k");
  // An annotation's single step carries index 1, not 0.
  EXPECT_EQ(steps[5].getIndex(), 1u);
  EXPECT_TRUE(steps[3] == steps[4]) << "a model step equals a trait step";
}

// Steps answer from the node they were made from at the time of the question. The tree is
// therefore changed after the steps are built, and the same steps are asked again.
TEST(PathNode, QueriesPerKind) {
  auto doc = Document::create("src", {});
  doc->appendToNamespace("A");
  auto m = model("M", {}, Token::Keyword(TokenType::Const));
  m->setOwningDocument(doc);
  auto line = VarAssignment::create({ident("a", 4, 1), ident("b", 4, 3), ident("c", 4, 5)}, Token::None(), {}, {}, {},
                                    number("1"));
  std::vector<PathNode> steps;
  // After both calls, step 0 is the model and steps 1 to 3 are a, b and c.
  PathNode::createInto(m, steps);
  PathNode::createInto(line, steps);
  EXPECT_TRUE(steps[0].isConstModel());
  // The document's namespace comes before the model's name, so this needs the owning document set
  // above.
  EXPECT_EQ(steps[0].toString(), "A.M");
  EXPECT_EQ(steps[0].getSourceId(), "src");
  EXPECT_EQ(steps[0].getType(), m);
  // Each segment keeps its own token, so the step for c gives column 5 and not the start of the
  // line.
  EXPECT_EQ(steps[3].getNameToken().column, 5u);
  // The assignment was given no owning document, so its steps have no source to name and answer
  // with a placeholder text.
  EXPECT_EQ(steps[3].getSourceId(), "<null>");
  EXPECT_TRUE(steps[3].getValue()->isConstant());
  EXPECT_EQ(steps[1].getType(), nullptr);
  auto ta = declare({"a"}, "Real");
  ta->setType(PrimitiveType::create(PrimitiveTypeType::Real));
  // One target type for three segments: a at index 0 is covered, while b at index 1 must give null
  // and not read past the end.
  line->setTargetTypes({ta});
  EXPECT_EQ(steps[1].getType(), ta->getType()) << "the target type at the step's index";
  EXPECT_EQ(steps[2].getType(), nullptr) << "target types too short";
  auto tb = declare({"b"}, "Int");
  tb->setType(PrimitiveType::create(PrimitiveTypeType::Int));
  line->setTargetTypes({ta, tb});
  EXPECT_EQ(steps[2].getType(), tb->getType()) << "each segment its own target's type";
  line->setType(m);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(steps[i].getType(), m) << "a written type wins, step " << i;

  auto trait = TraitImpl::create(idents({"T"}));
  std::vector<PathNode> traitStep;
  PathNode::createInto(trait, traitStep);
  // Before a trait model is set, the step has no name to give and answers with an empty token.
  EXPECT_EQ(traitStep[0].getNameToken().type, TokenType::None);
  trait->setTraitModel(m);
  trait->setOwningModel(m);
  // With a trait model, the name token is the model's. The step's text stays empty all the same,
  // as checked below.
  EXPECT_EQ(traitStep[0].getNameToken().lexeme, "M");
  EXPECT_EQ(traitStep[0].getSourceId(), "src");
  EXPECT_EQ(traitStep[0].toString(), "");
  trait->unbind();
}

// M and S paths of the calculateThisPath examples: a model node holds a model
// declaration, a symbol node a one-segment assignment.
Path pathOf(const std::string& shape) {
  auto path = TopologicalPath::fromEmpty();
  int i = 0;
  for (char c : shape) {
    // The position is part of the name, so "MSM" becomes M0, S1, M2. Each step has its own node,
    // and no model repeats.
    std::string n(1, c);
    n += std::to_string(i++);
    if (c == 'M')
      path->appendNode(model(n));
    else
      path->appendNode(VarAssignment::create({ident(n)}, Token::None(), {}, {}, {}, nullptr));
  }
  return path;
}

// Turns a path back into the letters pathOf reads, so that only the order of step kinds is
// compared and not the names.
std::string shapeOf(const TopologicalPath& path) {
  std::string out;
  for (const auto& p : path.getPath()) out += p.isModel() ? 'M' : 'S';
  return out;
}

// The examples fit one rule: go back from the last symbol over its run of symbols, then drop the
// run of models before that, unless that run starts the path. In MSMMS the last S is passed and MM
// dropped, which leaves MS. In MSM the last symbol is step 1, and the M before it starts the path,
// so M is left. Without symbols the whole path stays.
TEST(TopologicalPath, CalculateThisPathExamples) {
  struct Case {
    const char* path;
    const char* thisPath;
  } cases[] = {
      {"M", "M"},       {"S", ""},       {"MSS", "M"},  {"MSMS", "MS"},
      {"MSMMS", "MS"},  {"MMS", "MM"},   {"MM", "MM"},  {"MSM", "M"},
      {"", ""},
  };
  for (const auto& c : cases) {
    auto path = pathOf(c.path);
    auto self = path->calculateThisPath();
    EXPECT_EQ(shapeOf(*self), c.thisPath) << c.path;
    // Read in place (analysis and evaluation do), the same length.
    EXPECT_EQ(path->thisPathLength(), self->getPath().size()) << c.path;
    // The result is a prefix of copies: the same syntax nodes.
    for (std::size_t i = 0; i < self->getPath().size(); ++i)
      EXPECT_EQ(self->getPath()[i].getNode(), path->getPath()[i].getNode());
  }
}

// Ranges of model steps only, told from runs: empty ranges hold none.
TEST(TopologicalPath, OnlyModelSteps) {
  // The range takes in from and leaves out to. In MSMMS, 2..4 covers the two models at 2 and 3,
  // while 2..5 also reaches the symbol at 4. A reversed range such as 4..2 counts as empty and
  // gives true.
  const struct {
    const char* shape;
    std::size_t from, to;
    bool only;
  } cases[] = {
      {"MSMMS", 2, 4, true},  {"MSMMS", 3, 4, true},  {"MSMMS", 1, 4, false}, {"MSMMS", 2, 5, false},
      {"MSMMS", 4, 4, true},  {"MSMMS", 4, 2, true},  {"MMMS", 0, 3, true},   {"SMSM", 1, 4, false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pathOf(c.shape)->onlyModelSteps(c.from, c.to), c.only) << c.shape << " " << c.from << ".." << c.to;
}

// The length of `this` is kept once asked for: a working path asked at each
// depth, grown, popped and cut, answers as a fresh path of its shape does.
TEST(TopologicalPath, ThisPathLengthFollowsChanges) {
  auto path = TopologicalPath::fromEmpty();
  std::string shape;
  // Captures path and shape by reference, so each change to the path must be made to shape as well
  // before this is called.
  auto expectFresh = [&](const char* when) {
    EXPECT_EQ(path->thisPathLength(), pathOf(shape)->thisPathLength()) << when << " " << shape;
  };
  // Asking after every append means that a length is already stored when the next change comes.
  // The lengths run 1, 1, 1, 2, 2, 2, 2, 5, so a value left over from an earlier depth shows up.
  for (char c : std::string("MSMSSMMS")) {
    shape += c;
    const std::string n = std::string(1, c) + std::to_string(shape.size() - 1);
    if (c == 'M')
      path->appendNode(model(n));
    else
      path->appendNode(VarAssignment::create({ident(n)}, Token::None(), {}, {}, {}, nullptr));
    expectFresh("grown to");
  }
  // Removes the last symbol, which takes the length from 5 back to 2. The cut to MSM below then
  // gives 1.
  path->pop();
  shape.pop_back();
  expectFresh("popped to");
  path->truncate(3);
  shape.resize(3);
  expectFresh("cut to");
  // A copy asked before its source changes keeps its own answer.
  auto kept = TopologicalPath::copy(*path, 0);
  EXPECT_EQ(kept->thisPathLength(), 1u);
  // One node with two segments adds two symbol steps, hence the "SS". The shape becomes MSMSS with
  // length 2, while the copy stays at 1.
  path->appendNode(assign({"x", "y"}));
  shape += "SS";
  expectFresh("grown again to");
  EXPECT_EQ(kept->thisPathLength(), 1u);
}

TEST(TopologicalPath, AppendAndPop) {
  auto m = model("M");
  auto path = TopologicalPath::fromNode(m);
  path->appendNode(assign({"a", "b", "c"}));
  EXPECT_EQ(path->getPath().size(), 4u);
  EXPECT_EQ(path->symbolCount(), 3u);
  auto longer = TopologicalPath::fromAppend(path, Annotation::create(ident("k"), number("1")));
  // The annotation counts as a symbol step, so 3 becomes 4.
  EXPECT_EQ(longer->getSymbolCount(), 4u);
  EXPECT_EQ(path->getPath().size(), 4u) << "fromAppend copies";
  // pop removes the last appended node with its whole group of steps: a, b and c go together and
  // only the model is left.
  path->pop();
  EXPECT_EQ(path->getPath().size(), 1u);
  EXPECT_EQ(path->symbolCount(), 0u);
  auto empty = TopologicalPath::fromEmpty();
  // Popping an empty path does nothing, and the queries below answer with empty texts, null or
  // false.
  empty->pop();
  EXPECT_EQ(empty->getRoot(), "");
  EXPECT_EQ(empty->getValue(), nullptr);
  EXPECT_FALSE(empty->detectLoop() || empty->isDefault() || empty->isEmpty());
  EXPECT_EQ(empty->toSymbolString(), "");

  // The limit counts steps and not symbols: the first 2 steps are M and a, so one symbol is left.
  EXPECT_EQ(TopologicalPath::copyUntil(*longer, 2)->symbolCount(), 1u);
  EXPECT_EQ(TopologicalPath::copy(*longer, 0)->getPath().size(), 5u);
  EXPECT_EQ(TopologicalPath::fromNodes({m, assign({"x"})})->toString(), "M.x");
}

// Copies and prefixes share their steps; growing, shortening and growing
// again any one of them never changes what another holds.
TEST(TopologicalPath, PathsSharingStepsNeverSeeEachOthersChanges) {
  // Each path is changed while others hold the same steps, and no text is checked until all the
  // changes are done. A write into shared steps by a later change would therefore show in an
  // earlier path.
  auto work = TopologicalPath::fromNode(model("M"));
  work->appendNode(assign({"a"}));
  auto kept = TopologicalPath::copy(*work, 0);
  EXPECT_EQ(TopologicalPath::sharedSteps(*kept, *work), 2u) << "a copy shares the steps";
  work->appendNode(assign({"b", "c"}));
  auto keptDeep = TopologicalPath::copy(*work, 0);
  auto prefix = TopologicalPath::copyUntil(*keptDeep, 2);
  // Takes b and c off together, while keptDeep and prefix still hold steps from that list. The d
  // that follows must not overwrite b for them.
  work->pop();
  work->appendNode(assign({"d"}));
  kept->appendNode(assign({"e"}));
  auto appended = TopologicalPath::fromAppend(work, assign({"f"}));
  prefix->appendNode(assign({"g"}));
  keptDeep->truncate(2);
  keptDeep->appendNode(assign({"h"}));

  const struct {
    const char* name;
    TopologicalPath::Ptr path;
    const char* text;
    std::uint64_t symbols;
  } cases[] = {
      {"working path", work, "M.a.d", 2},     {"first copy, grown", kept, "M.a.e", 2},
      {"deep copy, cut and grown", keptDeep, "M.a.h", 2},
      {"prefix, grown", prefix, "M.a.g", 2}, {"appended", appended, "M.a.d.f", 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path->toString(), c.text) << c.name;
    EXPECT_EQ(c.path->symbolCount(), c.symbols) << c.name;
    // Takes the last character of the text as the last symbol, which works only because each name
    // here is one letter and each path ends in a symbol.
    EXPECT_EQ(c.path->symbolAt(c.symbols - 1), std::string(1, c.text[std::string(c.text).size() - 1])) << c.name;
  }
}

// A path kept from the working path holds the working path's steps rather
// than a copy of them, and keeps what it holds while the working path grows,
// shortens and grows again after it.
TEST(TopologicalPath, KeptPathsHoldTheWorkingPathsSteps) {
  // The working path goes through M.A, M.A.a.B, M.A.a.C and M.A.a.C.d, and a path is kept at the
  // first three of these stages.
  auto work = TopologicalPath::fromNodes({model("M"), model("A")});
  auto x = TopologicalPath::fromAppend(work, assign({"x"}));
  work->appendNode(assign({"a"}));
  work->appendNode(model("B"));
  auto yz = TopologicalPath::fromAppend(work, assign({"y", "z"}));
  // Equal addresses prove that the steps are the same objects. Equal texts would also hold for
  // copies.
  EXPECT_EQ(&x->getPath()[0], &yz->getPath()[0]) << "kept paths share the working path's steps";
  // Cuts off B while yz still holds it, so C can't be written into B's place in the list yz reads.
  work->truncate(3);
  work->appendNode(model("C"));
  auto w = TopologicalPath::fromAppend(work, assign({"w"}));
  work->appendNode(assign({"c"}));
  work->truncate(4);
  work->appendNode(assign({"d"}));
  EXPECT_EQ(&w->getPath()[0], &work->getPath()[0]) << "grown again in place past the kept steps";
  // Paths holding one list's first steps share those, however their steps
  // go on: the working path's own list, a kept path's head.
  EXPECT_EQ(TopologicalPath::sharedSteps(*x, *yz), 2u);
  // Both paths begin M.A.a.C, so four steps are equal, but only the first three are held in
  // common.
  EXPECT_EQ(TopologicalPath::sharedSteps(*w, *work), 3u) << "its copied tail is not shared";
  EXPECT_EQ(TopologicalPath::sharedSteps(*x, *work), 2u);
  EXPECT_EQ(TopologicalPath::sharedSteps(*yz, *yz), yz->getPath().size());
  // sharedSteps goes by identity: the same two models built into a separate path count 0.
  EXPECT_EQ(TopologicalPath::sharedSteps(*x, *TopologicalPath::fromNodes({model("M"), model("A")})), 0u)
      << "equal steps in lists of their own";
  // The first five steps are M.A.a.B.y, so z is left out and v follows y.
  auto prefix = TopologicalPath::copyUntil(*yz, 5);
  prefix->appendNode(assign({"v"}));
  // Far past the point where the working path was cut and grew again.
  auto deepWork = TopologicalPath::copy(*work, 0);
  // Cut down to M.A, this path then grows by ten symbols, b to k, so the kept path ends well
  // beyond the cut. With l it has 11 symbols.
  deepWork->truncate(2);
  for (const char* name : {"b", "c", "d", "e", "f", "g", "h", "i", "j", "k"}) deepWork->appendNode(assign({name}));
  auto deep = TopologicalPath::fromAppend(deepWork, assign({"l"}));
  // Cut to M.A.b and grown by m, while deep must keep c to l.
  deepWork->truncate(3);
  deepWork->appendNode(assign({"m"}));

  const struct {
    const char* name;
    TopologicalPath::Ptr path;
    const char* text;
    std::uint64_t symbols;
    const char* thisText;
  } cases[] = {
      {"kept first", x, "M.A.x", 1, "M.A"},
      {"kept before the working path was cut", yz, "M.A.a.B.y.z", 3, "M.A.a"},
      {"kept after it grew again", w, "M.A.a.C.w", 2, "M.A.a"},
      {"working path", work, "M.A.a.C.d", 2, "M.A.a"},
      {"prefix of a kept path, grown", prefix, "M.A.a.B.y.v", 3, "M.A.a"},
      {"kept far past a cut", deep, "M.A.b.c.d.e.f.g.h.i.j.k.l", 11, "M.A"},
      {"cut again", deepWork, "M.A.b.m", 2, "M.A"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.path->toString(), c.text) << c.name;
    EXPECT_EQ(c.path->symbolCount(), c.symbols) << c.name;
    const std::string text = c.text;
    // The text after the last dot is the last symbol, since each path in the table ends in one.
    EXPECT_EQ(c.path->symbolAt(c.symbols - 1), text.substr(text.rfind('.') + 1)) << c.name;
    EXPECT_EQ(c.path->calculateThisPath()->toString(), c.thisText) << c.name;
    EXPECT_TRUE(TopologicalPath::compare(*c.path, *TopologicalPath::copy(*c.path, 0))) << c.name;
  }
}

// Runs of model steps longer than a step can count back over: the symbols
// around them and the path of `this` are found across the whole run.
TEST(TopologicalPath, LongRunsOfModelSteps) {
  auto inner = model("I");
  auto path = TopologicalPath::fromNodes({model("M"), assign({"a"})});
  // 3 * 65535 + 5 = 196610 model steps, so a count held in 16 bits falls short several times over
  // and the walk back has to go on from where each count ends.
  const std::size_t run = 3 * 0xFFFF + 5;
  for (std::size_t i = 0; i < run; ++i) path->appendNode(inner);
  path->appendNode(assign({"b"}));
  // From b the walk must cross the whole run to reach a. The run doesn't start the path, so it is
  // dropped and M and a are left.
  EXPECT_EQ(path->thisPathLength(), 2u);
  // More symbol steps after the run than a walk keeps at hand.
  std::vector<std::size_t> expected{1, run + 2};
  for (std::size_t i = 0; i < 12; ++i) {
    // The size before the append is the index the new step will get.
    expected.push_back(path->getPath().size());
    const std::string name = "s" + std::to_string(i);
    path->appendNode(assign({name.c_str()}));
  }
  std::vector<std::size_t> symbols;
  path->forEachSymbolStep(0, path->getPath().size(), [&](std::size_t i) {
    symbols.push_back(i);
    // Returning true asks for the next symbol step, so the walk covers the whole range.
    return true;
  });
  EXPECT_EQ(symbols, expected);
  EXPECT_EQ(path->symbolAt(0), "a");
  // Symbols are counted without the models: a is 0, b is 1 and s0 is 2, so s11 is 13.
  EXPECT_EQ(path->symbolAt(13), "s11");
  // Removes b and all that follows it. The path now ends in the run, a is its last symbol, and
  // `this` shrinks to M alone.
  path->truncate(run + 2);
  EXPECT_EQ(path->thisPathLength(), 1u);
  // This cut falls inside the run, and the symbol count must still find the one symbol before it.
  path->truncate(run);
  EXPECT_EQ(path->symbolCount(), 1u);
}

// Outer types set on a step stay with the paths that hold it: a working
// path that grows again after a kept path does not type the kept steps.
TEST(TopologicalPath, OuterTypesStayWithTheStepsThatHoldThem) {
  const std::shared_ptr<Type> real = PrimitiveType::create(PrimitiveTypeType::Real);
  const std::shared_ptr<Type> integer = PrimitiveType::create(PrimitiveTypeType::Int);
  const std::vector<std::shared_ptr<Type>> last{real};
  auto work = TopologicalPath::fromNodes({model("M"), assign({"a"})});
  auto kept = TopologicalPath::fromAppend(work, assign({"b"}));
  work->appendNode(assign({"c"}));
  // Types only the symbol appended last, c. The kept path has b at the same position, and that
  // must stay without a type.
  work->setLastOuterTypes(last);
  EXPECT_EQ(kept->getPath()[2].getOuterType(), nullptr);
  // One type for each symbol of the kept path, a and b. The a step is also held by the working
  // path, whose own c must keep its Real.
  kept->setOuterTypes({integer, integer});
  EXPECT_EQ(work->getPath()[2].getOuterType(), real);
  // Goes back to M alone, so d takes the position of a in the working path and is given a type
  // there. The kept path must still find Int on its own a.
  work->truncate(1);
  work->appendNode(assign({"d"}));
  work->setLastOuterTypes(last);
  EXPECT_EQ(kept->getPath()[1].getOuterType(), integer);
  EXPECT_EQ(kept->getPath()[2].getOuterType(), integer);
}

// A path unbinds the steps it shares for every path that holds them, and the
// steps no kept path holds go with the working path: a model a step names
// (here the model whose sort holds the paths) is let go.
TEST(TopologicalPath, UnbindThroughASharedHead) {
  // Outlives the block below, so it can tell whether the model was freed once all local owners are
  // gone.
  std::weak_ptr<ModelDeclaration> weak;
  {
    auto m = model("M");
    auto work = TopologicalPath::fromNodes({m, assign({"a"})});
    auto shorter = TopologicalPath::fromAppend(work, assign({"x"}));
    work->appendNode(model("Deeper"));
    auto longer = TopologicalPath::fromAppend(work, assign({"y"}));
    // Puts the root model into the working path a second time, past the steps either kept path
    // holds. The reset below must release this step, or the model would stay alive.
    work->appendNode(m);
    work.reset();
    // Closes a cycle: the model owns the paths through its sort, and their first step holds the
    // model. Only unbinding breaks it.
    m->setTopologicalSort({shorter, longer});
    weak = m;

    // Clears M and a for the longer path too, since both paths hold those steps. The Deeper step
    // belongs to the longer path alone and keeps its node.
    shorter->unbind();
    const auto steps = longer->getPath();
    EXPECT_EQ(steps[0].getNode(), nullptr) << "unbound through the shorter path";
    EXPECT_NE(steps[2].getNode(), nullptr) << "past the shorter path's steps";
    // Unbinding the model also unbinds the paths in its sort, which clears what was left in the
    // longer one.
    m->unbind();
    for (const auto& step : longer->getPath()) EXPECT_EQ(step.getNode(), nullptr);
    EXPECT_EQ(longer->symbolAt(1), "y");
  }
  EXPECT_TRUE(weak.expired());
}

TEST(TopologicalPath, Texts) {
  auto doc = Document::create("d", {});
  doc->appendToNamespace("A");
  auto root = model("R");
  root->setOwningDocument(doc);
  auto inner = model("I");
  auto path = TopologicalPath::fromNodes({root, assign({"a"}), inner, assign({"b"})});
  EXPECT_EQ(path->toString(), "A.R.a.I.b");
  EXPECT_EQ(path->toSymbolString(), "A.R.a.b");
  EXPECT_EQ(path->getRoot(), "A.R");
  EXPECT_EQ(path->symbolAt(1), "b");
  // An index past the last symbol gives an empty text.
  EXPECT_EQ(path->symbolAt(2), "");
  auto withTraitStep = TopologicalPath::fromNodes({root, TraitImpl::create(idents({"T"})), assign({"x"})});
  // The trait step has an empty text but still gets its separator, hence the two dots.
  EXPECT_EQ(withTraitStep->toString(), "A.R..x");
  auto annotated = TopologicalPath::fromNodes({root, Annotation::create(ident("k"), number("1"))});
  EXPECT_EQ(annotated->toString(), "A.R.k");
}

// The member compareSymbols asks whether this path's symbols begin the other's, so order matters.
// The static one needs the same number of symbols and ignores inner models. compare goes step by
// step over paths of equal length, where a model step matches a trait step but not another model.
TEST(TopologicalPath, ComparisonTable) {
  auto m = model("M");
  auto m2 = model("M2");
  auto other = model("M3");
  auto trait = TraitImpl::create(idents({"T"}));
  auto a = assign({"a"});
  auto b = assign({"b"});
  Path ma = TopologicalPath::fromNodes({m, a});
  Path maM2b = TopologicalPath::fromNodes({m, a, m2, b});
  Path maM3b = TopologicalPath::fromNodes({m, a, other, b});
  Path maTb = TopologicalPath::fromNodes({m, a, trait, b});
  Path otherRoot = TopologicalPath::fromNodes({other, a});
  Path sameSymbols = TopologicalPath::fromNodes({m, assign({"a"})});

  struct Case {
    const char* what;
    bool result, expected;
  } cases[] = {
      {"prefix [M,a] of [M,a,M2,b]", ma->compareSymbols(*maM2b), true},
      {"prefix reversed", maM2b->compareSymbols(*ma), false},
      {"static, both orders", TopologicalPath::compareSymbols(*ma, *maM2b) ||
                                  TopologicalPath::compareSymbols(*maM2b, *ma),
       false},
      {"static, equal symbols, inner models differ", TopologicalPath::compareSymbols(*maM2b, *maM3b), true},
      {"static, different roots", TopologicalPath::compareSymbols(*ma, *otherRoot), false},
      {"static, symbols from other assignments", TopologicalPath::compareSymbols(*ma, *sameSymbols), true},
      {"compare, models differ in the middle", TopologicalPath::compare(*maM2b, *maM3b), false},
      {"compare, model against trait step", TopologicalPath::compare(*maM2b, *maTb), true},
      {"compare, lengths differ", TopologicalPath::compare(*ma, *maM2b), false},
      {"compare, itself", TopologicalPath::compare(*ma, *ma), true},
  };
  // The results were worked out when the table was built, so this loop only reports them by name.
  for (const auto& c : cases) EXPECT_EQ(c.result, c.expected) << c.what;

  // The set hashes the pointers and not the steps. The shortest path, M.a, limits the common
  // prefix to 2 here. Below, the two longer paths part at step 2, M2 against M3, and give 2 as
  // well.
  std::unordered_set<Path> set = {maM2b, maM3b, ma};
  EXPECT_EQ(TopologicalPath::commonPrefix(set)->getPath().size(), 2u);
  std::unordered_set<Path> diverging = {maM2b, maM3b};
  EXPECT_EQ(TopologicalPath::commonPrefix(diverging)->getPath().size(), 2u);
  std::unordered_set<Path> none;
  // With no paths there is still a path to return, one without steps.
  EXPECT_TRUE(TopologicalPath::commonPrefix(none)->getPath().empty());
}

TEST(TopologicalPath, LoopsDefaultsAndEmptiness) {
  auto m = model("M");
  // The same model node stands at the start and at the end, which is what makes the path a loop. A
  // model on its own is not one.
  auto loop = TopologicalPath::fromNodes({m, assign({"a"}), m});
  EXPECT_TRUE(loop->detectLoop());
  EXPECT_FALSE(TopologicalPath::fromNode(m)->detectLoop());

  auto typed = declare({"x"}, "Inner");
  auto inner = model("Inner");
  // The type is set by hand, since nothing here resolves the name "Inner". With a model as its
  // type and no value, x is both default and empty.
  typed->setType(inner);
  auto path = TopologicalPath::fromNodes({m, typed});
  EXPECT_TRUE(path->isDefault());
  EXPECT_TRUE(path->isEmpty());
  EXPECT_FALSE(TopologicalPath::fromNodes({m, assign({"x"})})->isDefault());
  // The same declaration with a value is no longer empty.
  auto valued = declare({"x"}, "Inner", name("y"));
  valued->setType(inner);
  EXPECT_FALSE(TopologicalPath::fromNodes({m, valued})->isEmpty());
}

TEST(TopologicalPath, OuterTypesAndTheirMismatchLog) {
  std::ostringstream log;
  auto sink = std::make_shared<spdlog::sinks::ostream_sink_st>(log);
  // The logger is shared by the whole process, and the sink writes to a local stream, so the old
  // logger must be back before the test ends. The checks in between are EXPECTs, which don't
  // return early, so the last line is reached even when one fails.
  auto previous = spdlog::default_logger();
  spdlog::set_default_logger(std::make_shared<spdlog::logger>("capture", sink));

  auto m = model("M");
  auto path = TopologicalPath::fromNodes({m, assign({"a", "b"})});
  auto real = PrimitiveType::create(PrimitiveTypeType::Real);
  auto integer = PrimitiveType::create(PrimitiveTypeType::Int);
  // Three types for two symbols are refused as a whole: no step gets a type, not even the first
  // two, and the mismatch is logged.
  path->setOuterTypes({real, integer, real});
  EXPECT_EQ(path->getPath()[1].getOuterType(), nullptr);
  EXPECT_NE(log.str().find("Mismatching length in TopologicalPath::setOuterTypes (3 != 2) for M.a.b"),
            std::string::npos)
      << log.str();
  path->setOuterTypes({real, integer});
  // Types are handed out to symbol steps in order and pass over models: the root gets none, a the
  // first and b the second.
  EXPECT_EQ(path->getPath()[0].getOuterType(), nullptr);
  EXPECT_EQ(path->getPath()[1].getOuterType(), real);
  EXPECT_EQ(path->getPath()[2].getOuterType(), integer);
  EXPECT_EQ(TopologicalPath::copy(*path, 0)->getPath()[2].getOuterType(), integer);

  spdlog::set_default_logger(previous);
}

TEST(TopologicalPath, DegreeAndUnbind) {
  auto m = model("M");
  auto literal = TopologicalPath::fromNodes({m, declare({"x"}, "Real", number("1"))});
  EXPECT_EQ(literal->getDegree(), 0);
  // Changes are added to the degree and don't replace it: 0 + 2 - 1 = 1.
  literal->updateDegree(2);
  literal->updateDegree(-1);
  EXPECT_EQ(literal->getDegree(), 1);

  std::weak_ptr<TopologicalPath> weak = literal;
  literal->setValid(false);
  // Unbinding drops the nodes but not the path's shape: the steps stay in place, and symbol texts
  // and the symbol count can still be read.
  literal->unbind();
  for (const auto& step : literal->getPath()) {
    EXPECT_EQ(step.getNode(), nullptr);
    EXPECT_FALSE(step.isValid());
  }
  EXPECT_EQ(literal->getPath()[1].getSymbol(), "x") << "a symbol keeps its text";
  EXPECT_EQ(literal->symbolCount(), 1u);
  EXPECT_FALSE(literal->isValid());
  EXPECT_EQ(literal->getPath()[1].getSourceId(), "<null>");
  literal.reset();
  // The local pointer was the last owner, so nothing reached from the path still refers back to
  // it.
  EXPECT_TRUE(weak.expired());
}

// A path keeps the kind of each step through unbind, so its symbol count
// still matches its symbol nodes, and it lets go of its outer types: a path
// stored in a model's sort whose outer type is that model must not keep it.
TEST(TopologicalPath, UnbindKeepsStepKindsAndReleasesOuterTypes) {
  std::weak_ptr<ModelDeclaration> weakModel;
  {
    auto m = model("M");
    auto inner = model("Inner");
    auto path = TopologicalPath::fromNodes({m, assign({"a"}), inner, assign({"b", "c"})});
    ASSERT_EQ(path->symbolCount(), 3u);
    // The types go to a, b and c. Using m as a type adds a second way back to the model, from its
    // sort through the path, so releasing the step nodes alone would not free it.
    path->setOuterTypes({m, inner, m});
    m->setTopologicalSort({path});
    weakModel = m;

    m->unbind();
    const auto& steps = path->getPath();
    EXPECT_TRUE(steps[0].isModel());
    EXPECT_TRUE(steps[2].isModel());
    EXPECT_TRUE(steps[3].isSymbol());
    for (const auto& step : steps) EXPECT_EQ(step.getOuterType(), nullptr);
    // The symbol steps are at 1, 3 and 4. Symbol 2 is found as c only if the kinds of the steps
    // between them are still known.
    EXPECT_EQ(path->symbolAt(2), "c");

    auto real = PrimitiveType::create(PrimitiveTypeType::Real);
    // Three types still match three symbols after unbinding, so this call is accepted. Steps 0 and
    // 2 must be passed over as models although their nodes are gone.
    path->setOuterTypes({real, real, real});
    EXPECT_EQ(steps[0].getOuterType(), nullptr);
    EXPECT_EQ(steps[2].getOuterType(), nullptr);
    EXPECT_EQ(steps[4].getOuterType(), real);
  }
  // The block's own pointers are gone by now, so a model still alive here would be held by the
  // cycle.
  EXPECT_TRUE(weakModel.expired());
}

}  // namespace
}  // namespace tavrin
