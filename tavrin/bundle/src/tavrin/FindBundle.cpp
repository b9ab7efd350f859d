#include <tavrin/FindBundle.h>

#include <algorithm>
#include <cerrno>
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

namespace fs = std::filesystem;

namespace tavrin::Bundle {

namespace {

// Entries of a directory in byte-wise order of their file names, so that the
// same tree gives the same sources, bundles and diagnostics on every run.
std::vector<fs::directory_entry> sortedEntries(const fs::path& dir) {
  std::vector<fs::directory_entry> entries;
  for (const auto& entry : fs::directory_iterator(dir)) entries.push_back(entry);
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename().native() < b.path().filename().native();
  });
  return entries;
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
  // in common with the first meeting, whatever path leads to it.
  std::pair<dev_t, ino_t> identity(const fs::path& path) const {
    struct stat status {};
    if (::fstat(fd_, &status) != 0) fail(path);
    return {status.st_dev, status.st_ino};
  }

  struct Entry {
    std::string name;
    unsigned char type;
  };
  // The entries but "." and "..", in byte-wise order of their names. Read
  // straight from the descriptor: a directory stream would check and set up
  // the descriptor again, and there are many directories in a bundle.
  std::vector<Entry> sortedEntries(const fs::path& path) const {
    std::vector<Entry> entries;
    alignas(dirent64) char buffer[32768];
    while (true) {
      const ssize_t got = ::getdents64(fd_, buffer, sizeof buffer);
      if (got < 0) {
        if (errno == EINTR) continue;
        fail(path);
      }
      if (got == 0) break;
      for (ssize_t at = 0; at < got;) {
        const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
        const std::string_view name(entry->d_name);
        if (name != "." && name != "..") entries.push_back(Entry{std::string(name), entry->d_type});
        at += entry->d_reclen;
      }
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.name < b.name; });
    return entries;
  }

 private:
  [[noreturn]] static void fail(const fs::path& path, int cause = errno) {
    throw fs::filesystem_error("directory iterator cannot open directory", path,
                               std::error_code(cause, std::generic_category()));
  }
  int fd_ = -1;
};

// Whether an entry is a directory, following a link as a directory entry's
// test does (a dangling link is not one).
bool isDirectory(int parent, const OpenDirectory::Entry& entry) {
  if (entry.type == DT_DIR) return true;
  if (entry.type != DT_LNK && entry.type != DT_UNKNOWN) return false;
  struct stat status {};
  return ::fstatat(parent, entry.name.c_str(), &status, 0) == 0 && S_ISDIR(status.st_mode);
}

using Identity = std::pair<dev_t, ino_t>;

void traverse(BundleConfig& config, OpenDirectory& directory, const fs::path& dir, std::vector<Identity>& ancestors) {
  SPDLOG_TRACE("Finding all .tavrin files in bundle {} in {}", config.name, dir.string());
  for (const auto& entry : directory.sortedEntries(dir)) {
    if (isDirectory(directory.fd(), entry)) {
      const fs::path path = dir / entry.name;
      OpenDirectory inner(directory.fd(), entry.name.c_str(), path);
      const Identity identity = inner.identity(path);
      if (std::find(ancestors.begin(), ancestors.end(), identity) != ancestors.end()) {
        SPDLOG_WARN("Directory link {} leads back to one of the directories holding it, not descending",
                    path.string());
        continue;
      }
      ancestors.push_back(identity);
      traverse(config, inner, path, ancestors);
      ancestors.pop_back();
      continue;
    }
    // The extension as a path gives it, read off the name: most entries of
    // a bundle (natives, tests) are no source, and need no path.
    const std::size_t dot = entry.name.rfind('.');
    if (dot == std::string::npos || dot == 0) continue;
    const std::string_view extension = std::string_view(entry.name).substr(dot);
    const bool source = extension == kSourceExtension;
    if (!source && extension != kLegacySourceExtension) continue;
    fs::path path = dir / entry.name;
    if (path == config.configPath) continue;
    if (source) {
      SPDLOG_DEBUG("Found TavRIN file for bundle {}: {}", config.name, path.string());
    } else {
      SPDLOG_WARN("Found .kesp file for bundle {}: {}, consider migrating to .tavrin", config.name, path.string());
    }
    config.sourceFiles.push_back(std::move(path));
  }
}

// Every source under `root`, depth first in byte order of the names.
void traverseFrom(BundleConfig& config, const fs::path& root) {
  OpenDirectory directory(AT_FDCWD, root.empty() ? "." : root.c_str(), root);
  std::vector<Identity> ancestors{directory.identity(root)};
  traverse(config, directory, root, ancestors);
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

// As findTavrinConfigInDirectory. `knownDirectory` when the caller has just
// seen `dir` as a directory, so that it is not checked again.
std::optional<fs::path> configIn(const fs::path& dir, bool knownDirectory) {
  if (!knownDirectory && !fs::exists(dir)) {
    SPDLOG_DEBUG("Directory not found {}, ignoring...", dir.string());
    return std::nullopt;
  }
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
  fs::path current = dir;
  while (true) {
    if (auto found = configIn(current, knownDirectory)) return found;
    fs::path parent = current.parent_path();
    if (parent == current) return std::nullopt;
    current = std::move(parent);
  }
}

void reportUnsatisfied(const std::shared_ptr<ErrorReporter>& reporter, const Token& token, const std::string& text,
                       const BundleConfig& current) {
  reporter->reportError(DependencyNotSatisfied::create(token.line, token.column, text, current.configPath.string()));
}

}  // namespace

