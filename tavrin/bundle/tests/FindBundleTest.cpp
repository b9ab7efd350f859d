/*
 * Runs the bundle search on small trees written to a temporary directory: reading a configuration
 * header, collecting the sources below it, finding bundles by name, from a file or along bundle
 * paths, resolving dependencies and checking the bundle paths themselves. Most tests build a tree,
 * call one function and compare names, relative paths or formatted diagnostics, often from a table
 * of cases. The stages build on each other: a read records dependency tokens and sources, a search
 * returns such configurations, and resolveDependencies fills in the dependencies of one of them.
 * The process's ReuseStore outlives a test, so the test that changes its budget restores it.
 */
#include <tavrin/FindBundle.h>
#include <tavrin/BundlePaths.h>
#include <tavrin/ErrorFormatter.h>

#include <algorithm>
#include <chrono>
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/ReuseStore.h>

#include "LogCapture.h"
#include "TempTree.h"

namespace tavrin::Bundle {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using tavrin::testing::LogCapture;
using tavrin::testing::TempTree;

// Keeps order and duplicates, so a comparison also checks the order of discovery and whether a
// bundle is listed twice.
std::vector<std::string> names(const std::vector<BundleConfig>& configs) {
  std::vector<std::string> result;
  for (const auto& config : configs) result.push_back(config.name);
  return result;
}

// lexically_relative works on the spelling alone and never asks the disk, so a source reached
// through a link keeps the link's name in the result.
std::vector<std::string> relativeSources(const BundleConfig& config, const TempTree& tree) {
  std::vector<std::string> result;
  for (const auto& file : config.sourceFiles) result.push_back(file.lexically_relative(tree.root()).string());
  return result;
}

TEST(ParseDependencyString, SplitsAtTheFirstDoubleEquals) {
  // The first pair of equals signs ends the name and the rest is the version, unchecked:
  // "Math===1" gives "Math" and "=1", "A==1==2" gives "A" and "1==2". A single equals sign does
  // not split. "Math" and "Math==" give the same result, so an empty version stands for none
  // given.
  struct Case {
    std::string text, name, version;
  } cases[] = {
      {"Math==1.0", "Math", "1.0"}, {"Math", "Math", ""},     {"Math==", "Math", ""},
      {"==1.0", "", "1.0"},         {"Math===1", "Math", "=1"}, {"Math=1", "Math=1", ""},
      {"", "", ""},                 {"A==1==2", "A", "1==2"},
  };
  for (const auto& c : cases) {
    auto [name, version] = FindBundle::parseDependencyString(c.text);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(version, c.version) << c.text;
  }
}

TEST(ReadTavrinConfig, ReadsNameVersionDependencyTokensAndSources) {
  TempTree tree;
  auto config = tree.bundle("Alpha", "Alpha", "2.1", {"Beta==1", "Gamma"});
  tree.write("Alpha/b.tavrin", "");
  tree.write("Alpha/a.tavrin", "");
  tree.write("Alpha/notes.txt", "");

  BundleConfig read = readTavrinConfig(config);
  EXPECT_EQ(read.name, "Alpha");
  EXPECT_EQ(read.version, "2.1");
  EXPECT_EQ(read.configPath, config);
  ASSERT_EQ(read.dependencyTokens.size(), 2u);
  // The lexeme keeps its quotes, so code that wants the name has to strip them.
  EXPECT_EQ(read.dependencyTokens[0].lexeme, "\"Beta==1\"");
  EXPECT_EQ(read.dependencyTokens[0].type, TokenType::String);
  EXPECT_EQ(read.dependencyTokens[0].line, 4u);
  EXPECT_EQ(read.dependencyTokens[0].column, 20u);
  EXPECT_EQ(read.dependencyTokens[1].lexeme, "\"Gamma\"");
  // Reading a header only records the tokens; the dependencies stay empty until
  // resolveDependencies looks them up.
  EXPECT_TRUE(read.dependencies.empty());
  // The sources come sorted although b.tavrin was written first. The text file and the bundle's
  // own configuration are left out.
  EXPECT_THAT(relativeSources(read, tree), ElementsAre("Alpha/a.tavrin", "Alpha/b.tavrin"));
}

TEST(ReadTavrinConfig, MalformedFilesThrowWithPositions) {
  struct Case {
    const char* text;
    const char* message;
  } cases[] = {
      {"", ":1:1 Missing \"config is BundleConfig:\""},
      {"# only a comment\n", ":1:1 Missing \"config is BundleConfig:\""},
      {"import \"x.urdf\"\nconfig is BundleConfig:\n    name: \"A\"\n",
       ":1:1 \"config is BundleConfig:\" missing. Tip: must be on a line of it's own"},
      {"config is BundleConfig:\n    version: \"1\"\n", ":1:1 BundleConfig must contain a name"},
      {"config is BundleConfig:\n    name: \"A\"\n    dependencies: \"B\"\n", ":3:19 Dependencies must be array"},
      {"config is BundleConfig:\n    name: \"A\"\n    dependencies: [\"B\", c.d]\n", ":3:25 Dependency must be a string"},
      {"config is BundleConfig:\n    name: \"A\" + \"B\"\n", ":2:11 BundleConfig name must be a single constant"},
  };
  // Errors about the file as a whole are placed at 1:1, those about a value at its first token. In
  // the list with c.d, the bracket is at column 19, "B" takes 20 to 22, and the comma and space
  // put c at 25. A name that begins after four spaces, "name:" and a space is at column 11.
  for (const auto& c : cases) {
    TempTree tree;
    auto path = tree.write("B/config.tavrin", c.text);
    try {
      readTavrinConfig(path);
      ADD_FAILURE() << "no exception for: " << c.text;
    } catch (const std::runtime_error& e) {
      // The whole text is compared, so the message must begin with the path just as the caller
      // gave it.
      EXPECT_EQ(std::string(e.what()), path.string() + c.message) << c.text;
    }
  }
}

// An unquoted name raises no exception, unlike a missing one, but leaves the name empty, so a
// search by name does not find it as Alpha.
TEST(ReadTavrinConfig, BareIdentifierNameReadsAsEmptyText) {
  TempTree tree;
  auto path = tree.write("B/config.tavrin", "config is BundleConfig:\n    name: Alpha\n");
  EXPECT_EQ(readTavrinConfig(path).name, "");
}

TEST(ReadTavrinConfig, UnreadableFileThrows) {
  TempTree tree;
  try {
    readTavrinConfig(tree / "missing/config.tavrin");
    FAIL();
  } catch (const std::runtime_error& e) {
    EXPECT_THAT(e.what(), HasSubstr("Failed to open file \""));
  }
}

TEST(TraverseBundleDirectory, CollectsSourcesDepthFirstInByteOrder) {
  TempTree tree;
  auto config = tree.bundle("B", "B");
  tree.write("B/z.tavrin", "");
  tree.write("B/A/inner.tavrin", "");
  tree.write("B/A/deeper/x.tavrin", "");
  // Only the configuration being read is skipped, not other files that share its name.
  tree.write("B/A/config.tavrin", "");  // a nested configuration is just a source
  tree.write("B/b.kesp", "");
  tree.write("B/C.TAVRIN", "");
  tree.write("B/.tavrin", "");
  tree.write("B/a.tavrin.bak", "");

  BundleConfig read = readTavrinConfig(config);
  // Files and directories of one level are sorted together by byte value, so capital A comes
  // before b and z, and "deeper" falls between config.tavrin and inner.tavrin. C.TAVRIN is out
  // because the extension is matched with its case, a.tavrin.bak because its extension is .bak,
  // and .tavrin because a name that only begins with a dot has no extension.
  EXPECT_THAT(relativeSources(read, tree), ElementsAre("B/A/config.tavrin", "B/A/deeper/x.tavrin", "B/A/inner.tavrin",
                                                       "B/b.kesp", "B/z.tavrin"));
}

TEST(TraverseBundleDirectory, EndsOnSymbolicLinkLoops) {
  TempTree tree;
  auto config = tree.bundle("B", "B");
  tree.write("B/sub/m.tavrin", "");
  // This link leads back to a directory that is still being walked; following it would never end.
  // The second link leads to a sibling, so the same file is listed under two names.
  fs::create_directory_symlink(tree / "B", tree / "B/sub/up");
  fs::create_directory_symlink(tree / "B/sub", tree / "B/again");

  BundleConfig read = readTavrinConfig(config);
  // The link to a sibling is followed once; the links back up are not.
  EXPECT_THAT(relativeSources(read, tree), ElementsAre("B/again/m.tavrin", "B/sub/m.tavrin"));
}

// Sources are spelt as `/` joins the directory walked and their names, and
// the configuration walked is left out wherever it lies, however the root is
// written.
TEST(TraverseBundleDirectory, SpellsSourcesUnderTheRootAsWrittenAndSkipsTheWalkedConfiguration) {
  TempTree tree;
  tree.bundle("B", "B");
  tree.write("B/z.tavrin", "");
  tree.write("B/A/config.tavrin", "");
  tree.write("B/A/inner.tavrin", "");
  const std::string root = tree.root().native();
  struct Case {
    std::string configPath;
    std::string dir;
    std::vector<std::string> sources;  // relative to `dir`
  };
  // The third and fourth rows write the configuration path with a dot or a doubled slash, and it
  // must still be recognised. In the fifth the nested configuration is the one left out, so the
  // one in B becomes a source. The last names no configuration, so nothing is left out.
  const Case cases[] = {
      {root + "/B/config.tavrin", root + "/B", {"A/config.tavrin", "A/inner.tavrin", "z.tavrin"}},
      {root + "/B/config.tavrin", root + "/B/", {"A/config.tavrin", "A/inner.tavrin", "z.tavrin"}},
      {root + "/B/./config.tavrin", root + "/B/.", {"A/config.tavrin", "A/inner.tavrin", "z.tavrin"}},
      {root + "/B//config.tavrin", root + "/B", {"A/config.tavrin", "A/inner.tavrin", "z.tavrin"}},
      {root + "/B/A/config.tavrin", root + "/B", {"A/inner.tavrin", "config.tavrin", "z.tavrin"}},
      {"", root + "/B", {"A/config.tavrin", "A/inner.tavrin", "config.tavrin", "z.tavrin"}},
  };
  for (const auto& each : cases) {
    BundleConfig config;
    config.configPath = each.configPath;
    traverseBundleDirectory(config, each.dir);
    std::vector<std::string> spelt, expected;
    // Compared as native text, because path equality goes by components and would take
    // "B//z.tavrin" and "B/z.tavrin" for the same.
    for (const auto& file : config.sourceFiles) spelt.push_back(file.native());
    // The join adds a slash only where one is lacking: "B/" and "z.tavrin" give "B/z.tavrin",
    // while "B/." gives "B/./z.tavrin".
    for (const auto& source : each.sources) expected.push_back((fs::path(each.dir) / source).native());
    EXPECT_EQ(spelt, expected) << each.configPath << " in " << each.dir;
  }
}

TEST(FindTavrinConfig, PrefersCurrentNameAndAcceptsLegacyOne) {
  TempTree tree;
  tree.bundle("both", "New");
  // Written beside the first configuration rather than over it, so the folder holds both names and
  // the preference can be seen.
  tree.bundle("both", "Old", "", {}, "config.kesp");
  tree.bundle("legacy", "Old", "", {}, "config.kesp");
  EXPECT_EQ(findTavrinConfigInDirectory(tree / "both"), tree / "both/config.tavrin");
  EXPECT_EQ(findTavrinConfigInDirectory(tree / "legacy"), tree / "legacy/config.kesp");
  EXPECT_EQ(findTavrinConfigInDirectory(tree / "missing"), std::nullopt);
  // The folders a/b were never created: the upward search goes by the path and needs only the
  // folder with the configuration to exist.
  EXPECT_EQ(findTavrinConfigFromDirectory(tree / "both/a/b"), tree / "both/config.tavrin");
}

TEST(FindBundleFrom, FindsTheHoldingBundle) {
  TempTree tree;
  tree.bundle("B", "New");
  tree.bundle("B", "Old", "", {}, "config.kesp");
  tree.write("B/deep/model.tavrin", "");

  EXPECT_EQ(FindBundle::findBundleFrom(tree / "B/deep/model.tavrin")->name, "New");
  // The file need not exist, so a source that is about to be saved already has its bundle.
  EXPECT_EQ(FindBundle::findBundleFrom(tree / "B/deep/not-yet.tavrin")->name, "New");
  EXPECT_EQ(FindBundle::findBundleFrom(tree / "B/deep")->name, "New");
  // Naming a configuration file picks that very file, even though config.tavrin lies beside it and
  // wins in the searches above.
  EXPECT_EQ(FindBundle::findBundleFrom(tree / "B/config.kesp")->name, "Old");
}

TEST(FindBundle, SearchesBundlePathsAndTheirChildrenOnly) {
  TempTree tree;
  tree.bundle("self", "Self");
  tree.bundle("self/Inner", "Inner");
  tree.bundle("lib/One", "One");
  tree.bundle("lib/Two", "Two");
  tree.bundle("lib/deep/Three", "Three");
  // The empty entry and the missing folder stand before lib on purpose: they must be passed over
  // without ending the search.
  const std::vector<std::string> paths{"", (tree / "self").string(), (tree / "nothing").string(),
                                       (tree / "lib").string()};

  EXPECT_EQ(FindBundle::findBundle("Self", paths)->name, "Self");
  EXPECT_EQ(FindBundle::findBundle("Two", paths)->configPath, tree / "lib/Two/config.tavrin");
  // The path "self" is a bundle itself, so its children are not searched. Three lies two levels
  // below lib, one more than the search goes.
  EXPECT_EQ(FindBundle::findBundle("Inner", paths), std::nullopt);
  EXPECT_EQ(FindBundle::findBundle("Three", paths), std::nullopt);
}

TEST(ResolveBundleConfigFromPaths, ListsEachConfigurationOnceInDiscoveryOrder) {
  TempTree tree;
  tree.bundle("lib/B", "B");
  tree.bundle("lib/A", "A");
  tree.write("lib/file.txt", "");
  tree.bundle("other", "B");
  const std::vector<std::string> paths{(tree / "lib/B").string(), (tree / "lib").string(), "",
                                       (tree / "other").string()};
  // lib/B is found first by its own entry and is not listed again when lib is searched, which adds
  // only A. The last B shares the name but has another configuration file, so it stays: bundles
  // are told apart by file, not by name.
  EXPECT_THAT(names(FindBundle::resolveBundleConfigFromPaths(paths)), ElementsAre("B", "A", "B"));
}

// A bundle reached by two spellings of its folder (a link beside the folder
// of bundles that holds it) is one bundle.
TEST(ResolveBundleConfigFromPaths, ListsABundleReachedTwiceByDifferentPathsOnce) {
  TempTree tree;
  tree.bundle("lib/A", "A");
  tree.bundle("lib/B", "B");
  fs::create_directory_symlink(tree / "lib/B", tree / "linkToB");
  const std::vector<std::string> paths{(tree / "lib").string(), (tree / "linkToB").string(),
                                       (tree / "lib/./A").string()};
  // The first entry already yields A and B; the link and the dotted spelling lead to the same two
  // folders and add nothing.
  EXPECT_THAT(names(FindBundle::resolveBundleConfigFromPaths(paths)), ElementsAre("A", "B"));
}

// The directories on a bundle path are told as a directory entry tells
// them: a link to a bundle is followed, a link to nothing is passed over,
// and a link that cannot be followed otherwise stops the search.
TEST(ResolveBundleConfigFromPaths, FollowsLinksToBundlesAndRefusesLinksThatCannotBeFollowed) {
  TempTree tree;
  tree.bundle("lib/A", "A");
  tree.bundle("elsewhere/B", "B");
  tree.write("lib/file.tavrin", "");
  fs::create_directory_symlink(tree / "elsewhere/B", tree / "lib/L");
  fs::create_symlink(tree / "nowhere", tree / "lib/D");
  const std::vector<std::string> paths{(tree / "lib").string()};
  const auto found = FindBundle::resolveBundleConfigFromPaths(paths);
  EXPECT_THAT(names(found), ElementsAre("A", "B"));
  ASSERT_EQ(found.size(), 2u);
  // The path keeps the spelling through the link instead of the folder it points to, so later
  // messages name the place where the bundle was found.
  EXPECT_EQ(found[1].configPath.native(), (tree / "lib/L/config.tavrin").native());
  EXPECT_EQ(FindBundle::findBundle("B", paths)->configPath.native(), (tree / "lib/L/config.tavrin").native());

  // A link to itself exists but cannot be resolved, which is an error and not the plain "not
  // found" of the dangling link above.
  fs::create_symlink(tree / "lib/X", tree / "lib/X");
  EXPECT_THROW(FindBundle::resolveBundleConfigFromPaths(paths), fs::filesystem_error);
  // The search by name throws too, although B can be reached through lib/L.
  EXPECT_THROW(FindBundle::findBundle("B", paths), fs::filesystem_error);
}

// Every search lists the bundle afresh: an added, removed or renamed source
// and an edited configuration show at the next read, whatever the times of
// the files and directories say.
TEST(ReadTavrinConfig, FollowsAddedRemovedAndRenamedSources) {
  TempTree tree;
  const auto config = tree.bundle("B", "B");
  tree.write("B/A.tavrin", "A\n");
  tree.write("B/sub/C.tavrin", "C\n");
  // The names helper above takes configurations, so file names need one of their own.
  auto fileNames = [](const std::vector<fs::path>& paths) {
    std::vector<std::string> result;
    for (const auto& path : paths) result.push_back(path.filename().string());
    return result;
  };
  // Every file and directory dated an hour back after each change.
  auto datedBack = [&tree] {
    const auto when = fs::file_time_type::clock::now() - std::chrono::hours(1);
    for (const auto& entry : fs::recursive_directory_iterator(tree.root())) fs::last_write_time(entry.path(), when);
    // The iterator yields what lies below the root but not the root itself, so it is dated
    // separately.
    fs::last_write_time(tree.root(), when);
  };
  datedBack();
  EXPECT_THAT(fileNames(readTavrinConfig(config).sourceFiles), ElementsAre("A.tavrin", "C.tavrin"));
  struct Step {
    const char* what;
    std::function<void()> change;
    std::vector<std::string> sources;
  };
  const std::vector<Step> steps = {
      {"added in a subdirectory", [&] { tree.write("B/sub/D.tavrin", "D\n"); }, {"A.tavrin", "C.tavrin", "D.tavrin"}},
      {"removed", [&] { fs::remove(tree / "B/A.tavrin"); }, {"C.tavrin", "D.tavrin"}},
      {"renamed", [&] { fs::rename(tree / "B/sub/C.tavrin", tree / "B/sub/E.tavrin"); }, {"D.tavrin", "E.tavrin"}},
      {"configuration renamed the bundle", [&] { tree.bundle("B", "Renamed"); }, {"D.tavrin", "E.tavrin"}},
  };
  // The tree is not reset between steps, so each expected list includes the effect of the steps
  // before it.
  for (const auto& step : steps) {
    step.change();
    datedBack();
    EXPECT_EQ(fileNames(readTavrinConfig(config).sourceFiles), step.sources) << step.what;
    const auto found = FindBundle::resolveBundleConfigFromPaths({tree.root().string()});
    ASSERT_EQ(found.size(), 1u) << step.what;
    EXPECT_EQ(fileNames(found.front().sourceFiles), step.sources) << step.what;
  }
  // The final step changes no source, so the name is what shows that the new configuration text
  // was taken.
  EXPECT_EQ(readTavrinConfig(config).name, "Renamed");
}

// A header read before is taken again only for the very bytes at the very
// path it was read from: an edit, an edit undone, a malformed text and a copy
// at another path each read as a first read does, with the reuse store on
// and off alike.
TEST(ReadTavrinConfig, HeadersReadBeforeAnswerOnlyForTheSameBytesAtTheSamePath) {
  TempTree tree;
  const auto config = tree / "B/config.tavrin";
  const auto copy = tree / "C/config.tavrin";
  const std::string first = "config is BundleConfig:\n    name: \"A\"\n    version: \"1\"\n";
  const std::string second = "config is BundleConfig:\n    name: \"B\"\n    dependencies: [\"X==2\"]\n";
  struct Step {
    fs::path path;
    std::string text;
    std::string read;  // name, version and dependency lexemes; empty when it throws
  };
  // The fourth step undoes the edit of the third. The malformed text comes twice, since a repeated
  // failure must fail again. The copy has the bytes of the first step but must answer with its own
  // path. The last step moves the header down a line, so remembered token positions would be
  // wrong. "B" is followed by two spaces because its version is empty.
  const std::vector<Step> steps = {
      {config, first, "A 1 @" + config.string()},
      {config, first, "A 1 @" + config.string()},
      {config, second, "B  \"X==2\" @" + config.string()},
      {config, first, "A 1 @" + config.string()},
      {config, "config is BundleConfig:\n    version: \"1\"\n", ""},
      {config, "config is BundleConfig:\n    version: \"1\"\n", ""},
      {copy, first, "A 1 @" + copy.string()},
      {config, "\n" + second, "B  \"X==2\" @" + config.string()},
  };
  auto readAt = [](const fs::path& path) {
    try {
      const BundleConfig read = readTavrinConfig(path);
      std::string text = read.name + " " + read.version;
      for (const auto& token : read.dependencyTokens)
        text += " " + token.lexeme + ":" + std::to_string(token.line) + ":" + std::to_string(token.column);
      return text + " @" + read.configPath.string();
    } catch (const std::runtime_error&) {
      return std::string();
    }
  };
  // The search keeps headers in the process's store.
  ReuseStore& store = *ReuseStore::process();
  const std::size_t budget = store.budget();
  // The first round runs with the store's own budget, the second with none. The second also starts
  // on the files the first left behind.
  for (const std::size_t each : {budget, std::size_t{0}}) {
    store.setBudget(each);
    for (const auto& step : steps) {
      tree.write(step.path.lexically_relative(tree.root()).string(), step.text);
      std::string expected = step.read;
      // The dependency's position in its text.
      if (const auto at = step.text.find("\"X==2\""); at != std::string::npos && !expected.empty()) {
        const auto line = std::count(step.text.begin(), step.text.begin() + at, '\n') + 1;
        const auto column = at - step.text.rfind('\n', at);
        // The position goes in front of the path, giving "X==2":3:20 and then the @ part, in the
        // form readAt builds.
        expected.insert(expected.find(" @"), ":" + std::to_string(line) + ":" + std::to_string(column));
      }
      EXPECT_EQ(readAt(step.path), expected) << step.text << " at " << step.path << " with a budget of " << each;
    }
  }
  // A failed EXPECT does not leave the loop, so the budget is restored after mismatches too.
  store.setBudget(budget);
}

// The searches a load makes read every source as they list it (without a
// byte-order mark, as a file read gives it); one that cannot be read says
// why, in the words of a read by its path. Reading a configuration alone
// lists its sources without reading them.
TEST(FindBundle, SearchesReadEachSourceAsTheyListIt) {
  TempTree tree;
  tree.bundle("lib/B", "B");
  tree.bundle("lib/A", "A", "", {"B"});
  // The literal is split because a hex escape takes as many hex digits as follow, and the A would
  // otherwise become part of the last byte.
  tree.write("lib/A/a.tavrin", "\xEF\xBB\xBF" "A:\n");
  tree.write("lib/B/sub/b.tavrin", "B:\n    x is Real: 1\n");
  // A link to nothing still has a source's name, so it is listed, and it fails only when it is
  // read.
  fs::create_symlink(tree / "nowhere.tavrin", tree / "lib/B/gone.tavrin");
  const std::vector<std::string> paths{(tree / "lib").string()};
  const std::string gone = (tree / "lib/B/gone.tavrin").string();

  // Texts and files are matched by index, so their counts are checked first. The entry for the
  // unreadable link is an empty placeholder that only keeps the positions aligned; there the
  // failure is compared instead.
  auto expectRead = [&](const BundleConfig& config, const std::vector<std::string>& texts, const char* how) {
    ASSERT_EQ(config.sourceTexts.size(), config.sourceFiles.size()) << how;
    ASSERT_EQ(config.sourceTexts.size(), texts.size()) << how;
    for (std::size_t i = 0; i < texts.size(); ++i) {
      const auto& read = config.sourceTexts[i];
      if (config.sourceFiles[i] == gone) {
        EXPECT_EQ(read.failure, "Failed to open file \"" + gone + "\"") << how;
      } else {
        EXPECT_EQ(read.failure, std::nullopt) << how << " " << config.sourceFiles[i];
        EXPECT_EQ(read.text, texts[i]) << how << " " << config.sourceFiles[i];
      }
    }
  };
  // The same two bundles are reached in four ways below: listed, by name, from a file and as a
  // dependency. Each must carry the texts.
  const auto all = FindBundle::resolveBundleConfigFromPaths(paths);
  ASSERT_EQ(names(all), (std::vector<std::string>{"A", "B"}));
  expectRead(all[0], {"A:\n"}, "listed from the paths");
  expectRead(all[1], {"", "B:\n    x is Real: 1\n"}, "listed from the paths");
  expectRead(*FindBundle::findBundle("B", paths), {"", "B:\n    x is Real: 1\n"}, "found by name");
  auto from = FindBundle::findBundleFrom(tree / "lib/A/a.tavrin");
  expectRead(*from, {"A:\n"}, "found from a file");
  auto reporter = std::make_shared<ErrorReporter>();
  // Fills the dependencies of the configuration passed in, so the check below looks at the same
  // object.
  ASSERT_TRUE(FindBundle::resolveDependencies(*from, paths, reporter));
  ASSERT_EQ(from->dependencies.size(), 1u);
  expectRead(from->dependencies[0], {"", "B:\n    x is Real: 1\n"}, "resolved as a dependency");

  EXPECT_TRUE(readTavrinConfig(tree / "lib/B/config.tavrin").sourceTexts.empty());
}

TEST(LegacyNames, DrawMigrationWarnings) {
  TempTree tree;
  tree.bundle("Old", "Old", "", {}, "config.kesp");
  auto source = tree.write("Old/part.kesp", "");
  // Must be in place before the search, since the warnings are logged while it runs.
  LogCapture capture;
  auto found = FindBundle::findBundleFrom(source);
  ASSERT_TRUE(found);
  auto lines = capture.lines();
  // The configuration's warning names its folder, while the source's names the file and its
  // bundle.
  EXPECT_THAT(lines, ::testing::Contains("warning config.kesp found in " + (tree / "Old").string() +
                                         " - consider migrating to .tavrin"));
  EXPECT_THAT(lines, ::testing::Contains("warning Found .kesp file for bundle Old: " + source.string() +
                                         ", consider migrating to .tavrin"));
  EXPECT_THAT(lines, ::testing::Contains("debug Found bundle: " + (tree / "Old/config.kesp").string()));
}

class ResolveDependencies : public ::testing::Test {
 protected:
  std::vector<std::string> paths() const { return {(tree / "lib").string()}; }
  BundleConfig resolve(const std::string& name, bool expected) {
    auto root = FindBundle::findBundle(name, paths());
    EXPECT_TRUE(root.has_value());
    // Resolution changes this copy of the configuration, which is then returned so that tests can
    // look at its dependencies. The reporter belongs to the fixture, so its errors add up over
    // several calls within one test.
    EXPECT_EQ(FindBundle::resolveDependencies(*root, paths(), reporter), expected);
    return *root;
  }

