// Attribute lines: classification, complete targets, names, clones, unbind.
#include <gtest/gtest.h>

#include <algorithm>
#include <tuple>
#include <vector>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

std::shared_ptr<VarAssignment> becomes(std::initializer_list<const char*> target, const char* type) {
  return VarAssignment::create(idents(target), Token::Keyword(TokenType::Becomes), {ident(type)}, {}, {}, nullptr);
}

// Puts `child` in the block of `parent`, as the analysis binds it.
void nest(const std::shared_ptr<VarAssignment>& parent, const std::shared_ptr<VarAssignment>& child) {
  // Nest from the outside in, and adopt the parent first: the child copies the parent's owning
  // model as it is at this moment and would keep null if the parent got its model later.
  parent->appendToMembers(child);
  child->setOwningDeclaration(parent);
  child->setOwningModel(parent->getOwningModel());
}

TEST(VarAssignment, Classification) {
  auto m = model("M");
  UnbindAtExit release{m};
  auto x = declare({"x"}, "T");
  adopt(m, x);
  EXPECT_TRUE(x->isFormerVarDeclaration());
  EXPECT_FALSE(x->isNestedDeclaration());
  EXPECT_FALSE(x->isRootVarDeclaration());

  // Two target segments together with a type make a nested declaration. The line a.b: 1 further
  // down has the same target but no type, and so is not one.
  auto ab = declare({"a", "b"}, "T");
  adopt(m, ab);
  EXPECT_TRUE(ab->isNestedDeclaration());
  EXPECT_FALSE(ab->isFormerVarDeclaration());
  auto abValue = assign({"a", "b"}, number("1"));
  adopt(m, abValue);
  EXPECT_FALSE(abValue->isNestedDeclaration());

  auto block = assign({"a"});
  adopt(m, block);
  // The target here has a single segment, so the result cannot come from a dotted path as it did
  // for a.b. The block reports nested declarations because of this child.
  auto inner = becomes({"x"}, "T");
  nest(block, inner);
  EXPECT_TRUE(inner->isNestedDeclaration()) << "the modifier alone suffices";
  EXPECT_TRUE(block->hasNestedDeclarations());
  EXPECT_FALSE(x->hasNestedDeclarations());

  // This line has a type and a value like an attribute, but it is never adopted by a model, which
  // makes it a root declaration.
  auto root = declare({"x"}, "Real", number("1"));
  EXPECT_TRUE(root->isRootVarDeclaration());
}

TEST(VarAssignment, FollowFirstType) {
  auto is = declare({"x"}, "T");
  EXPECT_EQ(is->followFirstType(), is);
  auto retype = becomes({"x"}, "U");
  retype->setTargetTypes({is});
  EXPECT_EQ(retype->followFirstType(), is);
  // Listing the same declaration twice still counts as two target types, and a becomes line is
  // followed only when it has exactly one.
  retype->setTargetTypes({is, is});
  EXPECT_EQ(retype->followFirstType(), nullptr);
  EXPECT_EQ(assign({"x"})->followFirstType(), nullptr);

  // A becomes chain bound in a circle ends.
  auto a = becomes({"a"}, "T");
  auto b = becomes({"b"}, "T");
  // a leads to b and b back to a, so following the chain never meets an "is" line. The answer must
  // be null rather than an endless walk. The two lines also keep each other alive, hence the
  // unbind calls at the end.
  a->setTargetTypes({b});
  b->setTargetTypes({a});
  EXPECT_EQ(a->followFirstType(), nullptr);
  a->unbind();
  b->unbind();
}

// A line keeps one target type in another way than several; it may change
// between the two, and lets go of every type it no longer lists.
TEST(VarAssignment, TargetTypesChangeBetweenOneAndMany) {
  const std::vector<std::shared_ptr<VarAssignment>> lines = {declare({"a"}, "A"), declare({"b"}, "B"),
                                                             declare({"c"}, "C")};
  const auto& [a, b, c] = std::tie(lines[0], lines[1], lines[2]);
  // The order of the lists matters: it goes from one to many, back to one, to none, from none to
  // many, to one again, and finally sets the same single type twice.
  const std::vector<std::vector<std::shared_ptr<VarAssignment>>> lists = {{a}, {a, b, c}, {c}, {}, {b, a}, {b}, {b}};
  std::vector<long> held;
  // The baseline is taken after lists is filled, because lists holds references too: for a that is
  // one in lines and three in lists. Taken earlier, the later comparisons would be off by those
  // copies.
  for (const auto& t : lines) held.push_back(t.use_count());
  auto line = assign({"a", "b", "c"});
  for (const auto& list : lists) {
    line->setTargetTypes(list);
    // types is still alive when the counts are compared, so it has to be a view into the line. A
    // container of its own pointers would add a second reference for each listed type.
    const auto types = line->getTargetTypes();
    EXPECT_EQ(std::vector(types.begin(), types.end()), list);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_EQ(lines[i].use_count(), held[i] + std::count(list.begin(), list.end(), lines[i]));
  }
  line->unbind();
  EXPECT_TRUE(line->getTargetTypes().empty());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].use_count(), held[i]);
}

