/*
 * Checks when DocumentCache hands back an earlier lexing result and when it reads the disk again.
 * The tests write files into a temporary tree, mostly date them back so that they count as
 * settled, then read them through lex or readTavrinConfig, change them and read again. Reuse shows
 * as an equal pointer or an unmoved counter from reads(), a new read as a different pointer or a
 * higher count. The cache is static state shared by the whole process, so the fixture clears it
 * before and after each test.
 */
#include <tavrin/DocumentCache.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/FindBundle.h>

#include "TempTree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempTree;

// Gives a file or directory a modification time `age` in the past: the cache
// keeps only what was modified long enough ago (see kSettleSeconds).
void age(const fs::path& path, std::chrono::seconds by = std::chrono::hours(1)) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - by);
}

// Ages every file and directory of the tree, the root included.
void ageAll(const TempTree& tree, std::chrono::seconds by = std::chrono::hours(1)) {
  for (const auto& entry : fs::recursive_directory_iterator(tree.root())) age(entry.path(), by);
  age(tree.root(), by);
}

// Keeps the order of the list but drops the directories, so C.tavrin in B/sub shows up as just
// C.tavrin.
std::vector<std::string> names(const std::vector<fs::path>& paths) {
  std::vector<std::string> result;
  for (const auto& path : paths) result.push_back(path.filename().string());
  return result;
}

class DocumentCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { DocumentCache::clear(); }
  void TearDown() override { DocumentCache::clear(); }
  TempTree tree;
};

TEST_F(DocumentCacheTest, UnchangedSourceIsReadOnceAndChangedSourceAgain) {
  const auto path = tree.write("A.tavrin", "A:\n    x is Real: 1\n");
  ageAll(tree);
  const auto first = DocumentCache::lex(path, path.string());
  // The counter is compared by difference, so it need not start at zero.
  const auto readsAfterFirst = DocumentCache::reads().sources;
  EXPECT_EQ(DocumentCache::lex(path, path.string()), first);
  EXPECT_EQ(DocumentCache::reads().sources, readsAfterFirst);

  // The same size, another time: read again, and the new text is what counts.
  tree.write("A.tavrin", "A:\n    x is Real: 2\n");
  // Half an hour back is clearly another time than the hour given above, and still old enough to
  // be kept.
  age(path, std::chrono::minutes(30));
  const auto second = DocumentCache::lex(path, path.string());
  EXPECT_NE(second, first);
  EXPECT_EQ(DocumentCache::reads().sources, readsAfterFirst + 1);
  ErrorReporter reporter;
  auto document = DocumentCache::parse(*second, reporter);
  ASSERT_EQ(document->getMembers().size(), 1u);
  EXPECT_NE(document->getMembers().front()->asModelDeclaration(), nullptr);
  // Both texts parse to one model declaration, so only the literal token tells the new text from
  // the old.
  bool sawTwo = false;
  for (const auto& token : second->tokens) sawTwo |= token.lexeme == "2";
  EXPECT_TRUE(sawTwo);
}

TEST_F(DocumentCacheTest, FreshFilesAndOtherSourceIdsAreNotServedFromTheCache) {
  // Modified just now: a rewrite within the file system's time step could
  // keep its time, so nothing is kept yet.
  const auto path = tree.write("A.tavrin", "A\n");
  const auto before = DocumentCache::reads().sources;
  DocumentCache::lex(path, path.string());
  DocumentCache::lex(path, path.string());
  EXPECT_EQ(DocumentCache::reads().sources, before + 2);

  // Now the file is settled, so the next result can be kept under its path. A request for the same
  // file under another id must still get a result that carries that id.
  age(path);
  const auto kept = DocumentCache::lex(path, path.string());
  const auto other = DocumentCache::lex(path, "other id");
  EXPECT_NE(kept, other);
  EXPECT_EQ(other->sourceId, "other id");
}

