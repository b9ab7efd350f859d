#include <tavrin/FindBundle.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/CodedErrors.h>
#include <tavrin/Files.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/Parser.h>
#include <tavrin/ReuseKey.h>
#include <tavrin/ReuseStore.h>

namespace fs = std::filesystem;

namespace tavrin::Bundle {

namespace {

// Whether a message of `level` reaches the default logger (or its
// backtrace), as the logging macros ask: the paths a message names are
// spelt only for a message that is kept, not for every entry walked.
bool logging(spdlog::level::level_enum level) {
  auto* logger = spdlog::default_logger_raw();
  return logger->should_log(level) || logger->should_backtrace();
}

// `dir` / `name` for an entry's name (no separator in it), spelt at once:
// the path is split into its parts once, where a copy of `dir` extended by
// the name copies the parts of `dir` and splits again. A separator goes
// between them unless `dir` is empty or ends in one, as `/` puts it.
fs::path childPath(const fs::path& dir, std::string_view name) {
  const std::string& base = dir.native();
  const bool separate = !base.empty() && base.back() != '/';
  std::string text;
  text.reserve(base.size() + 1 + name.size());
  text.append(base);
  if (separate) text += '/';
  text.append(name);
  return fs::path(std::move(text));
}

// An open directory: the descriptor the walk lists it through and opens its
// subdirectories from, so that no path is resolved from the root again.
class OpenDirectory {
 public:
  // Opens `name` relative to `parent` (or as a path when `parent` is
  // AT_FDCWD); throws as a directory iterator does when it cannot.
  OpenDirectory(int parent, const char* name, const fs::path& path) {
    fd_ = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) fail(path);
  }
  ~OpenDirectory() { ::close(fd_); }
  OpenDirectory(const OpenDirectory&) = delete;
  OpenDirectory& operator=(const OpenDirectory&) = delete;

  int fd() const { return fd_; }
  // The device and inode: what a directory met again through a link has
  // in common with the first meeting, whatever path leads to it. Asked for
  // only once a link is met, and kept.
  std::pair<dev_t, ino_t> identity(const fs::path& path) const {
    if (!identity_) {
      struct stat status {};
      if (::fstat(fd_, &status) != 0) fail(path);
      identity_.emplace(status.st_dev, status.st_ino);
    }
    return *identity_;
  }

  struct Entry {
    // The name, NUL-terminated, in the listing's text, from `at` on.
    const char* name;
    std::uint32_t at;
    std::uint32_t size;
    unsigned char type;
    std::string_view view() const { return {name, size}; }
  };
  // The entries of a directory: their names are held in one text, so that a
  // listing costs two allocations however many entries it has.
  struct Listing {
    std::string names;
    std::vector<Entry> entries;
  };
  // The entries but "." and "..", in byte-wise order of their names. Read
  // straight from the descriptor: a directory stream would check and set up
  // the descriptor again, and there are many directories in a bundle.
  void sortedEntries(const fs::path& path, Listing& listing) const {
    auto& [names, entries] = listing;
    alignas(dirent64) char buffer[32768];
    while (true) {
      const ssize_t got = ::getdents64(fd_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(path);
      }
      if (got == 0) break;
      // A record takes at least 24 bytes, and holds its name: room for all
      // the entries read at once.
      entries.reserve(entries.size() + static_cast<std::size_t>(got) / 24);
      names.reserve(names.size() + static_cast<std::size_t>(got));
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") {
          entries.push_back(Entry{nullptr, static_cast<std::uint32_t>(names.size()),
                                  static_cast<std::uint32_t>(name.size()), entry->d_type});
          names.append(name.data(), name.size() + 1);
        }
        at += entry->d_reclen;
      }
    }
    // The text grows no more: the entries point into it.
    for (Entry& entry : entries) entry.name = names.data() + entry.at;
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.view() < b.view(); });
  }

 private:
  [[noreturn]] static void fail(const fs::path& path, int cause = errno) {
    throw fs::filesystem_error("directory iterator cannot open directory", path,
                               std::error_code(cause, std::generic_category()));
  }
  int fd_ = -1;
  mutable std::optional<std::pair<dev_t, ino_t>> identity_;
};

