// Expression nodes: literal queries, references, clones and unbinding.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

TEST(Constant, IsIntLooksForPointAndExponent) {
  // The answer comes from the letters of the lexeme and not from the token type. A point or an e
  // in either case means no, so the name abc passes and seven fails because of its e. A caller has
  // to know that the token is a number before it relies on the answer.
  struct Case {
    Token token;
    bool isInt;
  } cases[] = {
      {tok(TokenType::Number, "42"), true},   {tok(TokenType::Number, "1.5"), false},
      {tok(TokenType::Number, "2e3"), false}, {tok(TokenType::Number, "7E1"), false},
      {ident("abc"), true},                   {ident("seven"), false},
  };
  for (const auto& c : cases) EXPECT_EQ(Constant::create(c.token)->isInt(), c.isInt) << c.token.lexeme;
}

TEST(Constant, AsStringDropsTheDelimiters) {
  // Each kind of string loses its own delimiters: one quote at both ends, three at both ends, or @
  // and a quote in front. Numbers and names give an empty text. A lone quote reads as empty, and a
  // triple-quoted text without its end loses just the opening.
  struct Case {
    Token token;
    std::string text;
  } cases[] = {
      {tok(TokenType::String, "\"abc\""), "abc"},
      {tok(TokenType::AtString, "@\"dir/file\""), "dir/file"},
      {tok(TokenType::MultiLineString, "\"\"\"line 1\nline 2\"\"\""), "line 1\nline 2"},
      {tok(TokenType::Number, "12"), ""},
      {ident("name"), ""},
      {tok(TokenType::String, "\""), ""},
      {tok(TokenType::MultiLineString, "\"\"\"ab"), "ab"},
  };
  for (const auto& c : cases) EXPECT_EQ(Constant::create(c.token)->asString(), c.text) << c.token.lexeme;
  // The opening of an at-string is two characters long, so a lexeme of one character throws,
  // unlike the lone quote above.
  EXPECT_THROW(Constant::create(tok(TokenType::AtString, "@"))->asString(), std::out_of_range);
}

TEST(Constant, IsReferenceWhenANameIsTypedAsAModel) {
  auto self = name("this");
  EXPECT_FALSE(self->isReference());
  // The same constant changes its answer with its type: a model makes the name a reference, no
  // type or a primitive one does not. A string literal stays a literal even with a model type.
  self->setType(model("M"));
  EXPECT_TRUE(self->isReference());
  self->setType(PrimitiveType::create(PrimitiveTypeType::Real));
  EXPECT_FALSE(self->isReference());
  auto literal = str("x");
  literal->setType(model("M"));
  EXPECT_FALSE(literal->isReference());
}

TEST(Expression, CreateSetsTheSpansTheBuildersRelyOn) {
  auto minus = tok(TokenType::Minus, "-", 3, 4);
  auto operand = Constant::create(tok(TokenType::Number, "2", 3, 5));
  auto negation = Unary::create(minus, operand);
  // A Unary takes its span from its parts at creation, from the operator to the token of the
  // operand.
  EXPECT_EQ(negation->getFirstToken(), minus);
  EXPECT_EQ(negation->getLastToken(), operand->getToken());

  auto sum = BinaryOp::create(number("1"), number("2"), tok(TokenType::Plus, "+"));
  // A BinaryOp gets no span at creation, so code that needs its positions has to set both ends, as
  // boundTree does below.
  EXPECT_EQ(sum->getFirstToken().type, TokenType::Unset);
  EXPECT_EQ(sum->getLastToken().type, TokenType::Unset);
  EXPECT_EQ(sum->getOpStr(), "+");
}

// Builds a bound binary operation ((a + -1) * f(x)[0]) with positions.
std::shared_ptr<BinaryOp> boundTree(const std::shared_ptr<ModelDeclaration>& m) {
  // The bindings are spread over the depths of the tree: a node and a type on the name, an
  // operator on the sum, a method on the call, a type on the product. A clone or unbind that stops
  // at the top node therefore misses some.
  auto a = name("a");
  a->setBoundNode(m);
  a->setType(m);
  auto negation = Unary::create(tok(TokenType::Minus, "-"), number("1"));
  auto sum = BinaryOp::create(a, negation, tok(TokenType::Plus, "+"));
  sum->setOverloadedOperator(OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {}));
  auto call = Call::create(name("f"), {name("x")});
  call->setMethod(method("f"));
  auto index = Indexing::create(call, number("0"));
  auto product = BinaryOp::create(sum, index, tok(TokenType::Star, "*"));
  product->setFirstToken(ident("a", 2, 1));
  product->setLastToken(tok(TokenType::RightBracket, "]", 2, 20));
  product->setType(m);
  // Differs from the default, so the clone test can see that this flag is not copied.
  product->setValid(false);
  return product;
}