TEST_F(DocumentCacheTest, LexicalDiagnosticsComeAgainWithEveryParse) {
  const auto path = tree.write("Bad.tavrin", "A:\n    x is Real: 1 $ 2\n");
  ageAll(tree);
  ErrorReporter fresh, cached;
  DocumentCache::parse(*DocumentCache::lex(path, path.string()), fresh);
  DocumentCache::parse(*DocumentCache::lex(path, path.string()), cached);
  // Without at least one error from the first parse, the comparison below would hold for two empty
  // lists.
  ASSERT_GT(fresh.getErrorCount(), 0u);
  ASSERT_EQ(cached.getErrorCount(), fresh.getErrorCount());
  for (size_t i = 0; i < fresh.getErrorCount(); ++i) {
    EXPECT_EQ(cached.getErrors()[i]->getErrorCode(), fresh.getErrors()[i]->getErrorCode());
    EXPECT_EQ(cached.getErrors()[i]->getLine(), fresh.getErrors()[i]->getLine());
    EXPECT_EQ(cached.getErrors()[i]->getColumn(), fresh.getErrors()[i]->getColumn());
  }
}

TEST_F(DocumentCacheTest, BundleSourcesFollowAddedRemovedAndRenamedFiles) {
  const auto config = tree.bundle("B", "B");
  tree.write("B/A.tavrin", "A\n");
  tree.write("B/sub/C.tavrin", "C\n");
  ageAll(tree);
  const auto configsBefore = DocumentCache::reads().configs;
  EXPECT_EQ(names(Bundle::readTavrinConfig(config).sourceFiles), (std::vector<std::string>{"A.tavrin", "C.tavrin"}));
  EXPECT_EQ(names(Bundle::readTavrinConfig(config).sourceFiles), (std::vector<std::string>{"A.tavrin", "C.tavrin"}));
  EXPECT_EQ(Bundle::FindBundle::resolveBundleConfigFromPaths({tree.root().string()}).size(), 1u);
  // Two direct reads and one search over the root cost a single read of the configuration.
  EXPECT_EQ(DocumentCache::reads().configs, configsBefore + 1);

  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> sources;
  };
  // The steps build on one another: D.tavrin from the first is still expected after the last.
  const std::vector<Step> steps = {
      {"added in a subdirectory", [&] { tree.write("B/sub/D.tavrin", "D\n"); }, {"A.tavrin", "C.tavrin", "D.tavrin"}},
      {"removed", [&] { fs::remove(tree / "B/A.tavrin"); }, {"C.tavrin", "D.tavrin"}},
      {"renamed", [&] { fs::rename(tree / "B/sub/C.tavrin", tree / "B/sub/E.tavrin"); }, {"D.tavrin", "E.tavrin"}},
      {"configuration renamed the bundle", [&] { tree.bundle("B", "Renamed"); }, {"D.tavrin", "E.tavrin"}},
  };
  // The steps are dated 50, 45, 40 and 35 minutes back: different from the first hour and from
  // each other, yet settled.
  std::chrono::minutes ago(50);
  for (const auto& step : steps) {
    step.change();
    ageAll(tree, ago);
    ago -= std::chrono::minutes(5);
    const auto read = Bundle::readTavrinConfig(config);
    EXPECT_EQ(names(read.sourceFiles), step.sources) << step.what;
    // The search over bundle paths checks the configuration by the stat
    // that found it: it sees the same changes.
    const auto found = Bundle::FindBundle::resolveBundleConfigFromPaths({tree.root().string()});
    ASSERT_EQ(found.size(), 1u) << step.what;
    EXPECT_EQ(names(found.front().sourceFiles), step.sources) << step.what;
  }
  // The last step leaves the source list as it was, so only the name proves that the edited
  // configuration was read again.
  EXPECT_EQ(Bundle::readTavrinConfig(config).name, "Renamed");
}

}  // namespace
}  // namespace tavrin
