#include <tavrin/NameSet.h>

#include <string>

#include <gtest/gtest.h>

namespace tavrin {
namespace {

// Few names and many (past the point where the set indexes them), with room
// made ahead or not: inserting twice, erasing from the middle and from the
// end, and clearing for the next use keep the answers right.
TEST(NameSet, FewAndManyNamesAnswerLookups) {
  for (int count : {3, 9, 40, 1000}) {
    for (bool reserved : {false, true}) {
      SCOPED_TRACE(std::to_string(count) + (reserved ? " reserved" : ""));
      NameSet names;
      if (reserved) names.reserve(static_cast<std::size_t>(count));
      for (int round = 0; round < 2; ++round) {
        for (int i = 0; i < count; ++i) EXPECT_TRUE(names.insert("m" + std::to_string(i)));
        EXPECT_FALSE(names.insert("m0"));
        EXPECT_TRUE(names.erase("m" + std::to_string(count / 2)));
        EXPECT_TRUE(names.erase("m" + std::to_string(count - 1)));
        EXPECT_FALSE(names.erase("m" + std::to_string(count)));
        EXPECT_EQ(names.size(), static_cast<std::size_t>(count - 2));
        for (int i = 0; i < count; ++i) {
          const bool erased = i == count / 2 || i == count - 1;
          EXPECT_EQ(names.contains("m" + std::to_string(i)), !erased) << i;
        }
        EXPECT_TRUE(names.insert("m" + std::to_string(count / 2)));
        EXPECT_TRUE(names.contains("m" + std::to_string(count / 2)));
        names.clear();
        EXPECT_TRUE(names.empty());
        EXPECT_FALSE(names.contains("m0"));
      }
    }
  }
}

}  // namespace
}  // namespace tavrin
