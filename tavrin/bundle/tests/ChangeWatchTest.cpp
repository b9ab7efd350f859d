#include <tavrin/ChangeWatch.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <tavrin/DocumentCache.h>
#include <tavrin/FindBundle.h>

#include "TempTree.h"

namespace tavrin {
namespace {

namespace fs = std::filesystem;
using tavrin::testing::TempTree;
using Seen = std::map<std::string, std::string>;

// Dates everything under `path` (and itself) an hour back: only settled
// files and directories are kept.
void ageAll(const fs::path& path) {
  const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(path, fs::directory_options::follow_directory_symlink))
    fs::last_write_time(entry.path(), past, ec);
  fs::last_write_time(path, past, ec);
}

// Rewrites a file in place (the same inode), without touching its directory.
void rewrite(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// What a load takes of the bundles under `bundlePath`: every source, by its
// path below the bundle path, with its first token.
Seen load(const fs::path& bundlePath) {
  Seen seen;
  for (const auto& config : Bundle::FindBundle::resolveBundleConfigFromPaths({bundlePath.string()}))
    for (const auto& source : config.sourceFiles) {
      const auto lexed = DocumentCache::lex(source, source.string());
      seen[source.lexically_relative(bundlePath).string()] = lexed->tokens.empty() ? "" : lexed->tokens.front().lexeme;
    }
  return seen;
}

// The same, read from the disk directly.
Seen onDisk(const fs::path& bundlePath) {
  Seen seen;
  for (const auto& bundle : fs::directory_iterator(bundlePath)) {
    if (!fs::exists(bundle.path() / "config.tavrin")) continue;
    for (const auto& entry :
         fs::recursive_directory_iterator(bundle.path(), fs::directory_options::follow_directory_symlink)) {
      if (entry.path().extension() != ".tavrin" || entry.path().filename() == "config.tavrin") continue;
      std::ifstream in(entry.path());
      std::string first;
      in >> first;
      seen[entry.path().lexically_relative(bundlePath).string()] = first;
    }
  }
  return seen;
}

// A bundle path `top/bundles` (through the link `top/current` when `linked`)
// with bundle B: A.tavrin and sub/C.tavrin, and spare trees beside it that
// changes move in.
struct Tree {
  TempTree temp;
  fs::path bundlePath;

  explicit Tree(bool linked) {
    write("v1/bundles/B/config.tavrin", "config is BundleConfig:\n    name: \"B\"\n");
    write("v1/bundles/B/A.tavrin", "A1\n");
    write("v1/bundles/B/sub/C.tavrin", "C1\n");
    write("v2/bundles/B/config.tavrin", "config is BundleConfig:\n    name: \"B\"\n");
    write("v2/bundles/B/A.tavrin", "A2\n");
    write("spare/A.tavrin", "A3\n");
    write("spare/dir/D.tavrin", "D1\n");
    if (linked) {
      fs::create_directory_symlink(temp / "v1", temp / "current");
      bundlePath = temp / "current/bundles";
    } else {
      bundlePath = temp / "v1/bundles";
    }
    ageAll(temp.root());
  }
  void write(const std::string& relative, const std::string& text) const { temp.write(relative, text); }
  fs::path operator/(const std::string& relative) const { return temp / relative; }
  fs::path inBundle(const std::string& relative) const { return bundlePath / "B" / relative; }
};

struct Change {
  const char* what;
  bool linked;
  std::function<void(Tree&)> apply;
};

const std::vector<Change> kChanges = {
    {"source edited in place", false, [](Tree& t) { rewrite(t.inBundle("A.tavrin"), "A9\n"); }},
    {"source replaced by rename", false, [](Tree& t) { fs::rename(t / "spare/A.tavrin", t.inBundle("A.tavrin")); }},
    {"source added", false, [](Tree& t) { t.write("v1/bundles/B/sub/E.tavrin", "E1\n"); }},
    {"source removed", false, [](Tree& t) { fs::remove(t.inBundle("sub/C.tavrin")); }},
    {"directory added", false, [](Tree& t) { fs::rename(t / "spare/dir", t.inBundle("dir")); }},
    {"directory removed", false, [](Tree& t) { fs::remove_all(t.inBundle("sub")); }},
    {"directory renamed", false, [](Tree& t) { fs::rename(t.inBundle("sub"), t.inBundle("other")); }},
    {"bundle added", false,
     [](Tree& t) {
       t.write("v1/bundles/N/config.tavrin", "config is BundleConfig:\n    name: \"N\"\n");
       t.write("v1/bundles/N/N.tavrin", "N1\n");
     }},
    {"bundle configuration removed", false, [](Tree& t) { fs::remove(t.inBundle("config.tavrin")); }},
    {"bundle directory replaced", false,
     [](Tree& t) {
       fs::rename(t.bundlePath / "B", t / "old");
       fs::rename(t / "v2/bundles/B", t.bundlePath / "B");
     }},
    // No watched directory sees these: the bundle path's own stat does.
    {"directory above the bundle path replaced", false,
     [](Tree& t) {
       fs::rename(t / "v1", t / "old");
       fs::rename(t / "v2", t / "v1");
     }},
    {"link above the bundle path retargeted", true,
     [](Tree& t) {
       fs::create_directory_symlink(t / "v2", t / "next");
       fs::rename(t / "next", t / "current");
     }},
    // A change through another link of the file raises no event in the
    // bundle's directory.
    {"source edited through a hard link made later", false,
     [](Tree& t) {
       fs::create_hard_link(t.inBundle("A.tavrin"), t / "spare/link.tavrin");
       rewrite(t / "spare/link.tavrin", "A9\n");
     }},
};

class ChangeWatchTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    DocumentCache::clear();
    ChangeWatch::setEnabled(GetParam());
  }
  void TearDown() override {
    ChangeWatch::setEnabled(true);
    DocumentCache::clear();
  }
  // Loads until the search is kept (when watching): a load after it takes
  // nothing from the disk but the bundle path's stamp.
  void warm(const Tree& tree) {
    const Seen before = onDisk(tree.bundlePath);
    for (int i = 0; i < 3; ++i) ASSERT_EQ(load(tree.bundlePath), before);
    const bool watching = GetParam() && ChangeWatch::watch(tree.bundlePath);
    EXPECT_EQ(DocumentCache::searched({tree.bundlePath.string()}).has_value(), watching);
  }
};

