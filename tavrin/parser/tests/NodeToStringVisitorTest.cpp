#include <tavrin/NodeToStringVisitor.h>

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>

#include "TreeDump.h"

namespace tavrin {
namespace {

using T = TokenType;
using test::print;

// The type is Identifier whatever the spelling, so id("fn") is a name that reads like a keyword
// and not the keyword itself. The quoting test depends on this.
Token id(const std::string& name) { return Token(T::Identifier, name, 0, 0); }
Token num(const std::string& text) { return Token(T::Number, text, 0, 0); }
// Gives the token by its type alone; its text follows from the type, as op(T::Fn) is written "fn".
Token op(T type) { return Token::Keyword(type); }

// One token per segment of a dotted path: {"Physics3D", "System"} is written Physics3D.System,
// whereas a single token "a.b" is one name and comes out in back quotes.
std::vector<Token> seg(std::initializer_list<const char*> names) {
  std::vector<Token> out;
  for (const char* n : names) out.push_back(id(n));
  return out;
}

std::shared_ptr<Expression> c(const Token& t) { return Constant::create(t); }
std::shared_ptr<Expression> name(const std::string& n) { return c(id(n)); }
// Operands come first and the operator kind goes in front of them here, while BinaryOp::create
// takes the operator last. Grouping lies in the nesting alone: no parenthesis is stored.
std::shared_ptr<Expression> bin(T kind, std::shared_ptr<Expression> l, std::shared_ptr<Expression> r) {
  return BinaryOp::create(std::move(l), std::move(r), op(kind));
}
std::shared_ptr<Expression> neg(std::shared_ptr<Expression> e) { return Unary::create(op(T::Minus), std::move(e)); }

// An assignment with neither type nor block, just a target path and a value. Tests that need those
// parts call VarAssignment::create themselves.
std::shared_ptr<VarAssignment> assign(std::vector<Token> target, std::shared_ptr<Expression> value) {
  return VarAssignment::create(target, Token::None(), {}, {}, {}, std::move(value));
}

// The three empty lists are annotations, traits and deletions, in that order; members come last.
// An empty base leaves out the "is" part.
std::shared_ptr<ModelDeclaration> model(const std::string& n, std::vector<Token> base,
                                        std::vector<std::shared_ptr<Node>> members = {}) {
  return ModelDeclaration::create(Token::None(), id(n), Token::None(), base, {}, {}, {}, members);
}

std::string printValue(const std::shared_ptr<Expression>& e) { return print(e); }

// Body parts are written in a fixed order, traits before annotations before members, although
// create takes annotations ahead of traits. The two blank lines at the end have two sources: the
// nested block of bob closes with one and the model Pendulum with the other.
TEST(NodeToStringVisitor, WorkedExample) {
  auto bob = VarAssignment::create(seg({"bob"}), op(T::Is), seg({"Physics3D", "Bodies", "RigidBody"}), {},
                                   {assign(seg({"mass"}), c(num("2.0")))}, nullptr);
  auto pendulum = ModelDeclaration::create(
      Token::None(), id("Pendulum"), Token::None(), seg({"Physics3D", "System"}),
      {Annotation::create(id("visible"), c(op(T::True)))}, {TraitImpl::create(seg({"Swinging"}))}, {},
      {assign(seg({"length"}), c(num("1.5"))), bob});
  auto document = Document::create("", {pendulum});
  EXPECT_EQ(print(document),
            "Pendulum is Physics3D.System:\n"
            "    with Swinging\n"
            "    .visible: true\n"
            "    length: 1.5\n"
            "    bob is Physics3D.Bodies.RigidBody:\n"
            "        mass: 2.0\n"
            "\n"
            "\n");
}

// A colon follows the header when there is a body to open, so a bare model ends after its base. A
// model closes with a blank line, a plain assignment does not.
TEST(NodeToStringVisitor, ModelAndAssignmentLayout) {
  EXPECT_EQ(print(Document::create("", {})), "");
  EXPECT_EQ(print(model("A", seg({"B"}))), "A is B\n\n");
  auto withTrait =
      ModelDeclaration::create(Token::None(), id("A"), Token::None(), seg({"B"}), {}, {TraitImpl::create(seg({"T"}))},
                               {}, {});
  EXPECT_EQ(print(withTrait), "A is B:\n    with T\n\n");
  // Without a base there is no "is" for "external" to follow, and the qualifier is not written.
  auto externalNoBase = ModelDeclaration::create(Token::None(), id("A"), op(T::External), {}, {}, {}, {}, {});
  EXPECT_EQ(print(externalNoBase), "A\n\n");
  auto qualified = ModelDeclaration::create(op(T::Const), id("A"), op(T::External), seg({"B"}), {}, {}, {}, {});
  EXPECT_EQ(print(qualified), "const A is external B\n\n");

  EXPECT_EQ(print(assign(seg({"length"}), c(num("1.5")))), "length: 1.5\n");
  auto block = VarAssignment::create(seg({"x"}), Token::None(), {}, {}, {assign(seg({"y"}), c(num("1")))}, nullptr);
  EXPECT_EQ(print(block), "x:\n    y: 1\n\n");
  // With both a block and a value, the value comes after the block on a line of its own, ": 2", in
  // the place where a block without a value has its blank line.
  auto both =
      VarAssignment::create(seg({"x"}), Token::None(), {}, {}, {assign(seg({"y"}), c(num("1")))}, c(num("2")));
  EXPECT_EQ(print(both), "x:\n    y: 1\n: 2\n");
  // The brackets are tokens of the type path, yet no dot goes before them: Real, [ and ] join to
  // Real[].
  auto arrayTyped = VarAssignment::create(seg({"x"}), op(T::Becomes),
                                          {id("Real"), op(T::LeftBracket), op(T::RightBracket)}, {}, {}, nullptr);
  EXPECT_EQ(print(arrayTyped), "x becomes Real[]\n");
}

// Optional parts vanish together with their punctuation: an empty return type drops the arrow, an
// empty import alias drops "as", and an import without annotations has no colon.
TEST(NodeToStringVisitor, SignaturesAnnotationsImportsDeletions) {
  auto method = MethodDeclaration::create(op(T::Static), id("f"),
                                          {Parameter::create(id("a"), seg({"Real"})),
                                           Parameter::create(id("b"), seg({"Math", "Vec3"}))},
                                          seg({"Real"}));
  EXPECT_EQ(print(method), "static fn f(a: Real, b: Math.Vec3) -> Real\n");
  EXPECT_EQ(print(MethodDeclaration::create(Token::None(), id("g"), {}, {})), "fn g()\n");
  EXPECT_EQ(print(OperatorOverload::create(op(T::Plus), {Parameter::create(id("a"), seg({"V"}))}, seg({"V"}))),
            "operator +(a: V) -> V\n");
  EXPECT_EQ(print(Annotation::create(id("mass"), neg(c(num("3"))))), ".mass: -3\n");

  // Imports, deletions and initializers print as well: nothing of a parsed
  // tree is lost.
  auto import = Import::create(Token(T::String, "\"dir/x.urdf\"", 0, 0), seg({"R", "Arm"}),
                               {Annotation::create(id("scale"), c(num("2")))});
  EXPECT_EQ(print(import), "import \"dir/x.urdf\" as R.Arm:\n    .scale: 2\n");
  EXPECT_EQ(print(Import::create(Token(T::String, "\"x\"", 0, 0), {}, {})), "import \"x\"\n");
  auto withDeletion = ModelDeclaration::create(Token::None(), id("A"), Token::None(), seg({"B"}), {}, {},
                                               {Deletion::create(seg({"x", "y"}))}, {});
  EXPECT_EQ(print(withDeletion), "A is B:\n    delete x.y\n\n");
  EXPECT_EQ(printValue(Initializer::create({c(num("1")), name("a")}, op(T::LeftBrace), op(T::RightBrace))),
            "{1, a}");
}

// Parentheses come from the rank of the operators and the side an operand stands on. Equal rank
// needs none on the left but does on the right: with a=5, b=3, c=1, a - (b - c) is 3, while a - b
// - c is 1. A receiver of a member access, call or index binds tighter than any operator, hence
// (-a).b against -a.b. Number receivers depend on their spelling: "1" and ".5" are wrapped, "1.5"
// and "1e3" are not.
TEST(NodeToStringVisitor, ExpressionsKeepTheirGrouping) {
  struct Case {
    std::shared_ptr<Expression> tree;
    const char* text;
  } cases[] = {
      {bin(T::Plus, name("a"), bin(T::Star, name("b"), name("c"))), "a + b * c"},
      {bin(T::Star, bin(T::Plus, name("a"), name("b")), name("c")), "(a + b) * c"},
      {bin(T::Minus, bin(T::Minus, name("a"), name("b")), name("c")), "a - b - c"},
      {bin(T::Minus, name("a"), bin(T::Minus, name("b"), name("c"))), "a - (b - c)"},
      {bin(T::Slash, name("a"), bin(T::Star, name("b"), name("c"))), "a / (b * c)"},
      {bin(T::Plus, name("a"), neg(name("b"))), "a + -b"},
      {neg(bin(T::Plus, name("a"), name("b"))), "-(a + b)"},
      {neg(neg(name("a"))), "--a"},
      {neg(MemberAccess::create(name("a"), id("b"))), "-a.b"},
      {MemberAccess::create(neg(name("a")), id("b")), "(-a).b"},
      {Call::create(bin(T::Plus, name("f"), name("g")), {name("x")}), "(f + g)(x)"},
      {Indexing::create(name("x"), bin(T::Plus, name("i"), c(num("1")))), "x[i + 1]"},
      {MemberAccess::create(c(num("1")), id("b")), "(1).b"},
      {MemberAccess::create(c(num("1.5")), id("b")), "1.5.b"},
      {MemberAccess::create(c(num(".5")), id("b")), "(.5).b"},
      {MemberAccess::create(c(num("1e3")), id("b")), "1e3.b"},
      {Call::create(name("f"), {}), "f()"},
      {Array::create({}, op(T::LeftBracket), op(T::RightBracket)), "[]"},
      {Array::create({name("a"), bin(T::Plus, name("b"), name("c"))}, op(T::LeftBracket), op(T::RightBracket)),
       "[a, b + c]"},
  };
  for (const auto& k : cases) EXPECT_EQ(printValue(k.tree), k.text);
}

// Spaces, punctuation, a leading digit, non-ASCII bytes, keywords such as fn and the empty name
// all call for back quotes; "this" is written plain. The quotes belong to the written form and are
// not part of the token's lexeme.
TEST(NodeToStringVisitor, BackQuotesEveryNameThatIsNotPlain) {
  struct Case {
    const char* name;
    const char* written;
  } cases[] = {
      {"plain_Name2", "plain_Name2"}, {"this", "this"},   {"2nd", "`2nd`"},   {"my-name", "`my-name`"},
      {"a.b", "`a.b`"},               {"f(x)", "`f(x)`"}, {"a b", "`a b`"},   {"x[0]", "`x[0]`"},
      {"{}", "`{}`"},                 {"fn", "`fn`"},     {"true", "`true`"}, {"delete", "`delete`"},
      {"a:b", "`a:b`"},               {"a,b", "`a,b`"},   {"a+b", "`a+b`"},   {"", "``"},
      {"\xc3\xa9t\xc3\xa9", "`\xc3\xa9t\xc3\xa9`"},
  };
  for (const auto& k : cases) {
    // Each name is tried as a lone token, as an annotation name, and as both method and parameter
    // name, since these are written by different nodes and must agree.
    EXPECT_EQ(NodeToStringVisitor::tokenToString(id(k.name)), k.written) << k.name;
    // Names the writer used to print as stored are quoted the same way.
    EXPECT_EQ(print(Annotation::create(id(k.name), c(num("1")))), std::string(".") + k.written + ": 1\n");
    EXPECT_EQ(print(MethodDeclaration::create(Token::None(), id(k.name), {Parameter::create(id(k.name), seg({"T"}))},
                                              {})),
              std::string("fn ") + k.written + "(" + k.written + ": T)\n");
  }
  // Quoting is for identifiers: a string token keeps its own quotes and its space, and a keyword
  // token stays bare where the identifier "fn" would be quoted.
  EXPECT_EQ(NodeToStringVisitor::tokenToString(Token(T::String, "\"a b\"", 0, 0)), "\"a b\"");
  EXPECT_EQ(NodeToStringVisitor::tokenToString(op(T::Fn)), "fn");
}

// The method comes first although "m" is greater than "a" and "b", so the order is not by bare
// name. Among the rest, bytes compare as signed values: 0xC3 is 195 - 256 = -61, below 'a' at 97.
// The comparison must not depend on whether the platform's char is signed, or the written order
// would differ between builds.
TEST(NodeToStringVisitor, SortedOutputOrdersByKeyWithSignedBytes) {
  std::vector<std::shared_ptr<Node>> members = {
      model("b", {}), model("a", {}), MethodDeclaration::create(Token::None(), id("m"), {}, {}),
      model("\xc3\xa9", {}), assign(seg({"a", "c"}), c(num("1")))};
  auto sorted = NodeToStringVisitor::sortMembers(members);
  ASSERT_EQ(sorted.size(), 5u);
  EXPECT_TRUE(sorted[0]->isMethodDeclaration());
  EXPECT_EQ(sorted[1], members[3]);  // 0xC3 reads as negative
  // Comparing the nodes by pointer shows that sorting hands back the same nodes in a new order,
  // not copies.
  EXPECT_EQ(sorted[2], members[1]);
  EXPECT_EQ(sorted[3], members[4]);  // "a" is a prefix of "a.c"
  EXPECT_EQ(sorted[4], members[0]);
  EXPECT_TRUE(members[0]->isModelDeclaration());  // the list passed in is untouched

  // The flag turns sorting on inside the visitor, so the document's members, given as b then a,
  // come out as a then b without a call to sortMembers here.
  NodeToStringVisitor writer(true);
  Document::create("", {model("b", {}), model("a", {})})->accept(writer);
  EXPECT_EQ(writer.str(), "a\n\nb\n\n");
}

// The second argument is the text of one indentation level, the third the sorting flag. The stream
// must outlive the writer's use of it.
TEST(NodeToStringVisitor, WritesToAGivenStream) {
  std::ostringstream out;
  NodeToStringVisitor writer(out, "\t", false);
  auto m = model("A", {}, {assign(seg({"x"}), c(num("1")))});
  m->accept(writer);
  EXPECT_EQ(out.str(), "A:\n\tx: 1\n\n");
  // Text goes straight to the caller's stream; the writer's own buffer stays empty, so str() is of
  // use just for a writer made without a stream.
  EXPECT_EQ(writer.str(), "");
}

}  // namespace
}  // namespace tavrin
