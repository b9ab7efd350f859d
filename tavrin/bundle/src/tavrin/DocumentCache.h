#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrin/BundleConfig.h>
#include <tavrin/Token.h>

namespace tavrin {

class Document;
class Error;
class ErrorReporter;

// A source file cut into tokens, with the lexical diagnostics found on the
// way (made for the source id it was read under). Immutable once made, and
// shared by every load that parses the file.
struct LexedSource {
  std::string sourceId;
  std::vector<Token> tokens;
  std::vector<std::shared_ptr<Error>> diagnostics;
  // Kept by the DocumentCache when it was read (settled, not too large): the
  // same object comes back while the file is unchanged.
  bool kept = false;
};

// What this process has read of model files: every bundle configuration with
// its list of sources, and every source file cut into tokens. A load asks it
// before the file system, so that loading the same model again reads and
// tokenizes only what changed.
//
// An entry is used only while its file has the same device, inode, size and
// modification time as when it was read (one stat: the same file reached
// under another spelling of its path is still one file). A configuration's
// source list is used only while every directory of the bundle has the
// modification time it had, so an added, removed or renamed source is found;
// a changed source is read again by its own entry. Anything that fails to
// read is not kept: the next load reads it again and fails the same way.
//
// Where the kernel reports changes (see ChangeWatch), what was checked needs
// no new stat while nothing watched changed: the search over bundle paths
// stats only the paths themselves (a rename of a directory above them raises
// no event), and a bundle source whose file and directory are watched is
// taken by its path. The kept answers hold as of the search that the load
// made first (it reads the events that arrived); a change during a load shows
// at the next one.
//
// A file or directory modified less than kSettleSeconds before it is read is
// not kept: the file system keeps modification times at a coarse step, and a
// file written twice within one step at the same size would otherwise look
// unchanged. Sources larger than kMaxKeptBytes are read every time, not kept.
// All functions are safe to call from several threads.
class DocumentCache {
 public:
  static constexpr std::size_t kMaxKeptBytes = std::size_t{4} << 20;
  static constexpr int kSettleSeconds = 2;

  // One state of a file or directory (through links).
  struct Stamp {
    unsigned long long device = 0;
    unsigned long long inode = 0;
    long long size = 0;
    long long seconds = 0;
    long long nanoseconds = 0;
    bool operator==(const Stamp&) const = default;
  };
  // Null when the stat fails; errno then says why.
  static std::optional<Stamp> stampOf(const std::filesystem::path& path);
  using Directories = std::vector<std::pair<std::filesystem::path, std::optional<Stamp>>>;
  // What reading a configuration looked at: every directory listed, stamped
  // after it was watched and before it was listed, and whether every
  // directory and source file of it is watched (none reached through a link).
  struct Listing {
    Directories directories;
    bool watched = true;
  };

  // The tokens of a source file, read and tokenized when the file is not
  // kept as it is now. Throws what Internal::fileGetContents throws for a
  // file that cannot be read.
  static std::shared_ptr<const LexedSource> lex(const std::filesystem::path& path, const std::string& sourceId);

  // Reports the kept lexical diagnostics to `reporter` and parses the
  // tokens: the same document and diagnostics as parsing the file's text.
  static std::shared_ptr<Document> parse(const LexedSource& source, ErrorReporter& reporter);

  // The configuration kept for a configuration file, when neither the file
  // nor any directory of its bundle changed since it was read; else what
  // `read` gives, kept along with the directories it lists in `listing`.
  // `watched`, when given, is set to whether the answer is kept and all of it
  // watched since before it was checked.
  using Read = std::function<Bundle::BundleConfig(Listing& listing)>;
  static Bundle::BundleConfig config(const std::filesystem::path& configPath, const Read& read);
  // The same, for a file whose stamp the caller took (before this call):
  // the file is not stat'ed again.
  static Bundle::BundleConfig config(const std::filesystem::path& configPath, const Stamp& stamp, const Read& read,
                                     bool* watched = nullptr);

  // What a search over bundle paths looked at: the generation of ChangeWatch
  // before it began, the paths searched (and any directory reached through a
  // link), each stamped after it was watched, and whether everything else it
  // read is watched.
  struct Search {
    std::uint64_t since = 0;
    std::vector<std::pair<std::filesystem::path, std::optional<Stamp>>> roots;
    bool watched = true;
  };
  // The configurations a search over `bundlePaths` found, when nothing it
  // looked at changed since (no event, every root stats the same).
  static std::optional<std::vector<Bundle::BundleConfig>> searched(const std::vector<std::string>& bundlePaths);
  // Keeps what a search found, when all of it is watched.
  static void keepSearch(const std::vector<std::string>& bundlePaths, Search search,
                         const std::vector<Bundle::BundleConfig>& configs);

  // Forgets everything kept.
  static void clear();

  // How many source files and configuration files were read since the
  // process started (for tests and measurements).
  struct Reads {
    std::size_t sources = 0;
    std::size_t configs = 0;
  };
  static Reads reads();

 private:
  static Bundle::BundleConfig configAt(const std::filesystem::path& configPath, const std::optional<Stamp>& stamp,
                                       const Read& read, bool* watched);
};

}  // namespace tavrin
