// Kinds, casts, visiting and the conventions every node class shares.
#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// Records which visit was called, by kind.
struct RecordingVisitor : NodeVisitor {
  // Each override pushes the kind the node itself reports, not a constant for the method. What
  // ties a method to its class is the typed parameter, so one entry of the right kind proves a
  // single, correct dispatch.
  std::vector<NodeType> seen;
  void visitDocument(const std::shared_ptr<Document>& n) override { seen.push_back(n->getNodeType()); }
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& n) override { seen.push_back(n->getNodeType()); }
  void visitVarDeclaration(const std::shared_ptr<VarDeclaration>& n) override { seen.push_back(n->getNodeType()); }
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& n) override { seen.push_back(n->getNodeType()); }
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& n) override { seen.push_back(n->getNodeType()); }
  void visitConstant(const std::shared_ptr<Constant>& n) override { seen.push_back(n->getNodeType()); }
  void visitCall(const std::shared_ptr<Call>& n) override { seen.push_back(n->getNodeType()); }
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& n) override { seen.push_back(n->getNodeType()); }
  void visitArray(const std::shared_ptr<Array>& n) override { seen.push_back(n->getNodeType()); }
  void visitUnary(const std::shared_ptr<Unary>& n) override { seen.push_back(n->getNodeType()); }
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& n) override { seen.push_back(n->getNodeType()); }
  void visitPrimitiveType(const std::shared_ptr<PrimitiveType>& n) override { seen.push_back(n->getNodeType()); }
  void visitArrayType(const std::shared_ptr<ArrayType>& n) override { seen.push_back(n->getNodeType()); }
  void visitParameter(const std::shared_ptr<Parameter>& n) override { seen.push_back(n->getNodeType()); }
  void visitIndexing(const std::shared_ptr<Indexing>& n) override { seen.push_back(n->getNodeType()); }
  void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& n) override { seen.push_back(n->getNodeType()); }
  void visitAnnotation(const std::shared_ptr<Annotation>& n) override { seen.push_back(n->getNodeType()); }
  void visitImport(const std::shared_ptr<Import>& n) override { seen.push_back(n->getNodeType()); }
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& n) override { seen.push_back(n->getNodeType()); }
  void visitInitializer(const std::shared_ptr<Initializer>& n) override { seen.push_back(n->getNodeType()); }
  void visitInitializerType(const std::shared_ptr<InitializerType>& n) override { seen.push_back(n->getNodeType()); }
  void visitDeletion(const std::shared_ptr<Deletion>& n) override { seen.push_back(n->getNodeType()); }
};

// One row of expectations for one node class. The node comes from a factory, so each use starts
// from a fresh node, and the test and cast take a plain Node& so that they go through the base
// interface.
struct KindCase {
  // The exact numeric value of the kind. Reordering the kinds makes the comparison with this
  // number fail.
  int number;
  std::function<std::shared_ptr<Node>()> make;
  std::function<bool(Node&)> test;
  // The own cast; must give back the same object.
  std::function<std::shared_ptr<Node>(Node&)> cast;
  // Kept apart from asTypeAnswers because the two can differ: the InitializerType row has isType
  // false, yet asType gives an object.
  bool isType;
  bool asTypeAnswers;
};