  TempTree tree;
  std::shared_ptr<ErrorReporter> reporter = std::make_shared<ErrorReporter>();
};

TEST_F(ResolveDependencies, ResolvesTransitivelyDepthFirstFromTheLastAppended) {
  tree.bundle("lib/Root", "Root", "", {"Alpha", "Beta"});
  tree.bundle("lib/Alpha", "Alpha", "", {"Gamma"});
  tree.bundle("lib/Beta", "Beta", "", {"Delta"});
  tree.bundle("lib/Gamma", "Gamma");
  tree.bundle("lib/Delta", "Delta");
  // Root first adds Alpha and Beta. Beta was added last and is expanded first, which adds Delta;
  // only then does Alpha add Gamma.
  EXPECT_THAT(names(resolve("Root", true).dependencies), ElementsAre("Alpha", "Beta", "Delta", "Gamma"));
  EXPECT_EQ(reporter->getErrorCount(), 0u);
}

TEST_F(ResolveDependencies, DiamondWithVersionMismatchReportsAtTheSecondRequirement) {
  tree.bundle("lib/Top", "Top", "", {"Base==1", "Mid"});
  tree.bundle("lib/Mid", "Mid", "", {"Base==2"});
  tree.bundle("lib/Base", "Base", "1");
  LogCapture capture;
  // Base is taken at version 1 for Top. When Mid then asks for version 2, the held bundle stays in
  // the list, no second one is added and the result is false.
  EXPECT_THAT(names(resolve("Top", false).dependencies), ElementsAre("Base", "Mid"));
  EXPECT_THAT(capture.lines(), ::testing::Contains("error Mismatch in version for Mid, both 1 and 2 found"));
  ASSERT_EQ(reporter->getErrorCount(), 1u);
  auto error = std::dynamic_pointer_cast<DependencyNotSatisfied>(reporter->getErrors()[0]);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->getErrorCode(), 30011u);
  EXPECT_EQ(error->getStringParameter(), "Base==2");
  EXPECT_EQ(error->getSourceId(), (tree / "lib/Mid/config.tavrin").string());
  EXPECT_EQ(error->getLine(), 3u);
  EXPECT_EQ(error->getColumn(), 20u);
}

