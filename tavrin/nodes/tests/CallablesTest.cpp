// Methods, parameters, operator overloads and their registry keys; imports.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// The written type segment is T for each parameter, while the real type is set by hand. The
// expected keys show Real or Math.Vec3 and no T, so they follow the set type.
std::shared_ptr<Parameter> parameter(const char* n, std::shared_ptr<Type> type) {
  auto p = Parameter::create(ident(n), idents({"T"}));
  p->setType(std::move(type));
  return p;
}

TEST(MethodDeclaration, KeysAndQualifier) {
  auto f = method("f");
  EXPECT_FALSE(f->isStatic());
  EXPECT_TRUE(MethodDeclaration::create(Token::Keyword(TokenType::Static), ident("g"), {}, {})->isStatic());
  // A method without an owning model has its bare name as key.
  EXPECT_EQ(f->toKey(), "f");
  auto doc = Document::create("src.tavrin", {});
  doc->appendToNamespace("A");
  doc->appendToNamespace("B");
  auto m = model("M");
  m->setOwningDocument(doc);
  adopt(m, f);
  EXPECT_EQ(f->toString(), "f");
  // Namespace parts, model name and method name are joined with underscores, A, B, M and f giving
  // A_B_M_f, while toString stays at the plain name.
  EXPECT_EQ(f->toKey(), "A_B_M_f");
  EXPECT_EQ(f->getSourceIdOrDefault(), "src.tavrin");
  // A method is not assignable even to itself.
  EXPECT_FALSE(f->isAssignableTo(f));
  EXPECT_FALSE(f->isAssignableTo(PrimitiveType::create(PrimitiveTypeType::Real)));

  auto p = parameter("p", PrimitiveType::create(PrimitiveTypeType::Real));
  f->appendToParameters(p);
  f->setReturnType(PrimitiveType::create(PrimitiveTypeType::Int));
  f->unbind();
  // Without its owner the key falls back to the bare name. The unbind also reaches the parameter
  // and clears its type, but the parameter itself stays in the list.
  EXPECT_EQ(f->toKey(), "f");
  EXPECT_EQ(f->getReturnType(), nullptr);
  EXPECT_EQ(p->getType(), nullptr);
  EXPECT_EQ(f->getParameters().size(), 1u);
}

TEST(OperatorOverload, KeysWithZeroToThreeParametersAndNestedNamespaces) {
  auto mathDoc = Document::create("m", {});
  mathDoc->appendToNamespace("Math");
  auto vec = model("Vec3");
  vec->setOwningDocument(mathDoc);
  auto real = PrimitiveType::create(PrimitiveTypeType::Real);

  auto nestedDoc = Document::create("n", {});
  for (const char* s : {"Physics", "Signals"}) nestedDoc->appendToNamespace(s);

  // A key is the namespace joined by ::, then operator_ and the symbol, then the parameter types.
  // At most two types enter it, so Vec3, Real, Real ends just like Vec3, Real. Model types are
  // written with dots, as Math.Vec3. An empty namespace leaves a leading ::, and a missing
  // document makes the whole key empty.
  struct Case {
    std::shared_ptr<Document> doc;
    const char* op;
    std::vector<std::shared_ptr<Parameter>> parameters;
    std::string key;
  } cases[] = {
      {mathDoc, "+", {}, "Math::operator_+"},
      {mathDoc, "-", {parameter("a", real)}, "Math::operator_-::Real"},
      {mathDoc, "+", {parameter("a", vec), parameter("b", vec)}, "Math::operator_+::Math.Vec3::Math.Vec3"},
      {mathDoc, "*", {parameter("a", vec), parameter("b", real), parameter("c", real)},
       "Math::operator_*::Math.Vec3::Real"},
      {nestedDoc, "/", {parameter("a", real), parameter("b", vec)}, "Physics::Signals::operator_/::Real::Math.Vec3"},
      {Document::create("e", {}), "+", {parameter("a", real)}, "::operator_+::Real"},
      {nullptr, "+", {parameter("a", real)}, ""},
  };
  for (const auto& c : cases) {
    // The token type is Plus in each case while the lexeme changes, so the symbol in a key such as
    // operator_- has to come from the lexeme.
    auto overload = OperatorOverload::create(tok(TokenType::Plus, c.op), c.parameters, {});
    overload->setOwningDocument(c.doc);
    EXPECT_EQ(overload->toKey(), c.key);
  }

  // A parameter with no type set yet still gets a place in the key, under a marker, so the key
  // keeps its shape.
  auto unresolved = OperatorOverload::create(tok(TokenType::Plus, "+"), {Parameter::create(ident("a"), {})}, {});
  unresolved->setOwningDocument(mathDoc);
  EXPECT_EQ(unresolved->toKey(), "Math::operator_+::<unresolved>");
  unresolved->unbind();
  // Unbinding drops the document, which gives the same empty key as the null document in the
  // table.
  EXPECT_EQ(unresolved->toKey(), "");
}