// Whether an entry is a directory, following a link as a directory entry's
// test does: a link to nothing is not one. A link that cannot be followed
// otherwise is not one either, unless `throwingFor` names the entry: then it
// throws as that test does.
bool isDirectory(int parent, const OpenDirectory::Entry& entry, const fs::path* throwingFor = nullptr) {
  if (entry.type == DT_DIR) return true;
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  struct stat status {};
  if (::fstatat(parent, entry.name, &status, 0) == 0) return S_ISDIR(status.st_mode);
  if (const int cause = errno; throwingFor && cause != ENOENT && cause != ENOTDIR && cause != EOVERFLOW)
    throw fs::filesystem_error("status", *throwingFor, std::error_code(cause, std::generic_category()));
  return false;
}

// Calls `each` with the path of every entry of `dir` that is a directory, in
// byte-wise order of their names, so that the same tree gives the same
// bundles and diagnostics on every run; traces every entry met when
// `traced`. Tells a directory as a directory entry's test does: a link is
// followed, a link to nothing is no directory, and a link that cannot be
// followed otherwise throws as that test does.
template <class Each>
void forEachSubdirectory(const fs::path& dir, bool traced, Each&& each) {
  OpenDirectory directory(AT_FDCWD, dir.c_str(), dir);
  OpenDirectory::Listing listing;
  directory.sortedEntries(dir, listing);
  for (const auto& entry : listing.entries) {
    const fs::path path = childPath(dir, entry.view());
    if (traced && logging(spdlog::level::trace)) SPDLOG_TRACE("Iterating {}", path.string());
    if (isDirectory(directory.fd(), entry, &path)) each(path);
  }
}

// A directory on the walk and the path it was reached by.
struct Ancestor {
  const OpenDirectory* directory;
  const fs::path* path;
};

// Whether `inner` is one of the directories on the walk. Only a link can
// lead back up (directories have no hard links), so a plain directory entry
// is never compared, and no directory is asked for its identity until a
// link is met.
bool leadsBack(const OpenDirectory::Entry& entry, const OpenDirectory& inner, const fs::path& path,
               const std::vector<Ancestor>& ancestors) {
  if (entry.type == DT_DIR) return false;
  const auto identity = inner.identity(path);
  return std::any_of(ancestors.begin(), ancestors.end(), [&identity](const Ancestor& ancestor) {
    return ancestor.directory->identity(*ancestor.path) == identity;
  });
}

// What a source listed in `directory` holds now, read through it.
BundleConfig::SourceText readSource(const OpenDirectory& directory, const char* name, const fs::path& path) {
  BundleConfig::SourceText source;
  try {
    int openError = 0;
    if (auto text = Internal::fileGetContentsAt(directory.fd(), name, path, openError)) {
      source.text = std::move(*text);
    } else {
      // As reading it by its path says it.
      source.failure = "Failed to open file \"" + path.string() + "\"";
    }
  } catch (const std::exception& e) {
    source.failure = e.what();
  }
  return source;
}

// The configuration file of the bundle walked, which is no source of it.
// Mostly it lies in the root walked: then it is the root's entry of its
// name, and no other entry needs its path compared with it.
struct WalkedConfig {
  explicit WalkedConfig(const BundleConfig& config, const fs::path& root)
      : path(config.configPath),
        name(path.filename().native()),
        inRoot(root / path.filename() == path) {}
  // Whether the entry `entry`, reached at `entryPath`, is it; `atRoot` when
  // the entry is one of the root's.
  bool is(std::string_view entry, const fs::path& entryPath, bool atRoot) const {
    return inRoot ? atRoot && entry == name : entryPath == path;
  }
  const fs::path& path;
  std::string name;
  bool inRoot;
};