// A bundle holds itself: one that depends on itself or on a bundle that
// depends on it back is read once, and its own version is checked as a held
// bundle's is.
TEST_F(ResolveDependencies, SelfAndMutualDependenciesEndWithoutTheRootAgain) {
  tree.bundle("lib/Self", "Self", "", {"Self"});
  tree.bundle("lib/P", "P", "1", {"Q"});
  tree.bundle("lib/Q", "Q", "", {"P==1"});
  tree.bundle("lib/R", "R", "1", {"S"});
  tree.bundle("lib/S", "S", "", {"R==2"});
  // The root is never listed among its own dependencies, so this list is empty.
  EXPECT_THAT(names(resolve("Self", true).dependencies), ElementsAre());
  EXPECT_THAT(names(resolve("P", true).dependencies), ElementsAre("Q"));
  EXPECT_EQ(reporter->getErrorCount(), 0u);
  // S asks for version 2 of R, but the root is R at version 1. The request fails at S's entry,
  // while S itself stays resolved. P and Q above pass because P==1 matches.
  EXPECT_THAT(names(resolve("R", false).dependencies), ElementsAre("S"));
  ASSERT_EQ(reporter->getErrorCount(), 1u);
  EXPECT_EQ(ErrorFormatter().format(*reporter->getErrors()[0]),
            (tree / "lib/S/config.tavrin").string() + ":3:20 The dependency R==2 could not be satisfied");
}

