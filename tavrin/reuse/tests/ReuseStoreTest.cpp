#include <tavrin/ReuseStore.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/LexedSource.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Parser.h>
#include <tavrin/ReuseKey.h>

#include "TempTree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempTree;

ReuseKey keyOf(const std::string& text) { return ReuseKey::Builder().add(text).finish(); }

// Every store test makes its own store, at the default budget.
class ReuseStoreTest : public ::testing::Test {
 protected:
  ReuseStore store;
  TempTree tree;
};

// An entry that states what it holds.
struct Sized {
  int value;
  std::size_t size;
  std::size_t bytes() const { return size; }
};
struct OtherSized : Sized {};

std::shared_ptr<Sized> sized(int value, std::size_t size) { return std::make_shared<Sized>(Sized{value, size}); }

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
  store.setBudget(300);
  for (const char* name : {"a", "b", "c"}) store.keep(keyOf(name), sized(1, 100));
  EXPECT_EQ(store.usage().bytes, 300u);
  ASSERT_TRUE(store.find<Sized>(keyOf("a")));  // now the most recent
  store.keep(keyOf("d"), sized(1, 100));
  EXPECT_TRUE(store.find<Sized>(keyOf("a")));
  EXPECT_FALSE(store.find<Sized>(keyOf("b")));
  EXPECT_TRUE(store.find<Sized>(keyOf("c")));
  EXPECT_TRUE(store.find<Sized>(keyOf("d")));

  // Kept again under its key: replaced, charged what the new one holds.
  store.keep(keyOf("d"), std::make_shared<OtherSized>(OtherSized{{2, 50}}));
  EXPECT_EQ(store.find<OtherSized>(keyOf("d"))->value, 2);
  EXPECT_EQ(store.usage().bytes, 250u);
  store.forget<OtherSized>();
  EXPECT_EQ(store.usage().entries, 2u);

  // Larger than the budget: never kept. A smaller budget trims at once.
  store.keep(keyOf("big"), sized(1, 301));
  EXPECT_FALSE(store.find<Sized>(keyOf("big")));
  store.setBudget(100);
  EXPECT_LE(store.usage().bytes, 100u);
  store.setBudget(0);
  EXPECT_EQ(store.usage().entries, 0u);
  EXPECT_FALSE(store.enabled());
}

// An entry is found by its key and its class, and only when what it was
// made of matches: the caller never gets an entry of another class or of
// other bytes.
TEST_F(ReuseStoreTest, FoundByKeyClassAndWhatItWasMadeOf) {
  const auto kept = sized(7, 10);
  store.keep(keyOf("k"), kept);
  const auto isSeven = [](const Sized& entry) { return entry.value == 7; };
  const auto isEight = [](const Sized& entry) { return entry.value == 8; };
  EXPECT_EQ(store.find<Sized>(keyOf("k")), kept);
  EXPECT_EQ(store.find<const Sized>(keyOf("k"), isSeven), kept);
  EXPECT_FALSE(store.find<Sized>(keyOf("k"), isEight));
  EXPECT_FALSE(store.find<OtherSized>(keyOf("k")));
  EXPECT_FALSE(store.find<Sized>(keyOf("other")));
  EXPECT_EQ(store.usage().hits, 2u);
  EXPECT_EQ(store.usage().misses, 3u);

  // Forgotten only when it is the entry named.
  store.forget(keyOf("k"), sized(7, 10).get());
  EXPECT_TRUE(store.find<Sized>(keyOf("k")));
  store.forget(keyOf("k"), kept.get());
  EXPECT_FALSE(store.find<Sized>(keyOf("k")));
}

// Stores are apart: what one keeps, another does not serve.
TEST_F(ReuseStoreTest, StoresAreApart) {
  ReuseStore other;
  store.keep(keyOf("k"), sized(1, 10));
  EXPECT_FALSE(other.find<Sized>(keyOf("k")));
  EXPECT_TRUE(store.find<Sized>(keyOf("k")));
}