// Every change is seen by the next load, whether it came between two loads
// or during one (after the load read the events, before it read the
// sources).
TEST_P(ChangeWatchTest, ChangesAreSeenByTheNextLoad) {
  for (bool duringLoad : {false, true}) {
    for (const auto& change : kChanges) {
      SCOPED_TRACE(std::string(change.what) + (duringLoad ? ", during a load" : ""));
      Tree tree(change.linked);
      warm(tree);
      if (duringLoad) {
        const auto configs = Bundle::FindBundle::resolveBundleConfigFromPaths({tree.bundlePath.string()});
        change.apply(tree);
        std::error_code ec;
        for (const auto& config : configs)
          for (const auto& source : config.sourceFiles)
            if (fs::exists(source, ec)) DocumentCache::lex(source, source.string());
      } else {
        change.apply(tree);
      }
      const Seen after = onDisk(tree.bundlePath);
      EXPECT_EQ(load(tree.bundlePath), after);
      // Settled again, and kept again.
      ageAll(tree / "");
      warm(tree);
      EXPECT_EQ(load(tree.bundlePath), after);
    }
  }
}

// A forked child reads no event from its parent's queue: the parent still
// sees a change made before the fork.
TEST_P(ChangeWatchTest, ForkedChildLeavesTheParentItsEvents) {
  Tree tree(false);
  warm(tree);
  rewrite(tree.inBundle("A.tavrin"), "A9\n");
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const bool seen = load(tree.bundlePath).at("B/A.tavrin") == "A9";
    _exit(seen ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(load(tree.bundlePath).at("B/A.tavrin"), "A9");
}

INSTANTIATE_TEST_SUITE_P(Watching, ChangeWatchTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Watching" : "StatsOnly"; });

}  // namespace
}  // namespace tavrin
