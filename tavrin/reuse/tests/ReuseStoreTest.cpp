#include <tavrin/ReuseStore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/LexedSource.h>
#include <tavrin/ReuseKey.h>

#include "TempTree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempTree;

ReuseKey keyOf(const std::string& text) { return ReuseKey::Builder().add(text).finish(); }

// Every store test starts empty, at the default budget, and leaves it so.
class ReuseStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  void TearDown() override { reset(); }
  static void reset() {
    ReuseStore::clear();
    ReuseStore::setBudget(ReuseStore::kDefaultBudget);
  }
  TempTree tree;
};

TEST(ReuseKey, TellsInputsApartByContentAndPartition) {
  EXPECT_EQ(ReuseKey::ofBytes("abc"), ReuseKey::ofBytes(std::string("abc")));
  EXPECT_EQ(ReuseKey::ofBytes("abc").length(), 3u);
  struct Pair {
    const char* what;
    ReuseKey one, other;
  };
  const Pair pairs[] = {
      {"one byte changed", ReuseKey::ofBytes("size: 1"), ReuseKey::ofBytes("size: 2")},
      {"prefix", ReuseKey::ofBytes("abc"), ReuseKey::ofBytes("abcd")},
      {"empty and a zero byte", ReuseKey::ofBytes(""), ReuseKey::ofBytes(std::string(1, '\0'))},
      {"parts split elsewhere", ReuseKey::Builder().add("ab").add("c").finish(),
       ReuseKey::Builder().add("a").add("bc").finish()},
      {"number and its text", ReuseKey::Builder().add(std::uint64_t{1}).finish(), ReuseKey::Builder().add("1").finish()},
      {"key of a key", ReuseKey::Builder().add(ReuseKey::ofBytes("x")).finish(), ReuseKey::ofBytes("x")},
  };
  for (const auto& pair : pairs) EXPECT_NE(pair.one, pair.other) << pair.what;
}

// A key built of parts is the digest of the parts joined, each after its
// length, whatever their sizes: small parts are gathered before they are
// hashed, large ones hashed at once.
TEST(ReuseKey, PartsOfAnySizeHashAsTheirJoinedBytes) {
  const std::vector<std::vector<std::size_t>> cases = {
      {}, {0}, {1, 7}, {500, 5, 7}, {511, 1}, {512}, {513, 0, 2}, {3, 2000, 3}, {100, 100, 100, 100, 100, 100}};
  for (const auto& sizes : cases) {
    ReuseKey::Builder builder;
    std::string joined;
    char fill = 'a';
    for (std::size_t size : sizes) {
      const std::string part(size, fill++);
      builder.add(part);
      for (int i = 0; i < 8; ++i) joined += static_cast<char>(static_cast<std::uint64_t>(size) >> (8 * i));
      joined += part;
    }
    EXPECT_EQ(builder.finish().digest(), ReuseKey::ofBytes(joined).digest()) << ::testing::PrintToString(sizes);
  }
}

TEST_F(ReuseStoreTest, LeastRecentlyUsedGoFirstWithinTheBudget) {
  ReuseStore::setBudget(300);
  for (const char* name : {"a", "b", "c"}) ReuseStore::keep(keyOf(name), ReuseStore::Kind::Source, std::make_shared<int>(1), 100);
  EXPECT_EQ(ReuseStore::usage().bytes, 300u);
  ASSERT_TRUE(ReuseStore::find(keyOf("a")));  // now the most recent
  ReuseStore::keep(keyOf("d"), ReuseStore::Kind::Source, std::make_shared<int>(1), 100);
  EXPECT_TRUE(ReuseStore::find(keyOf("a")));
  EXPECT_FALSE(ReuseStore::find(keyOf("b")));
  EXPECT_TRUE(ReuseStore::find(keyOf("c")));
  EXPECT_TRUE(ReuseStore::find(keyOf("d")));

  // Kept again under its key: replaced, counted once.
  ReuseStore::keep(keyOf("d"), ReuseStore::Kind::Load, std::make_shared<int>(2), 50);
  EXPECT_EQ(*ReuseStore::find<int>(keyOf("d")), 2);
  EXPECT_EQ(ReuseStore::usage().bytes, 250u);
  ReuseStore::forget(ReuseStore::Kind::Load);
  EXPECT_EQ(ReuseStore::usage().entries, 2u);

  // Larger than the budget: never kept. A smaller budget trims at once.
  ReuseStore::keep(keyOf("big"), ReuseStore::Kind::Source, std::make_shared<int>(1), 301);
  EXPECT_FALSE(ReuseStore::find(keyOf("big")));
  ReuseStore::setBudget(100);
  EXPECT_LE(ReuseStore::usage().bytes, 100u);
  ReuseStore::setBudget(0);
  EXPECT_EQ(ReuseStore::usage().entries, 0u);
  EXPECT_FALSE(ReuseStore::enabled());
}