// Name is pasted onto "is" and "as", so the row for Constant calls isConstant and asConstant. Make
// is evaluated inside a lambda that captures nothing, so it can't use local variables of
// kindCases. Commas in Make must stand inside parentheses, since the preprocessor doesn't treat
// braces as grouping.
#define KIND_CASE(Number, Name, Make, IsType, AsType)                                                     \
  KindCase {                                                                                              \
    Number, [] { return std::shared_ptr<Node>(Make); }, [](Node& n) { return n.is##Name(); },             \
        [](Node& n) { return std::shared_ptr<Node>(n.as##Name()); }, IsType, AsType                       \
  }

// The last two columns need care when a row is added: a method derives from Type but is false in
// both, and InitializerType is false then true. The other rows have the same answer in both.
std::vector<KindCase> kindCases() {
  auto a = name("a");
  return {
      KIND_CASE(0, Document, Document::create("d", {}), false, false),
      KIND_CASE(1, ModelDeclaration, model("M"), true, true),
      KIND_CASE(2, VarDeclaration, VarDeclaration::create(ident("x"), Token::None(), Token::None(), {}, nullptr),
                false, false),
      KIND_CASE(3, VarAssignment, assign({"x"}), false, false),
      KIND_CASE(4, BinaryOp, BinaryOp::create(number("1"), number("2"), tok(TokenType::Plus, "+")), false, false),
      KIND_CASE(5, MethodDeclaration, method("f"), false, false),
      KIND_CASE(6, Parameter, Parameter::create(ident("p"), idents({"Real"})), false, false),
      KIND_CASE(7, Array, Array::create({}, tok(TokenType::LeftBracket, "["), tok(TokenType::RightBracket, "]")), false,
                false),
      KIND_CASE(8, ArrayType, ArrayType::empty(), true, true),
      KIND_CASE(9, Constant, number("1"), false, false),
      KIND_CASE(10, Call, Call::create(name("f"), {}), false, false),
      KIND_CASE(11, MemberAccess, MemberAccess::create(name("a"), ident("b")), false, false),
      KIND_CASE(12, PrimitiveType, PrimitiveType::create(PrimitiveTypeType::Real), true, true),
      KIND_CASE(13, Unary, Unary::create(tok(TokenType::Minus, "-"), number("1")), false, false),
      KIND_CASE(14, Indexing, Indexing::create(name("a"), number("0")), false, false),
      KIND_CASE(15, OperatorOverload, OperatorOverload::create(tok(TokenType::Plus, "+"), {}, {}), false, false),
      KIND_CASE(16, Annotation, Annotation::create(ident("k"), number("1")), false, false),
      KIND_CASE(17, Import, Import::create(tok(TokenType::String, "\"a\""), {}, {}), false, false),
      KIND_CASE(18, TraitImpl, TraitImpl::create(idents({"T"})), false, false),
      KIND_CASE(19, Initializer, Initializer::create({}, tok(TokenType::LeftBrace, "{"), tok(TokenType::RightBrace, "}")),
                false, false),
      KIND_CASE(20, InitializerType, InitializerType::create(nullptr), false, true),
      KIND_CASE(21, Deletion, Deletion::create(idents({"x"})), false, false),
  };
}

// Every cast of Node, to check that each class answers exactly its own.
std::vector<std::shared_ptr<Node>> allCasts(Node& n) {
  // A cast that doesn't match gives null, so the non-null entries are the casts that answered. The
  // list is kept by hand: a class with a row in kindCases but no cast here would count 0 answers
  // and fail.
  return {n.asDocument(),     n.asModelDeclaration(), n.asVarDeclaration(), n.asVarAssignment(),
          n.asMethodDeclaration(), n.asParameter(),   n.asConstant(),       n.asBinaryOp(),
          n.asUnary(),        n.asArray(),            n.asArrayType(),      n.asMemberAccess(),
          n.asCall(),         n.asPrimitiveType(),    n.asIndexing(),       n.asOperatorOverload(),
          n.asAnnotation(),   n.asImport(),           n.asTraitImpl(),      n.asInitializer(),
          n.asInitializerType(), n.asDeletion()};
}

TEST(NodeKinds, EveryClassHasItsNumberTestCastAndVisit) {
  auto cases = kindCases();
  // Kinds 0 to 21 make 22 rows. A row added to or dropped from the table must change this count
  // too.
  ASSERT_EQ(cases.size(), 22u);
  for (const auto& c : cases) {
    auto node = c.make();
    // Adds the kind's name to failures in this round of the loop, which would otherwise all point
    // at the same lines.
    SCOPED_TRACE(std::string(nodeTypeName(node->getNodeType())));
    EXPECT_EQ(static_cast<int>(node->getNodeType()), c.number);
    EXPECT_TRUE(node->isValid());
    EXPECT_TRUE(c.test(*node));
    // Compares addresses, so a cast that returned an equal copy would fail.
    EXPECT_EQ(c.cast(*node).get(), node.get());
    EXPECT_EQ(node->isType(), c.isType);
    EXPECT_EQ(node->asType() != nullptr, c.asTypeAnswers);

    // Each comparison adds 0 or 1. The own cast was checked above, so a sum of 1 means that the
    // other casts gave null.
    int answered = 0;
    for (const auto& cast : allCasts(*node)) answered += cast != nullptr;
    EXPECT_EQ(answered, 1) << "exactly the own cast answers";

    // The other kind tests are all false.
    int tests = 0;
// Including the kind list inside the function turns its entries into statements that each add one
// is-test. Unlike allCasts, this sum follows the list without an edit here.
#define TAVRIN_NODE(Name) tests += node->is##Name();
#include <tavrin/NodeKinds.def>
    EXPECT_EQ(tests, 1);

    // A new visitor for each node keeps the count at one visit. The size is asserted before the
    // first entry is read, since reading an empty vector would be undefined.
    RecordingVisitor visitor;
    node->accept(visitor);
    ASSERT_EQ(visitor.seen.size(), 1u);
    EXPECT_EQ(visitor.seen[0], node->getNodeType());

    // A plain visitor does nothing, and unbinding a fresh node is harmless.
    NodeVisitor plain;
    node->accept(plain);
    node->unbind();
  }
}

TEST(NodeKinds, ClassofCastsFollowTheKind) {
  // Held as a Node, so the casts below must decide by the kind at run time and not by the static
  // type.
  std::shared_ptr<Node> access = MemberAccess::create(name("a"), ident("b"));
  EXPECT_EQ(dynCast<Constant>(access), nullptr);
  EXPECT_EQ(dynCast<MemberAccess>(access).get(), access.get());
  EXPECT_TRUE(isa<Expression>(access));
  EXPECT_FALSE(isa<Type>(access));
  EXPECT_EQ(access->asConstant(), nullptr);

  std::shared_ptr<Node> m = method("f");
  // isa follows the class hierarchy, while isType and asType follow the kind's own answer. For a
  // method they disagree, so one can't replace the other.
  EXPECT_TRUE(isa<Type>(m)) << "a method derives from Type";
  EXPECT_FALSE(m->isType());
  EXPECT_EQ(m->asType(), nullptr);
  std::shared_ptr<Node> init = InitializerType::create(nullptr);
  EXPECT_FALSE(init->isType());
  // The expected address is formed by going down to InitializerType and up again to Type, so that
  // any offset between the two bases is applied before the comparison.
  EXPECT_EQ(init->asType().get(), static_cast<Type*>(static_cast<InitializerType*>(init.get())));
  // Casting an empty pointer gives an empty pointer and doesn't look at a kind.
  EXPECT_EQ(dynCast<Type>(std::shared_ptr<Node>()), nullptr);
}

TEST(NodeKinds, KindNamesFollowTheNumbering) {
  EXPECT_EQ(nodeTypeName(NodeType::Document), "Document");
  EXPECT_EQ(nodeTypeName(NodeType::Deletion), "Deletion");
  // A value beyond the last kind gets a fallback text.
  EXPECT_EQ(nodeTypeName(static_cast<NodeType>(99)), "<unknown node>");
}

// The node lives on the stack with no shared_ptr owning it. Visiting it and casting it to its own
// class both have to hand out a shared_ptr to the node, which throws here.
TEST(NodeKinds, UnownedNodesCannotBeVisitedOrCast) {
  Constant loose;
  NodeVisitor visitor;
  EXPECT_THROW(loose.accept(visitor), std::bad_weak_ptr);
  EXPECT_THROW(loose.asConstant(), std::bad_weak_ptr);
  // A cast to another class is refused by kind before ownership matters, so it returns null and
  // doesn't throw.
  EXPECT_EQ(loose.asMemberAccess(), nullptr);
}

TEST(NodeKinds, SegmentsJoin) {
  auto t = idents({"Math", "Vec3", "x"});
  EXPECT_EQ(Node::segmentsAsString(t), "Math.Vec3.x");
  // Dropping the last of three segments leaves two. With one segment or none, as below, nothing is
  // left and the text is empty.
  EXPECT_EQ(Node::segmentsAsStringSkipLast(t), "Math.Vec3");
  EXPECT_EQ(Node::segmentsUpToAsString(t, 1), "Math");
  EXPECT_EQ(Node::segmentsUpToAsString(t, 0), "");
  EXPECT_EQ(Node::segmentsUpToAsString(t, 7), "Math.Vec3.x") << "a count past the end is clamped";
  EXPECT_EQ(Node::segmentsAsStringSkipLast({}), "");
  EXPECT_EQ(Node::segmentsAsStringSkipLast(idents({"a"})), "");
  EXPECT_EQ(Node::segmentsAsString({}), "");
}

TEST(NodeKinds, ValidFlagIsKept) {
  auto n = number("1");
  // The table test shows that nodes start out valid, so false here can only come from the setter.
  n->setValid(false);
  EXPECT_FALSE(n->isValid());
}

}  // namespace
}  // namespace tavrin
