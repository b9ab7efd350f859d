// Member access chains as dotted paths, and the reference builder.
#include <gtest/gtest.h>

#include "TreeBuilders.h"

namespace tavrin {
namespace {

using namespace tavrin::testing;

// Needs two names or more: for a single one the builder returns a constant, which is no member
// access.
std::shared_ptr<MemberAccess> chain(std::initializer_list<const char*> names) {
  return dynCast<MemberAccess>(NodeBuilder::reference(idents(names)));
}

// Reduces tokens to their text, so that comparisons do not depend on positions.
std::vector<std::string> lexemes(const std::vector<Token>& tokens) {
  std::vector<std::string> out;
  for (const auto& t : tokens) out.push_back(t.lexeme);
  return out;
}

TEST(MemberAccess, FlatChainsFlatten) {
  auto ab = chain({"a", "b"});
  EXPECT_TRUE(ab->isFlat());
  EXPECT_EQ(ab->flatLength(), 2u);
  std::vector<std::string> names;
  ab->flattenInto(names);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));

  auto thisAB = chain({"this", "a", "b"});
  std::vector<Token> tokens;
  // The flag leaves out a leading this; the tokens after it keep their order.
  thisAB->flattenTokensInto(tokens, true);
  EXPECT_EQ(lexemes(tokens), (std::vector<std::string>{"a", "b"}));
  // Flattening appends to the list it is given, so a caller that reuses one has to clear it first.
  tokens = {ident("kept")};
  thisAB->flattenTokensInto(tokens, false);
  EXPECT_EQ(lexemes(tokens), (std::vector<std::string>{"kept", "this", "a", "b"}));
  // The length does count a leading this.
  EXPECT_EQ(thisAB->flatLength(), 3u);
}

