#include <tavrin/RecyclingAllocator.h>

#include <stdlib.h>

#include <array>
#include <cstddef>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/AddressSanitizer.h>

// Defined only where the address sanitizer's runtime is linked in: whether
// it runs here is asked of the process, not of the macros the allocator was
// compiled under.
extern "C" int __asan_address_is_poisoned(const volatile void* address) __attribute__((weak));

namespace tavrin::Core {
namespace {

template <typename T>
using Recycled = std::vector<T, RecyclingAllocator<T>>;

// Lists of every length around the size classes and past the largest, made,
// grown, shrunk and dropped in turn, on this thread and another: each holds
// what was put in it, and each block goes back where it came from (a block
// given back under another size shows as a size mismatch under
// AddressSanitizer).
template <typename T, typename Make>
void roundTrips(Make make) {
  for (std::size_t length : {1, 2, 3, 5, 8, 9, 16, 17, 33, 64, 65, 130, 600}) {
    SCOPED_TRACE(length);
    std::vector<Recycled<T>> lists;
    for (int round = 0; round < 3; ++round) {
      Recycled<T> list;
      for (std::size_t i = 0; i < length; ++i) list.push_back(make(i));
      list.shrink_to_fit();
      lists.push_back(list);
      lists.push_back(std::move(list));
    }
    std::thread([&] {
      for (auto& list : lists) {
        ASSERT_EQ(list.size(), length);
        for (std::size_t i = 0; i < length; ++i) EXPECT_EQ(list[i], make(i));
      }
      lists.resize(2);
    }).join();
    lists.clear();
  }
}

TEST(RecyclingAllocatorTest, ArraysOfEverySizeKeepTheirElementsAndGoBackWhereTheyCame) {
  roundTrips<int>([](std::size_t i) { return static_cast<int>(i * 3); });
  roundTrips<std::string>([](std::size_t i) { return std::string(i % 40, 'a') + std::to_string(i); });
  roundTrips<std::array<char, 48>>([](std::size_t i) {
    std::array<char, 48> block{};
    block[i % 48] = static_cast<char>(i);
    return block;
  });
}

// A freed array is handed out again for the next array of its size class.
TEST(RecyclingAllocatorTest, AFreedArrayIsReusedForTheNextOfItsSizeClass) {
  if (kAddressSanitizer) GTEST_SKIP() << "nothing is recycled under the address sanitizer";
  if (!detail::recycling()) GTEST_SKIP() << "recycling is turned off";
  RecyclingAllocator<std::string> strings;
  std::string* first = strings.allocate(3);  // 96 bytes: the 128-byte class
  strings.deallocate(first, 3);
  RecyclingAllocator<int> ints;
  int* second = ints.allocate(30);  // 120 bytes: the same class
  EXPECT_EQ(static_cast<void*>(second), static_cast<void*>(first));
  ints.deallocate(second, 30);
}

// Under the address sanitizer no freed block is kept, whatever the
// environment says: a freed block is poisoned, the next block of its size is
// another, and reading the freed one is reported. The sanitizer test runs set
// ZT_NO_RECYCLING, which alone would free every block; it is cleared before
// the first block goes, so that the check sees the build's own choice.
TEST(RecyclingAllocatorTest, AReadOfAFreedBlockIsReportedUnderTheAddressSanitizer) {
  if (!__asan_address_is_poisoned) GTEST_SKIP() << "not run under the address sanitizer";
  ::unsetenv("ZT_NO_RECYCLING");
  GTEST_FLAG_SET(death_test_style, "threadsafe");

  auto object = makeRecycled<std::array<char, 48>>();
  const volatile char* freed = object->data();
  object.reset();
  EXPECT_TRUE(__asan_address_is_poisoned(freed));
  RecyclingAllocator<std::string> strings;
  std::string* array = strings.allocate(3);
  strings.deallocate(array, 3);
  EXPECT_TRUE(__asan_address_is_poisoned(array));

  auto next = makeRecycled<std::array<char, 48>>();
  EXPECT_TRUE(next->data() != freed);
  EXPECT_DEATH((void)*freed, "heap-use-after-free");
}

}  // namespace
}  // namespace tavrin::Core