TEST(Expression, CloneIsIndependentUnboundAndKeepsTheSourceSpan) {
  auto m = model("M");
  auto original = boundTree(m);
  auto copy = dynCast<BinaryOp>(std::shared_ptr<Expression>(original->clone()));
  ASSERT_TRUE(copy);
  // What binding has added is left behind: the copy starts out valid, with no type and no
  // operator, as if freshly built.
  EXPECT_TRUE(copy->isValid());
  EXPECT_EQ(copy->getType(), nullptr);
  EXPECT_EQ(copy->getOverloadedOperator(), nullptr);
  // Diagnostics on copied values keep their positions.
  EXPECT_EQ(copy->getFirstToken(), original->getFirstToken());
  EXPECT_EQ(copy->getLastToken(), original->getLastToken());

  auto sum = dynCast<BinaryOp>(copy->getLhs());
  ASSERT_TRUE(sum);
  // A child shared by both trees would pass the other checks, so the pointers are compared as
  // well.
  EXPECT_NE(sum, original->getLhs());
  EXPECT_EQ(sum->getOverloadedOperator(), nullptr);
  auto a = dynCast<Constant>(sum->getLhs());
  ASSERT_TRUE(a);
  EXPECT_EQ(a->getBoundNode(), nullptr);
  EXPECT_EQ(a->getToken().lexeme, "a");
  auto index = dynCast<Indexing>(copy->getRhs());
  ASSERT_TRUE(index);
  auto call = dynCast<Call>(index->getReceiver());
  ASSERT_TRUE(call);
  EXPECT_EQ(call->getMethod(), nullptr);
  ASSERT_EQ(call->getArguments().size(), 1u);

  // Changing the copy leaves the original alone.
  call->appendToArguments(number("9"));
  auto originalCall = dynCast<Call>(dynCast<Indexing>(original->getRhs())->getReceiver());
  EXPECT_EQ(originalCall->getArguments().size(), 1u);
}

TEST(Expression, CloneOfListsKeepsTokensAndOrder) {
  // The brackets carry positions here, and the copy has to return the same ones as its first and
  // last token.
  auto array = Array::create({number("1"), str("s")}, tok(TokenType::LeftBracket, "[", 1, 3),
                             tok(TokenType::RightBracket, "]", 1, 9));
  auto copy = dynCast<Array>(std::shared_ptr<Expression>(array->clone()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getFirstToken(), array->getFirstToken());
  EXPECT_EQ(copy->getLastToken(), array->getLastToken());
  ASSERT_EQ(copy->getElements().size(), 2u);
  // The elements are new nodes too; the second one is checked by its text, which also shows that
  // the order holds.
  EXPECT_NE(copy->getElements()[0], array->getElements()[0]);
  EXPECT_EQ(dynCast<Constant>(copy->getElements()[1])->getToken().lexeme, "\"s\"");

  auto init = Initializer::create({number("1")}, tok(TokenType::LeftBrace, "{"), tok(TokenType::RightBrace, "}"));
  EXPECT_TRUE(init->clone()->isInitializer());
}

TEST(Expression, UnbindClearsBindingsAndKeepsTheTree) {
  auto m = model("M");
  auto tree = boundTree(m);
  auto call = dynCast<Call>(dynCast<Indexing>(tree->getRhs())->getReceiver());
  // The tree comes with no type on the call, so one is set here to give the unbind something to
  // clear at that depth.
  call->setType(m);
  tree->unbind();
  EXPECT_EQ(tree->getType(), nullptr);
  EXPECT_EQ(call->getMethod(), nullptr);
  EXPECT_EQ(call->getType(), nullptr);
  auto sum = dynCast<BinaryOp>(tree->getLhs());
  EXPECT_EQ(sum->getOverloadedOperator(), nullptr);
  auto a = dynCast<Constant>(sum->getLhs());
  EXPECT_EQ(a->getBoundNode(), nullptr);
  EXPECT_EQ(a->getType(), nullptr);
  // What was parsed remains after the unbind: arguments, children and span, so the same tree can
  // be bound again.
  EXPECT_EQ(call->getArguments().size(), 1u);
  EXPECT_EQ(tree->getFirstToken().lexeme, "a");
}

TEST(Expression, OnlyNamesAndFlatAccessesAreReferences) {
  auto m = model("M");
  std::vector<std::shared_ptr<Expression>> others = {
      BinaryOp::create(number("1"), number("2"), tok(TokenType::Plus, "+")),
      Unary::create(tok(TokenType::Minus, "-"), number("1")),
      Call::create(name("f"), {}),
      Indexing::create(name("a"), number("0")),
      Array::create({}, Token(), Token()),
      Initializer::create({}, Token(), Token()),
  };
  for (auto& e : others) {
    // A model type is what turns a plain name into a reference. Giving it to each of these shows
    // that the kind of node decides first.
    e->setType(m);
    EXPECT_FALSE(e->isReference()) << nodeTypeName(e->getNodeType());
  }
}

}  // namespace
}  // namespace tavrin
