#include <tavrin/DocumentCache.h>

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

#include <tavrin/ChangeWatch.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Files.h>
#include <tavrin/Parser.h>

namespace fs = std::filesystem;

namespace tavrin {

namespace {

using Stamp = DocumentCache::Stamp;

// Whether a file of this stamp may be kept: modified long enough ago that a
// later change gives it another modification time.
bool settled(const Stamp& stamp) {
  struct timespec now {};
  ::clock_gettime(CLOCK_REALTIME, &now);
  return stamp.seconds + DocumentCache::kSettleSeconds <= static_cast<long long>(now.tv_sec);
}

struct FileKey {
  unsigned long long device;
  unsigned long long inode;
  bool operator==(const FileKey&) const = default;
};

struct FileKeyHash {
  std::size_t operator()(const FileKey& key) const noexcept {
    return std::hash<unsigned long long>()(key.inode * 31u + key.device);
  }
};

struct SourceEntry {
  Stamp stamp;
  std::shared_ptr<const LexedSource> lexed;
};

struct ConfigEntry {
  Stamp stamp;
  std::vector<std::pair<fs::path, Stamp>> directories;
  Bundle::BundleConfig config;
  bool linkFree = false;  // no directory or source reached through a link
};

// A source taken by its path while nothing watched changed.
struct TrustedSource {
  std::uint64_t generation;
  std::shared_ptr<const LexedSource> lexed;
};

struct SearchEntry {
  DocumentCache::Search search;
  std::vector<Bundle::BundleConfig> configs;
};

struct State {
  std::mutex mutex;
  std::unordered_map<FileKey, SourceEntry, FileKeyHash> sources;
  // Shared, so that a load checks an entry's directories without copying them.
  std::unordered_map<std::string, std::shared_ptr<const ConfigEntry>> configs;
  std::unordered_map<std::string, TrustedSource> trusted;
  // By the bundle paths searched, each ended by a zero byte.
  std::unordered_map<std::string, std::shared_ptr<const SearchEntry>> searches;
  DocumentCache::Reads reads;
};

State& state() {
  static State* const kept = new State();  // never destroyed: usable from other statics' destructors
  return *kept;
}

std::string searchKey(const std::vector<std::string>& bundlePaths) {
  std::string key;
  for (const auto& path : bundlePaths) {
    key += path;
    key += '\0';
  }
  return key;
}

std::shared_ptr<const LexedSource> lexText(const fs::path& path, const std::string& sourceId, bool kept) {
  const std::string text = Internal::fileGetContents(path);
  ErrorReporter reporter;
  auto lexed = std::make_shared<LexedSource>();
  lexed->sourceId = sourceId;
  lexed->tokens = Lexer::tokenize(text.data(), text.size(), sourceId, reporter);
  lexed->tokens.shrink_to_fit();
  lexed->diagnostics = reporter.getErrors();
  lexed->kept = kept;
  return lexed;
}

}  // namespace

namespace {

// The stamp and the number of hard links of a file.
std::optional<Stamp> stampAndLinks(const fs::path& path, unsigned long long& links) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  links = status.st_nlink;
  return Stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

}  // namespace

std::optional<Stamp> DocumentCache::stampOf(const fs::path& path) {
  unsigned long long links = 0;
  return stampAndLinks(path, links);
}

std::shared_ptr<const LexedSource> DocumentCache::lex(const fs::path& path, const std::string& sourceId) {
  State& kept = state();
  {
    // Trusted at this generation: the file and its directory were watched
    // then, and still are (watches are dropped only with a change).
    const std::uint64_t now = ChangeWatch::generation();
    std::lock_guard lock(kept.mutex);
    auto found = kept.trusted.find(path.native());
    if (found != kept.trusted.end() && found->second.generation == now && found->second.lexed->sourceId == sourceId)
      return found->second.lexed;
  }
  // Asked before the stat: the file and its directory were watched before
  // it, so any later change raises the generation.
  const std::optional<std::uint64_t> covered = ChangeWatch::coveredSince(path);
  unsigned long long links = 0;
  const std::optional<Stamp> stamp = stampAndLinks(path, links);
  // Changes through another hard link of the file raise no event in this
  // directory: such a file is stat'ed every time.
  auto trust = [&](const std::shared_ptr<const LexedSource>& lexed) {
    if (covered && links == 1) kept.trusted[path.native()] = TrustedSource{*covered, lexed};
  };
  if (stamp) {
    std::lock_guard lock(kept.mutex);
    auto found = kept.sources.find(FileKey{stamp->device, stamp->inode});
    if (found != kept.sources.end() && found->second.stamp == *stamp && found->second.lexed->sourceId == sourceId) {
      trust(found->second.lexed);
      return found->second.lexed;
    }
  }
  // Kept under the stamp taken before the read: a file changed while it was
  // read does not match its entry at the next stat and is read again.
  const bool keep = stamp && settled(*stamp) && static_cast<std::size_t>(stamp->size) <= kMaxKeptBytes;
  auto lexed = lexText(path, sourceId, keep);
  std::lock_guard lock(kept.mutex);
  ++kept.reads.sources;
  if (keep) {
    kept.sources[FileKey{stamp->device, stamp->inode}] = SourceEntry{*stamp, lexed};
    trust(lexed);
  }
  return lexed;
}

std::shared_ptr<Document> DocumentCache::parse(const LexedSource& source, ErrorReporter& reporter) {
  for (const auto& diagnostic : source.diagnostics) reporter.reportError(diagnostic);
  return Parser::parseDocumentFromTokens(source.tokens, source.sourceId, reporter);
}

Bundle::BundleConfig DocumentCache::config(const fs::path& configPath, const Read& read) {
  return configAt(configPath, stampOf(configPath), read, nullptr);
}

Bundle::BundleConfig DocumentCache::config(const fs::path& configPath, const Stamp& stamp, const Read& read,
                                           bool* watched) {
  return configAt(configPath, stamp, read, watched);
}

Bundle::BundleConfig DocumentCache::configAt(const fs::path& configPath, const std::optional<Stamp>& stamp,
                                             const Read& read, bool* watched) {
  State& kept = state();
  if (watched) *watched = false;
  if (stamp) {
    std::unique_lock lock(kept.mutex);
    auto found = kept.configs.find(configPath.native());
    if (found != kept.configs.end() && found->second->stamp == *stamp) {
      const std::shared_ptr<const ConfigEntry> entry = found->second;
      lock.unlock();
      // Watched before they are checked, so that the answer holds until an
      // event says otherwise.
      bool allWatched = watched && entry->linkFree;
      bool unchanged = true;
      for (const auto& [directory, was] : entry->directories) {
        if (allWatched) allWatched = ChangeWatch::watch(directory);
        if (stampOf(directory) != was) {
          unchanged = false;
          break;
        }
      }
      if (unchanged) {
        for (const auto& source : entry->config.sourceFiles)
          if (allWatched) allWatched = ChangeWatch::watch(source);
        if (watched) *watched = allWatched;
        return entry->config;
      }
    }
  }
  // Read again: a source under this bundle may now be another file under the
  // same path (a directory above it replaced), which no event told.
  ChangeWatch::invalidate();
  Listing listing;
  Bundle::BundleConfig config = read(listing);
  std::vector<std::pair<fs::path, Stamp>> stamped;
  bool keep = stamp && settled(*stamp);
  for (auto& [directory, was] : listing.directories) {
    if (!was || !settled(*was)) keep = false;
    if (keep) stamped.emplace_back(std::move(directory), *was);
  }
  std::lock_guard lock(kept.mutex);
  ++kept.reads.configs;
  if (keep) {
    kept.configs[configPath.native()] =
        std::make_shared<const ConfigEntry>(ConfigEntry{*stamp, std::move(stamped), config, listing.watched});
  }
  if (watched) *watched = keep && listing.watched;
  return config;
}

std::optional<std::vector<Bundle::BundleConfig>> DocumentCache::searched(const std::vector<std::string>& bundlePaths) {
  State& kept = state();
  std::shared_ptr<const SearchEntry> entry;
  {
    std::lock_guard lock(kept.mutex);
    auto found = kept.searches.find(searchKey(bundlePaths));
    if (found == kept.searches.end()) return std::nullopt;
    entry = found->second;
  }
  if (ChangeWatch::poll() != entry->search.since) return std::nullopt;
  for (const auto& [root, was] : entry->search.roots) {
    if (stampOf(root) != was) {
      // A directory above a root was renamed or replaced: nothing below it
      // is known any more.
      ChangeWatch::invalidate();
      return std::nullopt;
    }
  }
  return entry->configs;
}

void DocumentCache::keepSearch(const std::vector<std::string>& bundlePaths, Search search,
                               const std::vector<Bundle::BundleConfig>& configs) {
  if (!search.watched) return;
  State& kept = state();
  std::lock_guard lock(kept.mutex);
  kept.searches[searchKey(bundlePaths)] = std::make_shared<const SearchEntry>(SearchEntry{std::move(search), configs});
}

void DocumentCache::clear() {
  State& kept = state();
  std::lock_guard lock(kept.mutex);
  kept.sources.clear();
  kept.configs.clear();
  kept.trusted.clear();
  kept.searches.clear();
}

DocumentCache::Reads DocumentCache::reads() {
  State& kept = state();
  std::lock_guard lock(kept.mutex);
  return kept.reads;
}

}  // namespace tavrin
