#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <tavrin/BundleConfig.h>

namespace tavrin {
class ErrorReporter;
}

namespace tavrin::Bundle {

// Name of a bundle's configuration file, and its former name.
inline constexpr const char* kConfigFileName = "config.tavrin";
inline constexpr const char* kLegacyConfigFileName = "config.kesp";
// Extension of model source files, and its former spelling.
inline constexpr const char* kSourceExtension = ".tavrin";
inline constexpr const char* kLegacySourceExtension = ".kesp";

// The configuration file directly inside `dir`: "config.tavrin" first, the
// legacy "config.kesp" second (with a warning). Nothing when `dir` is missing
// or holds neither.
std::optional<std::filesystem::path> findTavrinConfigInDirectory(const std::filesystem::path& dir);

// The nearest configuration file at or above `dir`, walking parent paths
// lexically (no canonicalisation), up to the root or the empty path.
std::optional<std::filesystem::path> findTavrinConfigFromDirectory(const std::filesystem::path& dir);

// Appends every model source file below `dir` to `config.sourceFiles`, depth
// first, entries of one directory in byte-wise order of their names. The
// configuration file itself is skipped. Directory links are followed; a link
// back to a directory already on the walk is not entered again.
void traverseBundleDirectory(BundleConfig& config, const std::filesystem::path& dir);

// Reads and checks a configuration file and collects the bundle's sources,
// listing the bundle's directories as they are now. Throws std::runtime_error
// "{path}:{line}:{col} {what}" on a malformed file and the error of
// fileGetContents on an unreadable one.
BundleConfig readTavrinConfig(const std::filesystem::path& configPath);

// Bundle searches. Every call looks at the file system afresh: it reads the
// configuration files as readTavrinConfig does, and lists the sources of the
// bundles it gives with what each holds now (BundleConfig::sourceTexts).
// A bundle path is a directory that is a bundle itself or holds bundles as
// immediate subdirectories; empty entries of a path list are skipped.
class FindBundle {
 public:
  // Splits "Name==Version" at the first "=="; (text, "") without one.
  static std::pair<std::string, std::string> parseDependencyString(const std::string& text);

  // The bundle that holds a file or directory.
  static std::optional<BundleConfig> findBundleFrom(const std::filesystem::path& path);

  // The first bundle named `name` on the bundle paths.
  static std::optional<BundleConfig> findBundle(std::string name, const std::vector<std::string>& bundlePaths);

  // Every bundle on the bundle paths, one per configuration file, in
  // discovery order.
  static std::vector<BundleConfig> resolveBundleConfigFromPaths(const std::vector<std::string>& bundlePaths);

  // Resolves the root's dependencies transitively into root.dependencies
  // (flat, in resolution order). Reports 30011 for every dependency that is
  // missing or of the wrong version and returns false then.
  static bool resolveDependencies(BundleConfig& root, const std::vector<std::string>& bundlePaths,
                                  const std::shared_ptr<tavrin::ErrorReporter>& reporter);
};

}  // namespace tavrin::Bundle
