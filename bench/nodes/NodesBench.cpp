// Syntax-tree costs at a model's usual size: building, searching along base
// chains, the lookup cache, cloning values and releasing bound documents.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include <tavrin/Nodes.h>

namespace {

using namespace tavrin;

Token ident(std::string text) { return Token(TokenType::Identifier, std::move(text), 1, 1); }

// prefix followed by the numbers, each after "_".
std::string numbered(std::string prefix, int a, int b = -1) {
  prefix += std::to_string(a);
  // A negative `b`, the default, means no second number, while zero is still written: ("M", 3)
  // gives "M3" and ("m", 0, 0) gives "m0_0".
  if (b >= 0) {
    prefix += '_';
    prefix += std::to_string(b);
  }
  return prefix;
}

// A document of `models` models, each extending the previous one and holding
// `members` typed attributes with a value a.b.c + 1.5 * x, all bound to it.
std::shared_ptr<Document> buildDocument(int models, int members) {
  auto doc = Document::create("bench.tavrin", {});
  doc->appendToNamespace("Bench");
  std::shared_ptr<ModelDeclaration> previous;
  for (int m = 0; m < models; ++m) {
    auto model = ModelDeclaration::create(Token::None(), ident(numbered("M", m)), Token::None(), {}, {}, {}, {},
                                          {});
    model->setOwningDocument(doc);
    // `previous` is still null for the first model, so M0 has no base; after that M1 extends M0,
    // M2 extends M1 and so on.
    model->setExtends(previous);
    for (int i = 0; i < members; ++i) {
      // The nesting sets the precedence by hand, as no parser runs here: the product 1.5 * x is
      // the right operand of the sum.
      auto value = BinaryOp::create(NodeBuilder::reference({ident("a"), ident("b"), ident("c")}),
                                    BinaryOp::create(Constant::create(Token(TokenType::Number, "1.5", 1, 1)),
                                                     Constant::create(ident("x")), Token(TokenType::Star, "*", 1, 1)),
                                    Token(TokenType::Plus, "+", 1, 1));
      auto line = VarAssignment::create({ident(numbered("m", m, i))},
                                        Token::Keyword(TokenType::Is), {ident("Real")}, {}, {}, value);
      line->setOwningModel(model);
      line->setOwningDocument(doc);
      model->appendToMembers(line);
      // The symbol is entered under the attribute's own name, such as "m0_19", the same spelling
      // the lookup benchmark asks for.
      model->setIsNewSymbol(line->getTargetSegments()[0].lexeme, line);
    }
    doc->appendToMembers(model);
    previous = model;
  }
  return doc;
}

void BM_BuildAndRelease(benchmark::State& state) {
  for (auto _ : state) {
    auto doc = buildDocument(50, 20);
    benchmark::DoNotOptimize(doc.get());
    // Unbinding and the release of `doc` at the end of the round are timed here, whereas the other
    // benchmarks unbind once, after their loop.
    doc->unbind();
  }
  // An item is one attribute, 1,000 per round. The factors repeat the arguments of buildDocument
  // above and have to change with them.
  state.SetItemsProcessed(state.iterations() * 50 * 20);
}
BENCHMARK(BM_BuildAndRelease);

void BM_FindAlongBaseChain(benchmark::State& state) {
  auto doc = buildDocument(50, 20);
  auto last = dynCast<ModelDeclaration>(doc->findLastMemberOfType(NodeType::ModelDeclaration));
  // The search starts at M49 and this is the last attribute of M0, 49 bases up. The name depends
  // on the sizes 50 and 20: with fewer than 20 members it would not exist and the loop would time
  // a miss.
  const std::string deepest = "m0_19";
  for (auto _ : state) {
    // Both searches run in each round, so the reported time is their sum.
    benchmark::DoNotOptimize(last->findFirstMember(deepest));
    benchmark::DoNotOptimize(last->lookupDeclaration(deepest));
  }
  doc->unbind();
}
BENCHMARK(BM_FindAlongBaseChain);

void BM_AttributesInOrder(benchmark::State& state) {
  auto doc = buildDocument(50, 20);
  auto last = dynCast<ModelDeclaration>(doc->findLastMemberOfType(NodeType::ModelDeclaration));
  // M49 declares 20 attributes itself, and its 49 bases declare another 980.
  for (auto _ : state) benchmark::DoNotOptimize(last->findAttributesInOrder());
  doc->unbind();
}
BENCHMARK(BM_AttributesInOrder);

void BM_NsCache(benchmark::State& state) {
  auto doc = buildDocument(50, 1);
  std::vector<std::string> names;
  // The prefix matches the namespace buildDocument gives the document, and the cast holds because
  // models are all it appends there. Names keep member order, so index i below pairs each name
  // with its own model.
  for (const auto& m : doc->getMembers()) names.push_back("Bench." + dynCast<ModelDeclaration>(m)->getName());
  for (auto _ : state) {
    // Clearing first makes each round fill the cache anew instead of storing over the entries of
    // the round before.
    doc->clearNsCache();
    for (std::size_t i = 0; i < names.size(); ++i) doc->cacheNsLookup(names[i], doc->getMembers()[i], doc);
    for (const auto& n : names) benchmark::DoNotOptimize(doc->nsLookupConstOrVar(n));
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(names.size()));
  doc->unbind();
}
BENCHMARK(BM_NsCache);

void BM_CloneAssignment(benchmark::State& state) {
  auto doc = buildDocument(1, 1);
  auto line = dynCast<VarAssignment>(dynCast<ModelDeclaration>(doc->getMembers()[0])->getMembers()[0]);
  for (auto _ : state) benchmark::DoNotOptimize(line->clone());
  doc->unbind();
}
BENCHMARK(BM_CloneAssignment);

void BM_TopologicalPaths(benchmark::State& state) {
  auto doc = buildDocument(1, 100);
  auto model = doc->getMembers()[0];
  const auto& members = dynCast<ModelDeclaration>(model)->getMembers();
  for (auto _ : state) {
    // One root path is made per round and shared by the 100 member paths, so its cost is spread
    // over the items counted below.
    auto root = TopologicalPath::fromNode(model);
    for (const auto& m : members) {
      auto path = TopologicalPath::fromAppend(root, m);
      benchmark::DoNotOptimize(path->calculateThisPath());
      benchmark::DoNotOptimize(path->toSymbolString());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(members.size()));
  doc->unbind();
}
BENCHMARK(BM_TopologicalPaths);

}  // namespace