// A budget is a count of bytes, blanks around it allowed; anything else is
// no budget (the caller keeps the default and says why).
TEST(ReuseBudget, OnlyACountOfBytesIsABudget) {
  struct Case {
    const char* text;
    std::optional<std::size_t> budget;
  };
  const Case cases[] = {
      {"0", 0},
      {"1048576", 1048576},
      {" 42\t", 42},
      {"007", 7},
      {"18446744073709551615", std::size_t{18446744073709551615ull}},
      {"18446744073709551616", std::nullopt},
      {"-1", std::nullopt},
      {" -1", std::nullopt},
      {"+1", std::nullopt},
      {"1.5", std::nullopt},
      {"1e6", std::nullopt},
      {"64 MiB", std::nullopt},
      {"4 2", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(ReuseStore::parseBudget(c.text), c.budget) << '"' << c.text << '"';
}

// Sources are served by the bytes they hold now, whatever their stamps say.
TEST_F(ReuseStoreTest, SourcesAreKeptByTheirBytes) {
  const auto path = tree.write("A.tavrin", "A:\n    x is Real: 1\n");
  std::string failure;
  const auto first = LexedSource::read(path, path.string(), failure, store);
  ASSERT_TRUE(first) << failure;
  const auto tokenized = LexedSource::tokenizations();
  EXPECT_EQ(LexedSource::read(path, path.string(), failure, store), first);
  EXPECT_EQ(LexedSource::tokenizations(), tokenized);

  // The same size, the modification time put back: the new text counts.
  const auto when = fs::last_write_time(path);
  tree.write("A.tavrin", "A:\n    x is Real: 2\n");
  fs::last_write_time(path, when);
  const auto second = LexedSource::read(path, path.string(), failure, store);
  EXPECT_NE(second, first);
  bool sawTwo = false;
  for (const auto& token : second->tokens) sawTwo |= token.lexeme == "2";
  EXPECT_TRUE(sawTwo);

  // Back to the first bytes: the first tokens again. Another source id never
  // takes them (its diagnostics and positions name it).
  tree.write("A.tavrin", "A:\n    x is Real: 1\n");
  EXPECT_EQ(LexedSource::read(path, path.string(), failure, store), first);
  const auto other = LexedSource::read(path, "other id", failure, store);
  EXPECT_NE(other, first);
  EXPECT_EQ(other->sourceId, "other id");

  // Off: nothing is kept, each read tokenizes.
  store.setBudget(0);
  const auto before = LexedSource::tokenizations();
  EXPECT_NE(LexedSource::read(path, path.string(), failure, store), LexedSource::read(path, path.string(), failure, store));
  EXPECT_EQ(LexedSource::tokenizations(), before + 2);
}

// Kept tokens are found by a quick digest, and used only for the very same
// bytes: tokens of other bytes kept where these would be (a collision of the
// digest) are made anew, whatever their length.
TEST_F(ReuseStoreTest, KeptTokensOfOtherBytesAreNeverServed) {
  const std::string id = "Same.tavrin";
  const std::string one = "A:\n    x is Real: 1\n", two = "A:\n    x is Real: 2\n";
  for (const std::string& other : {two, std::string("B:\n    y is Real: 22\n")}) {
    store.clear();
    const auto first = LexedSource::ofText(one, id, store);
    store.keep(LexedSource::storeKey(other, id), first);
    const auto served = LexedSource::ofText(other, id, store);
    EXPECT_NE(served, first);
    EXPECT_EQ(served->text, other);
    EXPECT_EQ(served->digest, LexedSource::digestOf(other));
  }
}

TEST_F(ReuseStoreTest, MissingSourceSaysWhyInsteadOfThrowing) {
  std::string failure;
  EXPECT_FALSE(LexedSource::read(tree / "gone.tavrin", "gone.tavrin", failure, store));
  EXPECT_FALSE(failure.empty());
}

TEST_F(ReuseStoreTest, LexicalDiagnosticsComeAgainWithEveryParse) {
  const auto path = tree.write("Bad.tavrin", "A:\n    x is Real: 1 $ 2\n");
  std::string failure;
  ErrorReporter fresh, kept;
  LexedSource::read(path, path.string(), failure, store)->parse(fresh);
  LexedSource::read(path, path.string(), failure, store)->parse(kept);
  ASSERT_GT(fresh.getErrorCount(), 0u);
  ASSERT_EQ(kept.getErrorCount(), fresh.getErrorCount());
  for (size_t i = 0; i < fresh.getErrorCount(); ++i) {
    EXPECT_EQ(kept.getErrors()[i]->getErrorCode(), fresh.getErrors()[i]->getErrorCode());
    EXPECT_EQ(kept.getErrors()[i]->getLine(), fresh.getErrors()[i]->getLine());
    EXPECT_EQ(kept.getErrors()[i]->getColumn(), fresh.getErrors()[i]->getColumn());
  }
}

// A source too large for its tokens to be kept is kept as text and cut as
// it is parsed: the same document and diagnostics as its whole token list
// gives, and charged what the list would take.
TEST_F(ReuseStoreTest, ALargeSourceIsCutAsItIsParsed) {
  std::string text = "A:\n    y is Real: 1 $ 2\n";
  for (int i = 0; text.size() <= LexedSource::kCutAheadBytes; ++i)
    text += "    x" + std::to_string(i) + " is Real: " + std::to_string(i) + "\n";
  const auto source = LexedSource::ofText(text, "Large.tavrin", store);
  EXPECT_FALSE(source->cutAhead());
  EXPECT_GT(source->bytes(), 10 * text.size());

  ErrorReporter cut, whole;
  const auto document = source->parse(cut);
  const auto tokens = Lexer::tokenize(text.data(), text.size(), "Large.tavrin", whole);
  const auto expected = Parser::parseDocumentFromTokens(tokens, "Large.tavrin", whole, text);
  ASSERT_EQ(cut.getErrorCount(), whole.getErrorCount());
  ASSERT_GT(whole.getErrorCount(), 1u);
  for (size_t i = 0; i < whole.getErrorCount(); ++i) {
    EXPECT_EQ(cut.getErrors()[i]->getErrorCode(), whole.getErrors()[i]->getErrorCode());
    EXPECT_EQ(cut.getErrors()[i]->getLine(), whole.getErrors()[i]->getLine());
    EXPECT_EQ(cut.getErrors()[i]->getColumn(), whole.getErrors()[i]->getColumn());
  }
  ASSERT_EQ(document->getMembers().size(), 1u);
  EXPECT_EQ(document->getMembers()[0]->asModelDeclaration()->getMembers().size(),
            expected->getMembers()[0]->asModelDeclaration()->getMembers().size());
}

}  // namespace
}  // namespace tavrin
