#include <tavrin/OrderedMap.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Few entries are searched in order, many through the index: both answer
// lookups, keep the first value of a key and iterate in insertion order.
TEST(OrderedMap, KeepsFirstValuesAndInsertionOrderAtAnySize) {
  for (int count : {1, 8, 9, 1000}) {
    SCOPED_TRACE(count);
    OrderedMap<std::string, int> map;
    for (int i = count - 1; i >= 0; --i) {
      EXPECT_EQ(map.insert("k" + std::to_string(i), i), i);
      EXPECT_EQ(map.insert("k" + std::to_string(count - 1), -1), count - 1);
    }
    ASSERT_EQ(map.size(), static_cast<std::size_t>(count));
    int expected = count - 1;
    for (const auto& [key, value] : map) {
      EXPECT_EQ(key, "k" + std::to_string(expected));
      EXPECT_EQ(value, expected--);
    }
    for (int i = 0; i < count; ++i) {
      const int* found = map.find("k" + std::to_string(i));
      ASSERT_NE(found, nullptr);
      EXPECT_EQ(*found, i);
    }
    EXPECT_EQ(map.find("k" + std::to_string(count)), nullptr);
    EXPECT_EQ(map.find(""), nullptr);
  }
}

// Pointer keys (aligned addresses, alike in their low bits) spread over the
// index; values move out in order and leave the map empty and usable.
TEST(OrderedMap, PointerKeysAndMovingValuesOut) {
  std::vector<std::shared_ptr<int>> keys;
  OrderedMap<std::shared_ptr<int>, std::unique_ptr<int>> map;
  for (int i = 0; i < 500; ++i) {
    keys.push_back(std::make_shared<int>(i));
    map.insert(keys.back(), std::make_unique<int>(i));
  }
  for (int i = 0; i < 500; ++i) {
    const auto* found = map.find(keys[static_cast<std::size_t>(i)]);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(**found, i);
  }
  EXPECT_EQ(map.find(std::make_shared<int>(0)), nullptr);
  std::vector<std::unique_ptr<int>> values;
  map.moveValuesTo(values);
  ASSERT_EQ(values.size(), 500u);
  for (int i = 0; i < 500; ++i) EXPECT_EQ(*values[static_cast<std::size_t>(i)], i);
  EXPECT_TRUE(map.empty());
  EXPECT_EQ(map.find(keys[0]), nullptr);
  map.insert(keys[0], std::make_unique<int>(7));
  EXPECT_EQ(**map.find(keys[0]), 7);
}

}  // namespace
}  // namespace tavrin