TEST(VarAssignment, ResolvedType) {
  auto line = assign({"a", "b"});
  EXPECT_EQ(line->getResolvedType(), nullptr);
  auto a = declare({"a"}, "A");
  auto b = declare({"b"}, "B");
  line->setTargetTypes({a, b});
  EXPECT_EQ(line->getResolvedType(), nullptr) << "B has no type of its own";
  auto real = PrimitiveType::create(PrimitiveTypeType::Real);
  // Only the last target, b, receives a type, and that is enough for the line a.b to resolve to it
  // even though a still has none. A type set on the line itself then wins over b's.
  b->setType(real);
  EXPECT_EQ(line->getResolvedType(), real);
  auto own = PrimitiveType::create(PrimitiveTypeType::Int);
  line->setType(own);
  EXPECT_EQ(line->getResolvedType(), own);
}

TEST(VarAssignment, CompleteTargets) {
  auto a = assign({"a"});
  auto bc = assign({"b", "c"});
  auto b = assign({"b"});
  UnbindAtExit release{a};
  nest(a, bc);
  nest(a, b);
  // The full path puts the enclosing line's segments before the line's own: a, then b.c. Skipping
  // the last one gives a.b here, and an empty string for a, which has nothing in front of it.
  EXPECT_EQ(bc->completeTargetSegmentsAsString(), "a.b.c");
  EXPECT_EQ(bc->completeTargetSegmentsAsStringSkipLast(), "a.b");
  EXPECT_EQ(b->completeTargetSegmentsAsString(), "a.b");
  EXPECT_EQ(b->completeTargetSegmentsAsStringSkipLast(), "a") << "no trailing dot";
  EXPECT_EQ(a->completeTargetSegmentsAsStringSkipLast(), "");
  EXPECT_EQ(Node::segmentsAsString(bc->getCompleteTargetSegments()), "a.b.c");

  auto ta = declare({"a"}, "A");
  auto tb = declare({"b"}, "B");
  a->setTargetTypes({ta});
  bc->setTargetTypes({tb});
  // Types are collected from the enclosing line inwards, ta before tb. The line b.c has two
  // segments but just one bound type, so the list need not be as long as the path.
  EXPECT_EQ(bc->getCompleteTargetTypes(), (std::vector<std::shared_ptr<VarAssignment>>{ta, tb}));
  // The count applies to the line's own segments, so 1 gives b and the enclosing a is left out.
  EXPECT_EQ(bc->targetSegmentsUpToAsString(1), "b");
}

TEST(VarAssignment, NameWithNamespace) {
  auto doc = Document::create("d", {});
  doc->appendToNamespace("P");
  doc->appendToNamespace("Q");
  auto x = declare({"x"}, "Real");
  x->setOwningDocument(doc);
  EXPECT_EQ(x->getNameWithNamespace("."), "P.Q.x");
  auto plain = declare({"x"}, "Real");
  plain->setOwningDocument(Document::create("e", {}));
  EXPECT_EQ(plain->getNameWithNamespace("."), "x");
  // A qualified name exists only for a single-segment line outside a model. Two segments, or an
  // owning model as for inModel below, give an empty string, even with a namespace at hand.
  auto ab = assign({"a", "b"});
  ab->setOwningDocument(doc);
  EXPECT_EQ(ab->getNameWithNamespace("."), "");
  auto inModel = declare({"x"}, "Real");
  inModel->setOwningDocument(doc);
  inModel->setOwningModel(model("M"));
  EXPECT_EQ(inModel->getNameWithNamespace("."), "");
  EXPECT_EQ(inModel->getSourceIdOrDefault(), "d");
}

TEST(VarAssignment, IsExtendedAsksTheBaseChain) {
  auto base = model("Base");
  auto m = model("M");
  auto x = assign({"x"}, number("1"));
  adopt(m, x);
  UnbindAtExit release{m};
  EXPECT_FALSE(x->isExtended()) << "no resolved base";
  m->setExtends(base);
  EXPECT_FALSE(x->isExtended());
  auto root = model("Root");
  base->setExtends(root);
  // The mark is set two levels up, on Root, and under the name x. Finding it from a line in M
  // requires a walk over the whole base chain, not just a look at Base.
  root->setIsExtendedSymbol("x");
  EXPECT_TRUE(x->isExtended());
}