void traverse(BundleConfig& config, const WalkedConfig& walked, OpenDirectory& directory, const fs::path& dir,
              std::vector<Ancestor>& ancestors, bool readSources) {
  if (logging(spdlog::level::trace))
    SPDLOG_TRACE("Finding all .tavrin files in bundle {} in {}", config.name, dir.string());
  const bool atRoot = ancestors.size() == 1;
  OpenDirectory::Listing listing;
  directory.sortedEntries(dir, listing);
  for (const auto& entry : listing.entries) {
    if (isDirectory(directory.fd(), entry)) {
      const fs::path path = childPath(dir, entry.view());
      OpenDirectory inner(directory.fd(), entry.name, path);
      if (leadsBack(entry, inner, path, ancestors)) {
        SPDLOG_WARN("Directory link {} leads back to one of the directories holding it, not descending",
                    path.string());
        continue;
      }
      ancestors.push_back(Ancestor{&inner, &path});
      traverse(config, walked, inner, path, ancestors, readSources);
      ancestors.pop_back();
      continue;
    }
    // The extension as a path gives it, read off the name: most entries of
    // a bundle (natives, tests) are no source, and need no path.
    const std::string_view name = entry.view();
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) continue;
    const std::string_view extension = name.substr(dot);
    const bool source = extension == kSourceExtension;
    if (!source && extension != kLegacySourceExtension) continue;
    fs::path path = childPath(dir, name);
    if (walked.is(name, path, atRoot)) continue;
    if (source) {
      if (logging(spdlog::level::debug))
        SPDLOG_DEBUG("Found TavRIN file for bundle {}: {}", config.name, path.string());
    } else {
      SPDLOG_WARN("Found .kesp file for bundle {}: {}, consider migrating to .tavrin", config.name, path.string());
    }
    if (readSources) config.sourceTexts.push_back(readSource(directory, entry.name, path));
    config.sourceFiles.push_back(std::move(path));
  }
}

// Every source under `root`, depth first in byte order of the names, with
// what each holds when `readSources`.
void traverseFrom(BundleConfig& config, const fs::path& root, bool readSources = false) {
  OpenDirectory directory(AT_FDCWD, root.empty() ? "." : root.c_str(), root);
  std::vector<Ancestor> ancestors{Ancestor{&directory, &root}};
  const WalkedConfig walked(config, root);
  traverse(config, walked, directory, root, ancestors, readSources);
}

[[noreturn]] void throwAt(const fs::path& configPath, size_t line, size_t column, std::string_view what) {
  throw std::runtime_error(fmt::format("{}:{}:{} {}", configPath.string(), line, column, what));
}

// The text of a `name` or `version` assignment: a string literal's contents,
// empty for any other single constant. A missing or compound value has no
// sensible reading and is refused.
std::string readConstantMember(const fs::path& configPath, const std::shared_ptr<VarAssignment>& assignment) {
  auto value = assignment->getValue();
  auto constant = value ? value->asConstant() : nullptr;
  if (!constant) {
    const auto& targets = assignment->getTargetSegments();
    const Token at = value ? value->getFirstToken() : (targets.empty() ? Token() : targets.front());
    throwAt(configPath, at.line, at.column,
            fmt::format("BundleConfig {} must be a single constant", assignment->completeTargetSegmentsAsString()));
  }
  return constant->asString();
}

std::shared_ptr<VarAssignment> findMember(const std::shared_ptr<ModelDeclaration>& model, const char* name) {
  auto node = model->findFirstMemberOfType(name, NodeType::VarAssignment);
  return node ? node->asVarAssignment() : nullptr;
}

// True for a bundle path entry that may be handed to the file system.
bool usableBundlePath(const std::string& bundlePath) {
  if (!bundlePath.empty()) return true;
  SPDLOG_WARN("Empty entry in the list of bundle paths, ignoring...");
  return false;
}

bool isWrittenAsString(const Token& token) {
  return token.isOneOf(TokenType::String, TokenType::AtString, TokenType::MultiLineString);
}

// The dependency text of a token: a string literal without its quotes.
std::string dependencyText(const Token& token) {
  const std::string& lexeme = token.lexeme;
  size_t front = 0, back = 0;
  switch (token.type) {
    case TokenType::String: front = 1, back = 1; break;
    case TokenType::AtString: front = 2, back = 1; break;
    case TokenType::MultiLineString: front = 3, back = 3; break;
    default: return {};
  }
  if (lexeme.size() < front + back) return {};
  return lexeme.substr(front, lexeme.size() - front - back);
}