// A dependency written without quotes names no bundle; the diagnostic names
// it as written, and the log says how to write it.
TEST_F(ResolveDependencies, AnUnquotedDependencyIsNamedAsWritten) {
  // Written by hand because tree.bundle puts quotes around the dependencies it is given.
  tree.write("lib/Root/config.tavrin", "config is BundleConfig:\n    name: \"Root\"\n    dependencies: [Lib]\n");
  tree.bundle("lib/Lib", "Lib");
  LogCapture capture;
  // A bundle called Lib does exist on the path, so the missing quotes alone make this fail.
  EXPECT_THAT(names(resolve("Root", false).dependencies), ElementsAre());
  ASSERT_EQ(reporter->getErrorCount(), 1u);
  EXPECT_EQ(ErrorFormatter().format(*reporter->getErrors()[0]),
            (tree / "lib/Root/config.tavrin").string() + ":3:20 The dependency Lib could not be satisfied");
  EXPECT_THAT(capture.lines(),
              ::testing::Contains("error Dependency Lib of Root is not a string: write it as \"Lib\""));
}

TEST_F(ResolveDependencies, MissingAndWrongVersionsAreReportedAndResolutionGoesOn) {
  tree.bundle("lib/Root", "Root", "", {"Nowhere", "Lib==9", "Lib", "Lib==3"});
  tree.bundle("lib/Lib", "Lib", "3");
  // Nowhere does not exist, and Lib==9 does not match the version 3 on the path; both are reported
  // and add nothing. The plain Lib is then added, and Lib==3 agrees with the bundle already held,
  // so Lib is listed once and there are two errors.
  EXPECT_THAT(names(resolve("Root", false).dependencies), ElementsAre("Lib"));
  ASSERT_EQ(reporter->getErrorCount(), 2u);
  auto first = std::dynamic_pointer_cast<StringParameterError>(reporter->getErrors()[0]);
  auto second = std::dynamic_pointer_cast<StringParameterError>(reporter->getErrors()[1]);
  EXPECT_EQ(first->getStringParameter(), "Nowhere");
  EXPECT_EQ(second->getStringParameter(), "Lib==9");
}

