/*
 * Tests how an object's members are collected by class. Both queries match derived classes and
 * follow the order in which members were set, but getValues gives an object once while getEntries
 * gives a pair for each member name.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/Object.h>

namespace tavrin::Core {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class Body : public Object {};
class RigidBody : public Body {};
class Other : public Object {};

TEST(TypedMembers, CollectMembersOfOneClassInListingOrder) {
  auto holder = std::make_shared<Object>();
  auto shared = std::make_shared<RigidBody>();
  auto body = std::make_shared<Body>();
  holder->setDynamic("first", Any(shared));
  holder->setDynamic("other", Any(std::make_shared<Other>()));
  holder->setDynamic("number", Any(1.0));
  holder->setDynamic("second", Any(body));
  holder->setDynamic("again", Any(shared));
  // A Body inside a list is not a member itself, so neither query finds it.
  holder->setDynamic("list", Any(Any::Array{Any(std::make_shared<Body>())}));

  EXPECT_THAT(holder->getValues<Body>(), ElementsAre(shared, body));
  EXPECT_THAT(holder->getValues<RigidBody>(), ElementsAre(shared));
  auto entries = holder->getEntries<Body>();
  // The same RigidBody is under "first" and "again", so three entries stand against two values.
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[0], std::make_pair(std::string("first"), std::shared_ptr<Body>(shared)));
  EXPECT_EQ(entries[1].first, "second");
  EXPECT_EQ(entries[2].first, "again");
  EXPECT_THAT(std::make_shared<Object>()->getValues<Body>(), IsEmpty());
  EXPECT_THAT(std::make_shared<Object>()->getEntries<Body>(), IsEmpty());
}

}  // namespace
}  // namespace tavrin::Core