// Whether `dir` is there; says so on the debug log when it is not.
bool present(const fs::path& dir) {
  if (fs::exists(dir)) return true;
  SPDLOG_DEBUG("Directory not found {}, ignoring...", dir.string());
  return false;
}

// The first configuration that `in` finds in `dir` or a directory above it,
// parent after parent (lexically), up to the root.
template <class In>
auto searchUpward(const fs::path& dir, In&& in) -> decltype(in(dir)) {
  fs::path current = dir;
  while (true) {
    if (auto found = in(current)) return found;
    fs::path parent = current.parent_path();
    if (parent == current) return std::nullopt;
    current = std::move(parent);
  }
}

// As findTavrinConfigInDirectory. `knownDirectory` when the caller has just
// seen `dir` as a directory, so that it is not checked again.
std::optional<fs::path> configIn(const fs::path& dir, bool knownDirectory) {
  if (!knownDirectory && !present(dir)) return std::nullopt;
  fs::path config = dir / kConfigFileName;
  if (fs::exists(config)) {
    SPDLOG_DEBUG("config.tavrin found in {}", dir.string());
    return config;
  }
  fs::path legacy = dir / kLegacyConfigFileName;
  if (fs::exists(legacy)) {
    SPDLOG_WARN("config.kesp found in {} - consider migrating to .tavrin", dir.string());
    return legacy;
  }
  SPDLOG_TRACE("No config.tavrin found in {}", dir.string());
  return std::nullopt;
}

// `knownDirectory` when `dir` was just seen to be a directory: then so are
// the directories above it, and none is checked again.
std::optional<fs::path> configFrom(const fs::path& dir, bool knownDirectory) {
  return searchUpward(dir, [knownDirectory](const fs::path& current) { return configIn(current, knownDirectory); });
}

void reportUnsatisfied(const std::shared_ptr<ErrorReporter>& reporter, const Token& token, const std::string& text,
                       const BundleConfig& current) {
  reporter->reportError(DependencyNotSatisfied::create(token.line, token.column, text, current.configPath.string()));
}

}  // namespace

std::optional<fs::path> findTavrinConfigInDirectory(const fs::path& dir) { return configIn(dir, false); }

std::optional<fs::path> findTavrinConfigFromDirectory(const fs::path& dir) { return configFrom(dir, false); }

void traverseBundleDirectory(BundleConfig& config, const fs::path& dir) { traverseFrom(config, dir); }