TEST(Import, PathSegmentsAndOwner) {
  auto imp = Import::create(tok(TokenType::String, "\"a/b.tavrin\""), {}, {});
  EXPECT_EQ(imp->getPath(), "a/b.tavrin");
  EXPECT_EQ(imp->getPathToken().lexeme, "\"a/b.tavrin\"");
  EXPECT_EQ(imp->typeSegmentsAsString(), "");
  EXPECT_EQ(Import::create(tok(TokenType::String, "\"\""), {}, {})->getPath(), "");
  // A lone quote is shorter than its two delimiters; it has to read as empty and must not be cut
  // beyond its end.
  EXPECT_EQ(Import::create(tok(TokenType::String, "\""), {}, {})->getPath(), "");
  // A token that is no string has no quotes to drop and is taken as it stands.
  EXPECT_EQ(Import::create(ident("raw"), {}, {})->getPath(), "raw");
  auto named = Import::create(tok(TokenType::String, "\"r.urdf\""), idents({"Physics", "Robot"}),
                              {Annotation::create(ident("k"), number("1"))});
  EXPECT_EQ(named->typeSegmentsAsString(), "Physics.Robot");
  EXPECT_EQ(named->getAnnotations().size(), 1u);

  EXPECT_EQ(named->getSourceIdOrDefault(), "");
  // The document is the import's one source of an id: the id is empty before it is set and again
  // after unbind.
  named->setOwningDocument(Document::create("main.tavrin", {}));
  EXPECT_EQ(named->getSourceIdOrDefault(), "main.tavrin");
  named->unbind();
  EXPECT_EQ(named->getOwningDocument(), nullptr);
  EXPECT_EQ(named->getSourceIdOrDefault(), "");
}

TEST(TraitImpl, OwnersAndUnbind) {
  auto ref = TraitImpl::create(idents({"Pkg", "T"}));
  EXPECT_EQ(ref->getSourceIdOrDefault(), "");
  auto user = model("M");
  user->setOwningDocument(Document::create("s", {}));
  ref->setOwningModel(user);
  ref->setTraitModel(traitModel("T"));
  // The parent gets an owner of its own and is kept in a local, so the test can see that unbinding
  // ref goes on to its parent.
  auto parent = TraitImpl::create(idents({"TB"}));
  parent->setOwningModel(user);
  ref->setParent(parent);
  EXPECT_EQ(ref->getSourceIdOrDefault(), "s");
  ref->unbind();
  EXPECT_EQ(ref->getTraitModel(), nullptr);
  EXPECT_EQ(ref->getOwningModel(), nullptr) << "the owner link would keep the model alive";
  EXPECT_EQ(parent->getOwningModel(), nullptr);

  // A deletion takes its target as a dotted path and lets go of its model on unbind, as the trait
  // reference does.
  auto deletion = Deletion::create(idents({"a", "b"}));
  EXPECT_EQ(deletion->targetSegmentsAsString(), "a.b");
  EXPECT_EQ(Deletion::create(idents({"a"}))->targetSegmentsAsString(), "a");
  EXPECT_EQ(deletion->getSourceIdOrDefault(), "");
  deletion->setOwningModel(user);
  deletion->unbind();
  EXPECT_EQ(deletion->getOwningModel(), nullptr);
}

}  // namespace
}  // namespace tavrin