TEST(VarAssignment, CloneCopiesBlocksAndSharesTypeAndOwners) {
  auto doc = Document::create("d", {});
  auto m = model("M");
  auto type = model("T");
  auto top = declare({"a"}, "T", number("1"));
  adopt(m, top);
  top->setOwningDocument(doc);
  top->setType(type);
  // Pointing the line at itself gives the clone something to drop: its target types must come out
  // empty. It also makes the line own itself, so top has to be unbound at the end.
  top->setTargetTypes({top});
  auto an = Annotation::create(ident("k"), str("v"));
  an->setOwningModel(m);
  top->appendToAnnotations(an);
  auto mid = assign({"b"}, number("2"));
  nest(top, mid);
  auto leaf = assign({"c"}, number("3"));
  nest(mid, leaf);

  auto copy = top->clone();
  EXPECT_NE(copy, top);
  // The type, model and document are shared by pointer, while the value, annotations and nested
  // lines are new nodes. Changing a nested line of the copy must not reach the original tree.
  EXPECT_EQ(copy->getType(), type);
  EXPECT_EQ(copy->getOwningModel(), m);
  EXPECT_EQ(copy->getOwningDocument(), doc);
  EXPECT_EQ(copy->getOwningDeclaration(), nullptr);
  EXPECT_TRUE(copy->getTargetTypes().empty());
  ASSERT_TRUE(copy->getValue());
  EXPECT_NE(copy->getValue(), top->getValue());
  ASSERT_EQ(copy->getAnnotations().size(), 1u);
  EXPECT_NE(copy->getAnnotations()[0], an);
  EXPECT_EQ(copy->getAnnotations()[0]->getOwningModel(), m);
  ASSERT_EQ(copy->getMembers().size(), 1u);
  auto midCopy = copy->getMembers()[0];
  EXPECT_NE(midCopy, mid);
  // Copied children must name the copied parent as owner. The path a.b.c checked below is built
  // through these owner links, so it shows that the chain holds over both levels.
  EXPECT_EQ(midCopy->getOwningDeclaration(), copy);
  ASSERT_EQ(midCopy->getMembers().size(), 1u);
  EXPECT_EQ(midCopy->getMembers()[0]->getOwningDeclaration(), midCopy);
  EXPECT_NE(midCopy->getMembers()[0]->getValue(), leaf->getValue());
  EXPECT_EQ(midCopy->getMembers()[0]->completeTargetSegmentsAsString(), "a.b.c");
  copy->unbind();
  top->unbind();
}

TEST(VarAssignment, UnbindDropsBindingsAndKeepsTheLine) {
  auto m = model("M");
  auto line = declare({"x"}, "Real", name("y"));
  adopt(m, line);
  line->setOwningDocument(Document::create("d", {}));
  line->setType(PrimitiveType::create(PrimitiveTypeType::Real));
  line->setTargetTypes({line});
  auto child = assign({"z"});
  nest(line, child);
  // The value gets a type of its own so that the test can see unbind reach into the expression,
  // and not just clear the fields of the line.
  line->getValue()->setType(m);
  line->unbind();
  EXPECT_EQ(line->getOwningDocument(), nullptr);
  EXPECT_EQ(line->getOwningModel(), nullptr);
  EXPECT_EQ(line->getType(), nullptr);
  EXPECT_EQ(line->getResolvedType(), nullptr);
  EXPECT_TRUE(line->getTargetTypes().empty());
  EXPECT_EQ(child->getOwningDeclaration(), nullptr);
  EXPECT_EQ(line->getValue()->getType(), nullptr);
  EXPECT_EQ(line->targetSegmentsAsString(), "x");
  // The nested line stays in the member list though its link to the parent is gone. Ownership then
  // runs in one direction only, which is what releases the cycle.
  EXPECT_EQ(line->getMembers().size(), 1u);
}

TEST(VarDeclaration, FieldsAndUnbind) {
  auto decl = VarDeclaration::create(ident("x", 3, 5), Token::Keyword(TokenType::Is),
                                     Token::Keyword(TokenType::External), idents({"Math", "Vec3"}), number("1"));
  EXPECT_TRUE(decl->isExternal());
  EXPECT_EQ(decl->typeSegmentsAsString(), "Math.Vec3");
  // Renaming replaces the text of the name token only; the position 3, 5 given at creation must
  // survive.
  decl->setName("y");
  EXPECT_EQ(decl->getName(), "y");
  EXPECT_EQ(decl->getNameToken().line, 3u);
  EXPECT_EQ(decl->getNameToken().column, 5u);
  auto previous = PrimitiveType::create(PrimitiveTypeType::Int);
  decl->setPreviousType(previous);
  decl->setType(previous);
  decl->setOwningModel(model("M"));
  decl->setOwningDocument(Document::create("d", {}));
  decl->unbind();
  EXPECT_EQ(decl->getType(), nullptr);
  EXPECT_EQ(decl->getOwningModel(), nullptr);
  EXPECT_EQ(decl->getOwningDocument(), nullptr);
  // The previous type is the one binding here that unbind leaves in place, although it is the same
  // object as the type that was cleared.
  EXPECT_EQ(decl->getPreviousType(), previous);
  EXPECT_FALSE(VarDeclaration::create(ident("x"), Token::None(), Token::None(), {}, nullptr)->isExternal());
}

}  // namespace
}  // namespace tavrin