namespace {

// The configuration's name, version and dependency tokens read from its
// text, without its sources.
BundleConfig parseHeader(const fs::path& configPath, const std::string& text) {
  ErrorReporter privateReporter;
  privateReporter.keepWarningsQuiet();
  auto document = Parser::parseDocument(text, configPath.string(), privateReporter);

  const auto& members = document->getMembers();
  if (members.empty()) throwAt(configPath, 1, 1, "Missing \"config is BundleConfig:\"");
  auto model = members.front()->asModelDeclaration();
  if (!model) throwAt(configPath, 1, 1, "\"config is BundleConfig:\" missing. Tip: must be on a line of it's own");

  auto nameMember = findMember(model, "name");
  if (!nameMember) {
    const Token at = model->getNameToken();
    throwAt(configPath, at.line, at.column, "BundleConfig must contain a name");
  }

  BundleConfig config;
  config.name = readConstantMember(configPath, nameMember);
  config.configPath = configPath;
  if (auto versionMember = findMember(model, "version")) config.version = readConstantMember(configPath, versionMember);

  if (auto dependencies = findMember(model, "dependencies")) {
    auto value = dependencies->getValue();
    auto array = value ? value->asArray() : nullptr;
    if (!array) {
      const auto& targets = dependencies->getTargetSegments();
      const Token at = value ? value->getFirstToken() : (targets.empty() ? Token() : targets.front());
      throwAt(configPath, at.line, at.column, "Dependencies must be array");
    }
    for (const auto& element : array->getElements()) {
      auto constant = element ? element->asConstant() : nullptr;
      if (!constant) {
        const Token at = element ? element->getFirstToken() : array->getFirstToken();
        throwAt(configPath, at.line, at.column, "Dependency must be a string");
      }
      config.dependencyTokens.push_back(constant->getToken());
    }
  }
  return config;
}

// A header read, kept in the process's reuse store with the path and the bytes it
// was read from: the header depends on nothing else (the path names the
// document and is the header's own), so a search that reads the same bytes
// at the same path again takes it rather than parsing them again.
struct KeptHeader {
  std::string path;
  std::string text;
  BundleConfig header;
  std::size_t bytes() const {
    std::size_t total = sizeof(KeptHeader) + path.capacity() + text.capacity() + header.name.capacity() +
                        header.configPath.native().capacity() + header.version.capacity() +
                        header.dependencyTokens.capacity() * sizeof(Token);
    for (const auto& token : header.dependencyTokens) total += token.lexeme.capacity();
    return total;
  }
};

// As parseHeader; a configuration that does not read (which throws) is
// never kept, and is parsed, and refused, every time.
BundleConfig readHeader(const fs::path& configPath, const std::string& text) {
  ReuseStore& store = *ReuseStore::process();
  if (!store.enabled()) return parseHeader(configPath, text);
  const std::string& path = configPath.native();
  const ReuseKey key = ReuseKey::Builder().add("bundle header").add(path).add(text).finish();
  if (auto kept = store.find<const KeptHeader>(
          key, [&](const KeptHeader& found) { return found.path == path && found.text == text; }))
    return kept->header;
  auto kept = std::make_shared<KeptHeader>(KeptHeader{path, text, parseHeader(configPath, text)});
  store.keep(key, kept);
  return kept->header;
}

// A configuration file found in a directory with its text, read as it was
// found.
struct FoundConfig {
  fs::path path;
  std::string text;
};

// The text of `config` when the file is there; nothing when it is not. An
// open that fails for another reason falls back on the existence test
// (which throws as it does) and the read (which throws "Failed to open
// file"), so that a probe and a read of a present file cost one open.
std::optional<std::string> readIfPresent(const fs::path& config) {
  int openError = 0;
  if (auto text = Internal::fileGetContentsIfOpened(config, openError)) return text;
  if (openError == ENOENT || !fs::exists(config)) return std::nullopt;
  return Internal::fileGetContents(config.string());
}

// As configIn, the file read as it is found; `config` is `dir` /
// kConfigFileName.
std::optional<FoundConfig> readConfigIn(const fs::path& dir, fs::path config) {
  if (auto text = readIfPresent(config)) {
    if (logging(spdlog::level::debug)) SPDLOG_DEBUG("config.tavrin found in {}", dir.string());
    return FoundConfig{std::move(config), std::move(*text)};
  }
  fs::path legacy = dir / kLegacyConfigFileName;
  if (auto text = readIfPresent(legacy)) {
    SPDLOG_WARN("config.kesp found in {} - consider migrating to .tavrin", dir.string());
    return FoundConfig{std::move(legacy), std::move(*text)};
  }
  if (logging(spdlog::level::trace)) SPDLOG_TRACE("No config.tavrin found in {}", dir.string());
  return std::nullopt;
}

std::optional<FoundConfig> readConfigIn(const fs::path& dir) { return readConfigIn(dir, dir / kConfigFileName); }

// As configFrom for a directory known to exist, the file read as it is found.
std::optional<FoundConfig> readConfigFrom(const fs::path& dir) {
  return searchUpward(dir, [](const fs::path& current) { return readConfigIn(current); });
}

// The bundle of a configuration found and read: its header, then its
// sources as its directories are listed now.
BundleConfig readBundle(const FoundConfig& found, bool readSources) {
  BundleConfig config = readHeader(found.path, found.text);
  traverseFrom(config, found.path.parent_path(), readSources);
  return config;
}

// The configurations on the bundle paths in discovery order, each read once
// and only its header: one search of the paths for a bundle by name (or for
// each dependency of one resolution) looks at every directory and
// configuration once, and lists the sources of the bundles it picks alone.
class Candidates {
 public:
  explicit Candidates(const std::vector<std::string>& bundlePaths) : bundlePaths_(bundlePaths) {}

