#include <tavrin/DocumentCache.h>

#include <sys/stat.h>
#include <time.h>

#include <mutex>
#include <optional>
#include <unordered_map>
#include <utility>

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
};

struct State {
  std::mutex mutex;
  std::unordered_map<FileKey, SourceEntry, FileKeyHash> sources;
  // Shared, so that a load checks an entry's directories without copying them.
  std::unordered_map<std::string, std::shared_ptr<const ConfigEntry>> configs;
  DocumentCache::Reads reads;
};

State& state() {
  static State* const kept = new State();  // never destroyed: usable from other statics' destructors
  return *kept;
}

std::shared_ptr<const LexedSource> lexText(const fs::path& path, const std::string& sourceId) {
  const std::string text = Internal::fileGetContents(path);
  ErrorReporter reporter;
  auto lexed = std::make_shared<LexedSource>();
  lexed->sourceId = sourceId;
  lexed->tokens = Lexer::tokenize(text.data(), text.size(), sourceId, reporter);
  lexed->tokens.shrink_to_fit();
  lexed->diagnostics = reporter.getErrors();
  return lexed;
}

}  // namespace

std::optional<Stamp> DocumentCache::stampOf(const fs::path& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return Stamp{status.st_dev, status.st_ino, status.st_size, status.st_mtim.tv_sec, status.st_mtim.tv_nsec};
}

std::shared_ptr<const LexedSource> DocumentCache::lex(const fs::path& path, const std::string& sourceId) {
  State& kept = state();
  const std::optional<Stamp> stamp = stampOf(path);
  if (stamp) {
    std::lock_guard lock(kept.mutex);
    auto found = kept.sources.find(FileKey{stamp->device, stamp->inode});
    if (found != kept.sources.end() && found->second.stamp == *stamp && found->second.lexed->sourceId == sourceId)
      return found->second.lexed;
  }
  auto lexed = lexText(path, sourceId);
  std::lock_guard lock(kept.mutex);
  ++kept.reads.sources;
  // Kept under the stamp taken before the read: a file changed while it was
  // read does not match its entry at the next stat and is read again.
  if (stamp && settled(*stamp) && static_cast<std::size_t>(stamp->size) <= kMaxKeptBytes)
    kept.sources[FileKey{stamp->device, stamp->inode}] = SourceEntry{*stamp, lexed};
  return lexed;
}

std::shared_ptr<Document> DocumentCache::parse(const LexedSource& source, ErrorReporter& reporter) {
  for (const auto& diagnostic : source.diagnostics) reporter.reportError(diagnostic);
  return Parser::parseDocumentFromTokens(source.tokens, source.sourceId, reporter);
}

Bundle::BundleConfig DocumentCache::config(const fs::path& configPath,
                                           const std::function<Bundle::BundleConfig(Directories& directories)>& read) {
  return configAt(configPath, stampOf(configPath), read);
}

Bundle::BundleConfig DocumentCache::config(const fs::path& configPath, const Stamp& stamp,
                                           const std::function<Bundle::BundleConfig(Directories& directories)>& read) {
  return configAt(configPath, stamp, read);
}

Bundle::BundleConfig DocumentCache::configAt(const fs::path& configPath, const std::optional<Stamp>& stamp,
                                             const std::function<Bundle::BundleConfig(Directories& directories)>& read) {
  State& kept = state();
  if (stamp) {
    std::unique_lock lock(kept.mutex);
    auto found = kept.configs.find(configPath.native());
    if (found != kept.configs.end() && found->second->stamp == *stamp) {
      const std::shared_ptr<const ConfigEntry> entry = found->second;
      lock.unlock();
      bool unchanged = true;
      for (const auto& [directory, was] : entry->directories) {
        if (stampOf(directory) != was) {
          unchanged = false;
          break;
        }
      }
      if (unchanged) return entry->config;
    }
  }
  Directories directories;
  Bundle::BundleConfig config = read(directories);
  std::vector<std::pair<fs::path, Stamp>> stamped;
  bool keep = stamp && settled(*stamp);
  for (auto& [directory, was] : directories) {
    if (!was || !settled(*was)) keep = false;
    if (keep) stamped.emplace_back(std::move(directory), *was);
  }
  std::lock_guard lock(kept.mutex);
  ++kept.reads.configs;
  if (keep)
    kept.configs[configPath.native()] = std::make_shared<const ConfigEntry>(ConfigEntry{*stamp, std::move(stamped), config});
  return config;
}

void DocumentCache::clear() {
  State& kept = state();
  std::lock_guard lock(kept.mutex);
  kept.sources.clear();
  kept.configs.clear();
}

DocumentCache::Reads DocumentCache::reads() {
  State& kept = state();
  std::lock_guard lock(kept.mutex);
  return kept.reads;
}

}  // namespace tavrin