std::optional<fs::path> findTavrinConfigInDirectory(const fs::path& dir) { return configIn(dir, false); }

std::optional<fs::path> findTavrinConfigFromDirectory(const fs::path& dir) { return configFrom(dir, false); }

void traverseBundleDirectory(BundleConfig& config, const fs::path& dir) { traverseFrom(config, dir); }

BundleConfig readTavrinConfig(const fs::path& configPath) {
  const std::string text = Internal::fileGetContents(configPath.string());
  ErrorReporter privateReporter;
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

  traverseFrom(config, configPath.parent_path());
  return config;
}

std::pair<std::string, std::string> FindBundle::parseDependencyString(const std::string& text) {
  const size_t at = text.find("==");
  if (at == std::string::npos) return {text, std::string()};
  return {text.substr(0, at), text.substr(at + 2)};
}

std::optional<BundleConfig> FindBundle::findBundleFrom(const fs::path& path) {
  std::optional<fs::path> config;
  const fs::file_status status = fs::status(path);
  if (fs::is_directory(status)) {
    config = configFrom(path, true);
  } else if (fs::is_regular_file(status) &&
             (path.filename() == kConfigFileName || path.filename() == kLegacyConfigFileName)) {
    config = path;
  } else if (path.has_parent_path()) {
    // The directory of an existing file exists.
    config = configFrom(path.parent_path(), fs::exists(status));
  }
  if (!config) {
    SPDLOG_DEBUG("No bundle found from: {}", path.string());
    return std::nullopt;
  }
  SPDLOG_DEBUG("Found bundle: {}", config->string());
  return readTavrinConfig(*config);
}

std::optional<BundleConfig> FindBundle::findBundle(std::string name, const std::vector<std::string>& bundlePaths) {
  for (const auto& bundlePath : bundlePaths) {
    if (!usableBundlePath(bundlePath)) continue;
    const fs::path dir(bundlePath);
    if (!fs::exists(dir)) {
      SPDLOG_DEBUG("Directory not found {}, ignoring...", dir.string());
      continue;
    }
    if (auto config = configIn(dir, true)) {
      SPDLOG_DEBUG("Bundle found at: {}", config->string());
      BundleConfig read = readTavrinConfig(*config);
      if (read.name == name) return read;
      continue;
    }
    for (const auto& entry : sortedEntries(dir)) {
      if (!entry.is_directory()) continue;
      if (auto config = configIn(entry.path(), true)) {
        SPDLOG_DEBUG("Bundle found at: {}", config->string());
        BundleConfig read = readTavrinConfig(*config);
        if (read.name == name) return read;
      }
    }
  }
  SPDLOG_DEBUG("No bundle found with name: {}", name);
  return std::nullopt;
}

std::vector<BundleConfig> FindBundle::resolveBundleConfigFromPaths(const std::vector<std::string>& bundlePaths) {
  std::vector<BundleConfig> result;
  auto appendUnlessKnown = [&result](const fs::path& config) {
    for (const auto& known : result)
      if (known.configPath == config) return;
    SPDLOG_DEBUG("Bundle found at: {}", config.string());
    result.push_back(readTavrinConfig(config));
  };
  for (const auto& bundlePath : bundlePaths) {
    if (!usableBundlePath(bundlePath)) continue;
    SPDLOG_TRACE("Looking for bundles in {}", bundlePath);
    const fs::path dir(bundlePath);
    if (!fs::exists(dir)) {
      SPDLOG_DEBUG("Directory not found {}, ignoring...", dir.string());
      continue;
    }
    if (auto config = configIn(dir, true)) {
      appendUnlessKnown(*config);
      continue;
    }
    for (const auto& entry : sortedEntries(dir)) {
      SPDLOG_TRACE("Iterating {}", entry.path().string());
      if (!entry.is_directory()) continue;
      if (auto config = configIn(entry.path(), true)) appendUnlessKnown(*config);
    }
  }
  return result;
}

bool FindBundle::resolveDependencies(BundleConfig& root, const std::vector<std::string>& bundlePaths,
                                     const std::shared_ptr<ErrorReporter>& reporter) {
  bool satisfied = true;
  std::vector<BundleConfig> stack{root};
  while (!stack.empty()) {
    const BundleConfig current = std::move(stack.back());
    stack.pop_back();
    for (const Token& token : current.dependencyTokens) {
      const std::string text = dependencyText(token);
      auto [wantedName, wantedVersion] = parseDependencyString(text);

      // Named in the capture: clang 14 cannot capture a structured binding.
      auto held = std::find_if(root.dependencies.begin(), root.dependencies.end(),
                               [&wanted = wantedName](const BundleConfig& dep) { return dep.name == wanted; });
      if (held != root.dependencies.end()) {
        if (wantedVersion.empty() || wantedVersion == held->version) continue;
        SPDLOG_ERROR("Mismatch in version for {}, both {} and {} found", current.name, held->version, wantedVersion);
        reportUnsatisfied(reporter, token, text, current);
        satisfied = false;
        continue;
      }

      auto found = findBundle(wantedName, bundlePaths);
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
      stack.push_back(*found);
      root.dependencies.push_back(std::move(*found));
    }
  }
  return satisfied;
}

}  // namespace tavrin::Bundle
