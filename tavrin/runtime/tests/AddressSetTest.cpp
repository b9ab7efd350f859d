#include <tavrin/AddressSet.h>

#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin::Core {
namespace {

// Insertions and look-ups answer as a reference set does, across many
// regrowths and room made ahead (more than held, and less), for addresses
// that share their low bits (objects of one size side by side), that lie far
// apart, and that repeat.
TEST(AddressSetTest, AnswersAsAReferenceSetThroughRegrowth) {
  std::vector<char> block(64 * 50000);
  std::vector<const void*> addresses;
  for (std::size_t i = 0; i < 50000; ++i) addresses.push_back(block.data() + 64 * i);
  for (std::uintptr_t i = 1; i <= 2000; ++i) addresses.push_back(reinterpret_cast<const void*>(i << 36));
  std::mt19937 random(7);
  std::uniform_int_distribution<std::size_t> pick(0, addresses.size() - 1);

  AddressSet set;
  std::set<const void*> reference;
  for (int step = 0; step < 120000; ++step) {
    if (step == 30000) set.reserve(70000);
    if (step == 60000) set.reserve(10);
    const void* address = addresses[pick(random)];
    ASSERT_EQ(set.contains(address), reference.count(address) == 1) << step;
    ASSERT_EQ(set.insert(address), reference.insert(address).second) << step;
    ASSERT_TRUE(set.contains(address));
    ASSERT_EQ(set.size(), reference.size());
  }
  for (const void* address : addresses) EXPECT_EQ(set.contains(address), reference.count(address) == 1);
}

TEST(AddressSetTest, NullIsNeverHeld) {
  AddressSet set;
  EXPECT_FALSE(set.contains(nullptr));
  EXPECT_FALSE(set.insert(nullptr));
  EXPECT_TRUE(set.empty());
  int value = 0;
  EXPECT_TRUE(set.insert(&value));
  EXPECT_FALSE(set.insert(nullptr));
  EXPECT_FALSE(set.contains(nullptr));
  EXPECT_EQ(set.size(), 1u);
}

}  // namespace
}  // namespace tavrin::Core