// Sources are served by the bytes they hold now, whatever their stamps say.
TEST_F(ReuseStoreTest, SourcesAreKeptByTheirBytes) {
  const auto path = tree.write("A.tavrin", "A:\n    x is Real: 1\n");
  std::string failure;
  const auto first = LexedSource::read(path, path.string(), failure);
  ASSERT_TRUE(first) << failure;
  const auto tokenized = LexedSource::tokenizations();
  EXPECT_EQ(LexedSource::read(path, path.string(), failure), first);
  EXPECT_EQ(LexedSource::tokenizations(), tokenized);

  // The same size, the modification time put back: the new text counts.
  const auto when = fs::last_write_time(path);
  tree.write("A.tavrin", "A:\n    x is Real: 2\n");
  fs::last_write_time(path, when);
  const auto second = LexedSource::read(path, path.string(), failure);
  EXPECT_NE(second, first);
  bool sawTwo = false;
  for (const auto& token : second->tokens) sawTwo |= token.lexeme == "2";
  EXPECT_TRUE(sawTwo);

  // Back to the first bytes: the first tokens again. Another source id never
  // takes them (its diagnostics and positions name it).
  tree.write("A.tavrin", "A:\n    x is Real: 1\n");
  EXPECT_EQ(LexedSource::read(path, path.string(), failure), first);
  const auto other = LexedSource::read(path, "other id", failure);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->sourceId, "other id");

  // Off: nothing is kept, each read tokenizes.
  ReuseStore::setBudget(0);
  const auto before = LexedSource::tokenizations();
  EXPECT_NE(LexedSource::read(path, path.string(), failure), LexedSource::read(path, path.string(), failure));
  EXPECT_EQ(LexedSource::tokenizations(), before + 2);
}

// Kept tokens are found by a quick digest, and used only for the very same
// bytes: tokens of other bytes kept where these would be (a collision of the
// digest) are made anew, whatever their length.
TEST_F(ReuseStoreTest, KeptTokensOfOtherBytesAreNeverServed) {
  const std::string id = "Same.tavrin";
  const std::string one = "A:\n    x is Real: 1\n", two = "A:\n    x is Real: 2\n";
  for (const std::string& other : {two, std::string("B:\n    y is Real: 22\n")}) {
    ReuseStore::clear();
    const auto first = LexedSource::ofText(one, id);
    ReuseStore::keep(LexedSource::storeKey(other, id), ReuseStore::Kind::Source,
                     std::const_pointer_cast<LexedSource>(first), first->bytes());
    const auto served = LexedSource::ofText(other, id);
    EXPECT_NE(served, first);
    EXPECT_EQ(served->text, other);
    EXPECT_EQ(served->digest, LexedSource::digestOf(other));
  }
}

TEST_F(ReuseStoreTest, MissingSourceSaysWhyInsteadOfThrowing) {
  std::string failure;
  EXPECT_FALSE(LexedSource::read(tree / "gone.tavrin", "gone.tavrin", failure));
  EXPECT_FALSE(failure.empty());
}

TEST_F(ReuseStoreTest, LexicalDiagnosticsComeAgainWithEveryParse) {
  const auto path = tree.write("Bad.tavrin", "A:\n    x is Real: 1 $ 2\n");
  std::string failure;
  ErrorReporter fresh, kept;
  LexedSource::read(path, path.string(), failure)->parse(fresh);
  LexedSource::read(path, path.string(), failure)->parse(kept);
  ASSERT_GT(fresh.getErrorCount(), 0u);
  ASSERT_EQ(kept.getErrorCount(), fresh.getErrorCount());
  for (size_t i = 0; i < fresh.getErrorCount(); ++i) {
    EXPECT_EQ(kept.getErrors()[i]->getErrorCode(), fresh.getErrors()[i]->getErrorCode());
    EXPECT_EQ(kept.getErrors()[i]->getLine(), fresh.getErrors()[i]->getLine());
    EXPECT_EQ(kept.getErrors()[i]->getColumn(), fresh.getErrors()[i]->getColumn());
  }
}

}  // namespace
}  // namespace tavrin