TEST(MemberAccess, ToFlatStringOptions) {
  // Leaving out the last name and skipping this work together: this.a.b loses both ends and gives
  // a, and this.x has nothing left. The skip needs the whole first name to be this in lower case,
  // so thisx and This stay.
  struct Case {
    std::shared_ptr<MemberAccess> access;
    bool leaveOutLast, skipThis;
    std::string text;
  } cases[] = {
      {chain({"a", "b", "c"}), false, false, "a.b.c"},
      {chain({"a", "b", "c"}), true, false, "a.b"},
      {chain({"this", "a", "b"}), false, true, "a.b"},
      {chain({"this", "a", "b"}), true, true, "a"},
      {chain({"this", "a", "b"}), false, false, "this.a.b"},
      {chain({"this", "x"}), true, true, ""},
      {chain({"this", "x"}), false, true, "x"},
      {chain({"thisx", "y"}), false, true, "thisx.y"},
      {chain({"This", "y"}), false, true, "This.y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.access->toFlatString(c.leaveOutLast, c.skipThis), c.text)
        << c.access->toFlatString(false, false) << " " << c.leaveOutLast << c.skipThis;
}

TEST(MemberAccess, ChainsOnOtherExpressionsAreNotFlat) {
  // None of these roots is a name: a call, an index, a string and a number. With such a root the
  // chain has no dotted path, however many names follow.
  std::shared_ptr<Expression> roots[] = {Call::create(name("f"), {}), Indexing::create(name("a"), number("0")),
                                         str("s"), number("1")};
  for (auto& root : roots) {
    auto access = MemberAccess::create(MemberAccess::create(root, ident("a")), ident("b"));
    // With a model type set, the missing path is what makes isReference say no below.
    access->setType(model("M"));
    EXPECT_FALSE(access->isFlat());
    EXPECT_EQ(access->flatLength(), 0u);
    EXPECT_EQ(access->toFlatString(false, false), "");
    // The lists start empty and have to stay so; the names a and b must not be added for a chain
    // that is only partly a path.
    std::vector<Token> tokens;
    access->flattenTokensInto(tokens, false);
    std::vector<std::string> names;
    access->flattenInto(names);
    EXPECT_TRUE(tokens.empty());
    EXPECT_TRUE(names.empty());
    EXPECT_FALSE(access->isReference());
  }
}

TEST(MemberAccess, IsConstNeedsABoundMember) {
  auto constModel = model("C", {}, Token::Keyword(TokenType::Const));
  auto access = chain({"C", "x"});
  // The receiver is bound to a const model before the access has a member, to show that this alone
  // is not enough.
  dynCast<Constant>(access->getReceiver())->setBoundNode(constModel);
  EXPECT_FALSE(access->isConst()) << "no bound member";
  // The member is a plain assignment, so the const comes from the receiver.
  access->setMember(assign({"x"}));
  EXPECT_TRUE(access->isConst()) << "receiver bound to a const model";

  auto direct = chain({"a", "C"});
  // Here the receiver is unbound and the member itself is the const model, which is enough.
  direct->setMember(constModel);
  EXPECT_TRUE(direct->isConst());

  // The receiver is now the access from above, already const, and passes that on to its own access
  // although y is a plain assignment.
  auto outer = MemberAccess::create(access, ident("y"));
  outer->setMember(assign({"y"}));
  EXPECT_TRUE(outer->isConst()) << "through a constant receiver access";
}

TEST(MemberAccess, LookupDeclarationFromSegmentsWalksTheReceiverTypes) {
  // this.a.b: the type of `this` declares a.b, the type of this.a declares b.
  auto inner = model("Inner");
  auto b = declare({"b"}, "Real");
  // Both models can answer: Inner knows b and Outer knows a.b. Which declaration comes back shows
  // the order of the search.
  inner->setIsNewSymbol("b", b);
  auto outerModel = model("Outer");
  auto ab = declare({"a", "b"}, "Real");
  outerModel->setIsNewSymbol("a.b", ab);

  auto access = chain({"this", "a", "b"});
  auto receiver = dynCast<MemberAccess>(access->getReceiver());
  receiver->getReceiver()->setType(outerModel);
  receiver->setType(inner);
  std::vector<Token> segments;
  access->flattenTokensInto(segments, true);
  // The call goes to this.a with offset 1 into a, b. Its receiver is asked first, one segment
  // earlier, so the type of this looks for a.b and finds it.
  EXPECT_EQ(receiver->lookupDeclarationFromSegments(segments, 1), ab) << "step 2 in the type of this";

  // An empty model takes the place of Outer, so a.b is no longer found there. The search moves on
  // to the type of this.a, which looks for the rest from segment 1, the name b.
  outerModel = model("Other");
  receiver->getReceiver()->setType(outerModel);
  EXPECT_EQ(receiver->lookupDeclarationFromSegments(segments, 1), b) << "step 3 in the type of this.a";
}

TEST(MemberAccess, LookupWithOffsetZeroOnAnAccessReceiverIsRefused) {
  auto access = chain({"a", "b", "c"});
  auto m = model("M");
  auto c = declare({"a", "b", "c"}, "Real");
  m->setIsNewSymbol("a.b.c", c);
  // The type does declare the full path a.b.c, so the null below comes from the offset and not
  // from a failed search.
  access->setType(m);
  auto segments = idents({"a", "b", "c"});
  EXPECT_EQ(access->lookupDeclarationFromSegments(segments, 0), nullptr);

  // On a constant receiver offset 0 goes straight to the access's own type.
  auto ab = chain({"a", "b"});
  ab->setType(m);
  EXPECT_EQ(ab->lookupDeclarationFromSegments(segments, 0), c);
}

TEST(MemberAccess, CloneAndUnbind) {
  auto access = chain({"a", "b", "c"});
  // The builder leaves the span unset, so it is given by hand to see whether the clone takes it
  // over.
  access->setFirstToken(ident("a", 4, 2));
  access->setLastToken(ident("c", 4, 6));
  auto m = model("M");
  access->setMember(assign({"c"}));
  access->setType(m);
  // The inner nodes are kept in locals to check that the unbind goes down the whole chain to the
  // root.
  auto middle = dynCast<MemberAccess>(access->getReceiver());
  middle->setMember(assign({"b"}));
  middle->setType(m);
  auto root = dynCast<Constant>(middle->getReceiver());
  root->setBoundNode(m);
  root->setType(m);

  auto copy = dynCast<MemberAccess>(std::shared_ptr<Expression>(access->clone()));
  ASSERT_TRUE(copy);
  EXPECT_EQ(copy->getMember(), nullptr);
  EXPECT_EQ(copy->getType(), nullptr);
  EXPECT_EQ(copy->getFirstToken(), access->getFirstToken());
  EXPECT_NE(copy->getReceiver(), access->getReceiver());
  // The copy keeps its names but none of its bindings, so it can still be written out as a path.
  EXPECT_EQ(copy->toFlatString(false, false), "a.b.c");

  access->unbind();
  EXPECT_EQ(access->getMember(), nullptr);
  EXPECT_EQ(access->getType(), nullptr);
  EXPECT_EQ(middle->getMember(), nullptr);
  EXPECT_EQ(middle->getType(), nullptr);
  EXPECT_EQ(root->getBoundNode(), nullptr);
  EXPECT_EQ(root->getType(), nullptr);
  // The path is built from the tokens and therefore survives the unbind.
  EXPECT_EQ(access->toFlatString(false, false), "a.b.c");
}

TEST(NodeBuilder, ReferenceBuildsNamesAndChains) {
  EXPECT_EQ(NodeBuilder::reference({}), nullptr);
  auto single = NodeBuilder::reference(idents({"a"}));
  ASSERT_TRUE(single->isConstant());
  auto abc = dynCast<MemberAccess>(NodeBuilder::reference(idents({"a", "b", "c"})));
  // The chain is taken apart from the outside in: the outermost access holds the last name, the
  // innermost receiver the first.
  ASSERT_TRUE(abc);
  EXPECT_EQ(abc->getMemberToken().lexeme, "c");
  auto b = dynCast<MemberAccess>(abc->getReceiver());
  ASSERT_TRUE(b);
  EXPECT_EQ(b->getMemberToken().lexeme, "b");
  EXPECT_EQ(dynCast<Constant>(b->getReceiver())->getToken().lexeme, "a");
  // No span is set on a built chain, so code that reports positions must set it first.
  EXPECT_EQ(abc->getFirstToken().type, TokenType::Unset);
}

}  // namespace
}  // namespace tavrin