  // The first bundle named `name`, its sources listed now.
  std::optional<BundleConfig> find(const std::string& name) {
    for (std::size_t at = 0;; ++at) {
      if (at == headers_.size() && !discoverNext()) break;
      if (headers_[at].name == name) {
        BundleConfig config = headers_[at];
        traverseFrom(config, config.configPath.parent_path(), true);
        return config;
      }
    }
    SPDLOG_DEBUG("No bundle found with name: {}", name);
    return std::nullopt;
  }

 private:
  // Reads the next configuration on the paths; false when there is none.
  bool discoverNext() {
    while (true) {
      if (!pending_.empty()) {
        const fs::path dir = std::move(pending_.front());
        pending_.erase(pending_.begin());
        if (takeConfigIn(dir)) return true;
        continue;
      }
      if (nextPath_ == bundlePaths_.size()) return false;
      const std::string& bundlePath = bundlePaths_[nextPath_++];
      if (!usableBundlePath(bundlePath)) continue;
      const fs::path dir(bundlePath);
      if (!present(dir)) continue;
      if (takeConfigIn(dir)) return true;
      forEachSubdirectory(dir, false, [this](const fs::path& path) { pending_.push_back(path); });
    }
  }

  // Reads the header of the configuration in `dir`, if there is one.
  bool takeConfigIn(const fs::path& dir) {
    auto found = readConfigIn(dir);
    if (!found) return false;
    SPDLOG_DEBUG("Bundle found at: {}", found->path.string());
    headers_.push_back(readHeader(found->path, found->text));
    return true;
  }

  const std::vector<std::string>& bundlePaths_;
  std::size_t nextPath_ = 0;
  std::vector<fs::path> pending_;
  std::vector<BundleConfig> headers_;
};

}  // namespace

BundleConfig readTavrinConfig(const fs::path& configPath) {
  return readBundle(FoundConfig{configPath, Internal::fileGetContents(configPath.string())}, false);
}

std::pair<std::string, std::string> FindBundle::parseDependencyString(const std::string& text) {
  const size_t at = text.find("==");
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at + 2)};
}

std::optional<BundleConfig> FindBundle::findBundleFrom(const fs::path& path) {
  std::optional<FoundConfig> config;
  const fs::file_status status = fs::status(path);
  if (fs::is_directory(status)) {
    config = readConfigFrom(path);
  } else if (fs::is_regular_file(status) &&
             (path.filename() == kConfigFileName || path.filename() == kLegacyConfigFileName)) {
    config = FoundConfig{path, Internal::fileGetContents(path.string())};
  } else if (path.has_parent_path()) {
    // The directory of an existing file exists; the one of a file that is
    // not there may not.
    if (fs::exists(status)) {
      config = readConfigFrom(path.parent_path());
    } else if (auto found = configFrom(path.parent_path(), false)) {
      config = FoundConfig{*found, Internal::fileGetContents(found->string())};
    }
  }
  if (!config) {
    SPDLOG_DEBUG("No bundle found from: {}", path.string());
    return std::nullopt;
  }
  SPDLOG_DEBUG("Found bundle: {}", config->path.string());
  return readBundle(*config, true);
}

std::optional<BundleConfig> FindBundle::findBundle(std::string name, const std::vector<std::string>& bundlePaths) {
  return Candidates(bundlePaths).find(name);
}

