// The node arena: nodes made while a scope is open come from its arena and
// may outlive the scope and each other in any order, on any thread; nodes
// made outside a scope (clones among them) do not use it.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <thread>
#include <vector>

#include <tavrin/AddressSanitizer.h>

#include "TreeBuilders.h"

// Defined only where the address sanitizer's runtime is linked in: whether
// it runs here is asked of the process, not of the macros the arena was
// compiled under.
extern "C" int __asan_address_is_poisoned(const volatile void* address) __attribute__((weak));

namespace tavrin {
namespace {

using namespace tavrin::testing;

TEST(NodeArena, ScopesNestAndOnlyTheirNodesUseThem) {
  EXPECT_EQ(NodeArena::current(), nullptr);
  std::shared_ptr<Constant> kept;
  {
    NodeArena::Scope scope;
    NodeArena* arena = NodeArena::current();
    ASSERT_NE(arena, nullptr);
    EXPECT_EQ(arena->reservedBytes(), 0u);
    kept = number("1");
    EXPECT_GT(arena->reservedBytes(), 0u);
    {
      NodeArena::Scope inner;
      EXPECT_NE(NodeArena::current(), arena);
      auto discarded = name("x");  // its arena goes with it
    }
    EXPECT_EQ(NodeArena::current(), arena);
    // Another thread has no arena open.
    std::thread([] { EXPECT_EQ(NodeArena::current(), nullptr); }).join();
  }
  EXPECT_EQ(NodeArena::current(), nullptr);
  EXPECT_EQ(kept->getToken().lexeme, "1");
}

// A tree whose spans share tokens across nodes, made in a scope: a sum of a
// member access and a negated number.
std::shared_ptr<BinaryOp> makeSum() {
  auto access = MemberAccess::create(name("a"), ident("b", 1, 3));
  access->setFirstTokenFrom(access->getReceiver());
  access->setLastTokenOwn();
  auto negated = Unary::create(tok(TokenType::Minus, "-", 1, 7), number("2"));
  auto sum = BinaryOp::create(access, negated, tok(TokenType::Plus, "+", 1, 5));
  sum->setFirstTokenFrom(access);
  sum->setLastTokenFrom(negated);
  return sum;
}

TEST(NodeArena, PartsOutliveTheirTreeAndClonesOutliveTheArena) {
  std::shared_ptr<Expression> part;
  std::shared_ptr<Expression> copy;
  Token first;
  Token last;
  {
    NodeArena::Scope scope;
    auto sum = makeSum();
    first = sum->getFirstToken();
    last = sum->getLastToken();
    part = sum->getRhs();
    sum.reset();  // the tree goes; the part keeps the arena
    copy = part->clone();  // still in the scope: from the arena
  }
  // Outside a scope clones come from the general heap and live on alone.
  auto heapCopy = copy->clone();
  copy.reset();
  EXPECT_EQ(part->getLastToken(), last);
  EXPECT_EQ(part->getFirstToken().lexeme, "-");
  part.reset();
  EXPECT_EQ(heapCopy->getFirstToken().lexeme, "-");
  EXPECT_EQ(heapCopy->getLastToken(), last);
  EXPECT_EQ(first.lexeme, "a");
}

// An attribute line keeps its target and type tokens in the arena of its
// parse; they stay readable while any node of the arena lives, copies made
// after the scope live on the heap, and lexemes too long to sit in the token
// are freed with the line (the sanitizer build checks both).
TEST(NodeArena, AttributeLinesKeepTheirTokensAcrossScopeAndClones) {
  const std::string longName(40, 'q');
  const Token is(TokenType::Is, "is", 3, 9);
  std::shared_ptr<VarAssignment> line;
  std::shared_ptr<VarAssignment> scopedCopy;
  {
    NodeArena::Scope scope;
    line = VarAssignment::create({ident("a", 3, 3), ident(longName, 3, 5)}, is, idents({"Math", "Vec3"}), {}, {},
                                 number("1"));
    line->appendToMembers(VarAssignment::create({ident(longName)}, Token::None(), {}, {}, {}, number("2")));
    scopedCopy = line->clone();
    VarAssignment::create(idents({"gone"}), Token::None(), {}, {}, {}, nullptr);  // released in the scope
  }
  auto heapCopy = scopedCopy->clone();
  scopedCopy->unbind();  // a cloned block's lines point back at their line
  scopedCopy.reset();
  for (const auto& l : {line, heapCopy}) {
    EXPECT_EQ(l->targetSegmentsAsString(), "a." + longName);
    EXPECT_EQ(l->typeSegmentsAsString(), "Math.Vec3");
    EXPECT_EQ(l->getTypeModifier(), is);
    EXPECT_EQ(l->getTargetSegments()[1].column, 5u);
    ASSERT_EQ(l->getMembers().size(), 1u);
    EXPECT_EQ(l->getMembers()[0]->getTargetSegments()[0].lexeme, longName);
    EXPECT_EQ(l->getMembers()[0]->getTypeModifier(), Token::None());
    EXPECT_TRUE(l->getAnnotations().empty());
  }
  line.reset();
  EXPECT_EQ(heapCopy->getMembers()[0]->completeTargetSegmentsAsString(), "a." + longName + "." + longName);
  heapCopy->unbind();
}

TEST(NodeArena, NodesAreReleasedOnOtherThreads) {
  // Two threads release halves of the nodes at once while this one keeps a
  // node; the arena goes with whichever node is released last.
  std::vector<std::shared_ptr<Expression>> left;
  std::vector<std::shared_ptr<Expression>> right;
  std::shared_ptr<BinaryOp> kept;
  {
    NodeArena::Scope scope;
    for (int i = 0; i < 2000; ++i) (i % 2 ? left : right).push_back(makeSum());
    kept = makeSum();
  }
  std::thread a([nodes = std::move(left)]() mutable { nodes.clear(); });
  std::thread b([nodes = std::move(right)]() mutable { nodes.clear(); });
  a.join();
  b.join();
  EXPECT_EQ(kept->getFirstToken().lexeme, "a");
  std::thread([node = std::move(kept)]() mutable { node.reset(); }).join();
}

const volatile char* addressOf(const std::shared_ptr<BinaryOp>& node) {
  return reinterpret_cast<const volatile char*>(node.get());
}

// Under the address sanitizer a node released while its arena lives is
// poisoned, and an arena given back whole goes to the heap (none of its
// blocks kept for later arenas, none mapped apart, where the leak checker
// would not look): reading a released node is reported either way. A build
// that does not know it is sanitized fails here, in either compiler's
// sanitizer build.
TEST(NodeArena, AReadOfAReleasedNodeIsReportedUnderTheAddressSanitizer) {
  const bool sanitized = __asan_address_is_poisoned != nullptr;
  ASSERT_EQ(kAddressSanitizer, sanitized);
  if (!sanitized) GTEST_SKIP() << "not run under the address sanitizer";
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  std::shared_ptr<BinaryOp> kept;
  const volatile char* released = nullptr;
  {
    NodeArena::Scope scope;
    kept = makeSum();
    released = addressOf(makeSum());
  }
  EXPECT_FALSE(__asan_address_is_poisoned(addressOf(kept)));
  EXPECT_TRUE(__asan_address_is_poisoned(released));
  EXPECT_DEATH((void)*released, "use-after-poison");

  // Past the growing blocks: the last node lies in a block of the standard
  // size.
  const volatile char* last = nullptr;
  {
    std::vector<std::shared_ptr<BinaryOp>> trees;
    NodeArena::Scope scope;
    while (NodeArena::current()->reservedBytes() < (std::size_t{3} << 20)) trees.push_back(makeSum());
    last = addressOf(trees.back());
  }
  EXPECT_TRUE(__asan_address_is_poisoned(last));
  EXPECT_DEATH((void)*last, "heap-use-after-free");
}

}  // namespace
}  // namespace tavrin