TEST_F(ResolveDependencies, LegacyBundleResolvesLikeAnyOther) {
  tree.bundle("lib/Root", "Root", "", {"Old==0.1"});
  tree.bundle("lib/Old", "Old", "0.1", {}, "config.kesp");
  tree.write("lib/Old/thing.kesp", "");
  auto root = resolve("Root", true);
  ASSERT_EQ(root.dependencies.size(), 1u);
  // The configuration keeps its own file name, so a resolved dependency can point to either
  // spelling.
  EXPECT_EQ(root.dependencies[0].configPath, tree / "lib/Old/config.kesp");
  EXPECT_EQ(root.dependencies[0].sourceFiles.size(), 1u);
}

// Each folder once, whatever the spelling; entries that name no folder stay
// for the search to pass over; a bundle one folder too deep is one
// diagnostic at its dependency.
TEST(CheckBundlePaths, KeepsEachFolderOnceAndNamesABundleOneFolderTooDeep) {
  TempTree tree;
  tree.bundle("bundles/Math", "Math");
  tree.bundle("bundles/Physics", "Physics", "", {"Math"});
  fs::create_directory_symlink(tree / "bundles", tree / "link");
  const std::string bundles = (tree / "bundles").string();
  const std::string physics = (tree / "bundles/Physics").string();
  const std::string missing = (tree / "missing").string();
  struct Case {
    const char* name;
    std::vector<std::string> entries;
    std::vector<std::string> kept;
    std::string tooDeep;  // the formatted diagnostic, "" for none
  };
  // Where two spellings lead to one folder the first one given is kept, even if it is the link.
  // Entries that name no folder are not merged, so the missing one stays twice. Physics is fine
  // when Math is given beside it, and too deep when it stands alone. The folder to give instead is
  // expected in canonical form, as the temporary root may itself be reached through a link.
  const std::vector<Case> cases{
      {"the same folder twice", {bundles, bundles}, {bundles}, ""},
      {"a dot in the path", {bundles, bundles + "/."}, {bundles}, ""},
      {"a symbolic link to it", {(tree / "link").string(), bundles}, {(tree / "link").string()}, ""},
      {"entries that name no folder", {"", missing, bundles, missing}, {"", missing, bundles, missing}, ""},
      {"a bundle with the bundle it needs", {(tree / "bundles/Math").string(), physics},
       {(tree / "bundles/Math").string(), physics}, ""},
      {"a bundle one folder too deep", {physics}, {physics},
       physics + "/config.tavrin:3:20 " + physics + " is the bundle Physics, one folder too deep: the bundle Math "
                                                    "it needs is beside it in " +
           fs::canonical(tree.root()).string() + "/bundles, the folder of bundles to give instead"},
      {"a bundle one folder too deep given twice", {physics, physics + "/"}, {physics}, "too deep"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const CheckedBundlePaths checked = checkBundlePaths(c.entries);
    EXPECT_EQ(checked.paths, c.kept);
    if (c.tooDeep.empty()) {
      EXPECT_EQ(checked.tooDeep, nullptr);
      continue;
    }
    // Ends the test here if there is no diagnostic, because the next lines dereference it.
    ASSERT_NE(checked.tooDeep, nullptr);
    EXPECT_EQ(checked.tooDeep->getErrorCode(), RuntimeError::BundlePathTooDeep);
    // In the last case "too deep" is a marker and not the expected text: only the presence of the
    // diagnostic and its code are checked.
    if (c.tooDeep != "too deep") {
      EXPECT_EQ(ErrorFormatter().format(*checked.tooDeep), c.tooDeep);
    }
  }
}

}  // namespace
}  // namespace tavrin::Bundle