std::vector<BundleConfig> FindBundle::resolveBundleConfigFromPaths(const std::vector<std::string>& bundlePaths) {
  std::vector<BundleConfig> result;
  auto known = [&result](const fs::path& config) {
    return std::any_of(result.begin(), result.end(),
                       [&config](const BundleConfig& each) { return each.configPath == config; });
  };
  // The files read so far by device and inode: a bundle reached again by
  // another spelling of its path (a link, "./", a folder given twice) is
  // the same bundle.
  std::vector<std::pair<dev_t, ino_t>> identities;
  auto seenBefore = [&identities](const fs::path& config) {
    struct stat status {};
    if (::stat(config.c_str(), &status) != 0) return false;
    const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
    if (std::find(identities.begin(), identities.end(), identity) != identities.end()) return true;
    identities.push_back(identity);
    return false;
  };
  // Reads the directory's configuration unless an earlier path led to it.
  // True when it has one.
  auto appendFrom = [&](const fs::path& dir) {
    fs::path config = dir / kConfigFileName;
    if (known(config)) return true;
    auto found = readConfigIn(dir, std::move(config));
    if (!found) return false;
    if (known(found->path) || seenBefore(found->path)) return true;
    if (logging(spdlog::level::debug)) SPDLOG_DEBUG("Bundle found at: {}", found->path.string());
    result.push_back(readBundle(*found, true));
    return true;
  };
  for (const auto& bundlePath : bundlePaths) {
    if (!usableBundlePath(bundlePath)) continue;
    SPDLOG_TRACE("Looking for bundles in {}", bundlePath);
    const fs::path dir(bundlePath);
    if (!present(dir)) continue;
    if (appendFrom(dir)) continue;
    forEachSubdirectory(dir, true, appendFrom);
  }
  return result;
}

bool FindBundle::resolveDependencies(BundleConfig& root, const std::vector<std::string>& bundlePaths,
                                     const std::shared_ptr<ErrorReporter>& reporter) {
  bool satisfied = true;
  // One search for every dependency of the resolution: each configuration
  // on the paths is read once, however many bundles ask for one.
  Candidates candidates(bundlePaths);
  // The resolution reads only the header of a bundle, not its sources.
  std::vector<BundleConfig> stack{root.header()};
  while (!stack.empty()) {
    const BundleConfig current = std::move(stack.back());
    stack.pop_back();
    for (const Token& token : current.dependencyTokens) {
      if (!isWrittenAsString(token)) {
        // Only a string names a dependency; the diagnostic names what was
        // written all the same.
        SPDLOG_ERROR("Dependency {} of {} is not a string: write it as \"{}\"", token.lexeme, current.name,
                     token.lexeme);
        reportUnsatisfied(reporter, token, token.lexeme, current);
        satisfied = false;
        continue;
      }
      const std::string text = dependencyText(token);
      auto [wantedName, wantedVersion] = parseDependencyString(text);

      // The bundle being resolved holds itself: bundles that depend on each
      // other are each read once.
      const BundleConfig* held = !wantedName.empty() && wantedName == root.name ? &root : nullptr;
      if (!held) {
        // Named in the capture: clang 14 cannot capture a structured binding.
        auto it = std::find_if(root.dependencies.begin(), root.dependencies.end(),
                               [&wanted = wantedName](const BundleConfig& dep) { return dep.name == wanted; });
        if (it != root.dependencies.end()) held = &*it;
      }
      if (held) {
        if (wantedVersion.empty() || wantedVersion == held->version) continue;
        SPDLOG_ERROR("Mismatch in version for {}, both {} and {} found", current.name, held->version, wantedVersion);
        reportUnsatisfied(reporter, token, text, current);
        satisfied = false;
        continue;
      }

      auto found = candidates.find(wantedName);
      if (!found) {
        SPDLOG_ERROR("Dependency {} not found", wantedName);
        reportUnsatisfied(reporter, token, text, current);
        satisfied = false;
        continue;
      }
      if (!wantedVersion.empty() && wantedVersion != found->version) {
        SPDLOG_ERROR("Bundle {} depends on {} of version {} but found version {}", current.name, wantedName,
                     wantedVersion, found->version);
        reportUnsatisfied(reporter, token, text, current);
        satisfied = false;
        continue;
      }
      stack.push_back(found->header());
      root.dependencies.push_back(std::move(*found));
    }
  }
  return satisfied;
}

}  // namespace tavrin::Bundle
