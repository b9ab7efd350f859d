/*
 * Tests the tables in which natives are registered by name, and the ordered set of registered
 * objects. Small factories and wrappers with distinct results show which registration a lookup
 * reached. Every test builds its own registry or set, so none depends on another.
 */
#include <tavrin/EvaluatorContext.h>

#include <vector>

#include <gtest/gtest.h>

#include <tavrin/Object.h>

namespace tavrin::Core {
namespace {

std::shared_ptr<Object> makeFirst() { return std::make_shared<Object>("first"); }
std::shared_ptr<Object> makeSecond() { return std::make_shared<Object>("second"); }
Any unaryWrapper(Any) { return Any(1L); }
Any binaryWrapper(Any, Any) { return Any(2L); }

// Keys match byte for byte: another case or a trailing space misses. The lookups use count, which
// adds no entry, so the size stays 1.
TEST(EvaluatorContext, LastRegistrationWinsAndKeysAreExact) {
  EvaluatorContext registry;
  registry.registerFactory("Math::Vec3", makeFirst);
  registry.registerFactory("Math::Vec3", makeSecond);
  ASSERT_EQ(registry.factories.size(), 1u);
  EXPECT_EQ(registry.factories.at("Math::Vec3")()->getName(), "second");
  EXPECT_EQ(registry.factories.count("math::Vec3"), 0u);
  EXPECT_EQ(registry.factories.count("Math::Vec3 "), 0u);
  EXPECT_EQ(registry.factories.size(), 1u);
  // A null name throws and must leave the table as it was.
  EXPECT_THROW(registry.registerFactory(nullptr, makeFirst), std::logic_error);
  EXPECT_EQ(registry.factories.size(), 1u);
}

TEST(EvaluatorContext, UnaryAndBinaryKeysLiveInDifferentTables) {
  EvaluatorContext registry;
  registry.unaryOperators["Math::operator_-::Math.Vec3"] = unaryWrapper;
  registry.registerBinaryOperatorMethod("Math::operator_-::Math.Vec3::Math.Vec3", binaryWrapper);
  EXPECT_EQ(registry.unaryOperators.at("Math::operator_-::Math.Vec3")(Any()), Any(1L));
  EXPECT_EQ(registry.binaryOperators.at("Math::operator_-::Math.Vec3::Math.Vec3")(Any(), Any()), Any(2L));
  // The unary key is absent here because a minus with one operand and one with two are looked up
  // apart.
  EXPECT_EQ(registry.binaryOperators.count("Math::operator_-::Math.Vec3"), 0u);
}

TEST(RegisteredObjectSet, HoldsEachObjectOnceInInsertionOrder) {
  RegisteredObjectSet set;
  auto a = std::make_shared<Object>("a"), b = std::make_shared<Object>("b");
  EXPECT_TRUE(set.insert(b));
  EXPECT_TRUE(set.insert(a));
  EXPECT_FALSE(set.insert(b));
  // Null is refused just as a duplicate is, by returning false.
  EXPECT_FALSE(set.insert(nullptr));
  ASSERT_EQ(set.size(), 2u);
  EXPECT_EQ(*set.begin(), b);
  EXPECT_TRUE(set.contains(a));

  // Room made ahead, between evaluations, keeps what is held and its order.
  std::vector<std::shared_ptr<Object>> more;
  // Each round inserts 150 after reserving 100, so the set also grows past its reserved room.
  // Three rounds give 450 objects, 452 with b and a.
  for (int round = 0; round < 3; ++round) {
    set.reserve(100);
    for (int i = 0; i < 150; ++i) {
      more.push_back(std::make_shared<Object>());
      EXPECT_TRUE(set.insert(more.back()));
    }
    EXPECT_FALSE(set.insert(a));
  }
  ASSERT_EQ(set.size(), 2u + more.size());
  EXPECT_EQ(set.begin()[0], b);
  EXPECT_EQ(set.begin()[1], a);
  for (std::size_t i = 0; i < more.size(); ++i) EXPECT_EQ(set.begin()[2 + i], more[i]) << i;
}

}  // namespace
}  // namespace tavrin::Core
