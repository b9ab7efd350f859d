// Owner links and the implicit values of attributes typed by const models.

#include <gtest/gtest.h>

#include <tavrin/BindOwningModelAndDocumentVisitor.h>
#include <tavrin/Nodes.h>

#include "AnalysisTestSupport.h"

namespace tavrin::test {
namespace {

TEST(OwnerBinding, LinksMembersAnnotationsAndMethodsToTheirOwners) {
  // Only parsed, with no passes run, so the links checked below come from the visitor alone.
  Analysed a = parse(
      "M:\n"
      "  .note: 1\n"
      "  x:\n"
      "    y:\n"
      "      .tag: 2\n"
      "      z: 3\n"
      "  fn f(p: Real)\n"
      "top is Real: 1\n");
  BindOwningModelAndDocumentVisitor owners;
  owners.bind(a.documents[0]);
  auto m = a.model("M");
  auto document = a.documents[0];
  EXPECT_EQ(m->getOwningDocument(), document);
  auto z = findMember(*m, "x.y.z");
  ASSERT_TRUE(z);
  EXPECT_EQ(z->getOwningModel(), m);
  EXPECT_EQ(z->getOwningDocument(), document);
  // The owning declaration is the nearest enclosing line, x.y and not x.
  EXPECT_EQ(z->getOwningDeclaration(), findMember(*m, "x.y"));
  auto tag = findMember(*m, "x.y")->getAnnotations().front();
  EXPECT_EQ(tag->getOwningDeclaration(), findMember(*m, "x.y"));
  EXPECT_EQ(tag->getOwningModel(), m);
  // An annotation directly on a model has no line around it, so only its owning model is set.
  EXPECT_EQ(m->getAnnotations().front()->getOwningDeclaration(), nullptr);
  EXPECT_EQ(m->getAnnotations().front()->getOwningModel(), m);
  auto method = m->findFirstMemberOfType("f", NodeType::MethodDeclaration)->asMethodDeclaration();
  EXPECT_EQ(method->getOwningModel(), m);
  // Binding sets owners and resolves no types; p stays untyped until the passes run.
  EXPECT_EQ(method->getParameters().front()->getType(), nullptr);

  auto top = document->getMembers().back()->asVarAssignment();
  EXPECT_EQ(top->getOwningDocument(), document);
  EXPECT_EQ(top->getOwningModel(), nullptr);
}

// Lines with the same owners share them; setting an owner of one line leaves
// the others as they were.
TEST(OwnerBinding, SettingAnOwnerOfALineLeavesItsSiblingsAlone) {
  Analysed a = parse("M:\n  a: 1\n  b: 2\n  c:\n    d: 3\n  e: 4\nN:\n  n: 5\n");
  BindOwningModelAndDocumentVisitor owners;
  owners.bind(a.documents[0]);
  auto m = a.model("M");
  auto lineA = findMember(*m, "a");
  auto lineB = findMember(*m, "b");
  // The lines start out with equal owners, which gives the checks after the setters their meaning.
  EXPECT_EQ(lineA->getOwners(), lineB->getOwners());
  EXPECT_EQ(findMember(*m, "c.d")->getOwningDeclaration(), findMember(*m, "c"));
  // e follows the nested block of c, so the visitor has to return to the outer owner on leaving
  // it; otherwise e would belong to c.
  EXPECT_EQ(findMember(*m, "e")->getOwningDeclaration(), nullptr);
  EXPECT_EQ(findMember(*a.model("N"), "n")->getOwningModel(), a.model("N"));

  auto n = a.model("N");
  // Both setters act on b alone: a keeps M and no declaration, and b keeps its document, which was
  // not set anew.
  lineB->setOwningModel(n);
  lineB->setOwningDeclaration(lineA);
  EXPECT_EQ(lineA->getOwningModel(), m);
  EXPECT_EQ(lineA->getOwningDeclaration(), nullptr);
  EXPECT_EQ(lineB->getOwningModel(), n);
  EXPECT_EQ(lineB->getOwningDeclaration(), lineA);
  EXPECT_EQ(lineB->getOwningDocument(), a.documents[0]);
  // A clone keeps the owning model but starts without an owning declaration, and the original
  // keeps its own.
  auto copy = lineB->clone();
  EXPECT_EQ(copy->getOwningModel(), n);
  EXPECT_EQ(copy->getOwningDeclaration(), nullptr);
  EXPECT_EQ(lineB->getOwningDeclaration(), lineA);
}

// The implicit value of an attribute of const model type, as source text.
std::string implicitValue(const Analysed& a, const std::string& model, const std::string& attribute) {
  auto value = findMember(*a.model(model), attribute)->getValue();
  if (!value) return "<none>";
  // A single name is a constant, a dotted one a member access, whose position is that of its last
  // segment. A value of another kind must not be passed, as the access is not checked for null.
  if (auto constant = value->asConstant()) {
    auto token = constant->getToken();
    return token.lexeme + "@" + std::to_string(token.line) + ":" + std::to_string(token.column);
  }
  auto access = value->asMemberAccess();
  auto token = access->getMemberToken();
  return access->toFlatString(false, false) + "@" + std::to_string(token.line) + ":" + std::to_string(token.column);
}

TEST(ImplicitValues, ConstModelTypedAttributesReferToTheModel) {
  // The implicit G has the position 0:0, while the names reached through a namespace have 1:7,
  // where the name stands in "const E:" and "const B:". A written value keeps its own place, 7:17.
  // No value is made for the non-const N, for a Real or for inner, which sits in a nested block.
  Analysed a = analyse({{"const G:\n  g is Real: 9.81\n", "", "g.tavrin"},
                        {"const E:\n  e is Real: 1\n", "Physics.Environment", "e.tavrin"},
                        {"const B:\n  b is Real: 1\n", "Bundle", "b.tavrin"},
                        {"N:\n  n is Real: 1\n"
                         "M:\n  g is G\n  e is Physics.Environment.E\n  b is Bundle.B\n"
                         "  written is G: G\n  plain is N\n  r is Real\n"
                         "  outer is N:\n    inner is G\n",
                         "", "m.tavrin"}});
  EXPECT_EQ(implicitValue(a, "M", "g"), "G@0:0");
  EXPECT_EQ(implicitValue(a, "M", "e"), "Physics.Environment.E@1:7");
  EXPECT_EQ(implicitValue(a, "M", "b"), "Bundle.B@1:7");
  EXPECT_EQ(implicitValue(a, "M", "written"), "G@7:17");
  EXPECT_EQ(implicitValue(a, "M", "plain"), "<none>");
  EXPECT_EQ(implicitValue(a, "M", "r"), "<none>");
  EXPECT_EQ(implicitValue(a, "M", "outer.inner"), "<none>");
  EXPECT_EQ(a.joined(), "");
}

}  // namespace
}  // namespace tavrin::test
