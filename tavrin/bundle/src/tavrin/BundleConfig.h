#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <tavrin/Token.h>

namespace tavrin::Bundle {

// BundleConfig describes one bundle as read from its configuration file: a
// plain value, copied freely by searches, the resolution stack and the
// dependency list alike.
struct BundleConfig {
  // The text of the configuration's `name` member.
  std::string name;
  // The configuration file as found (neither absolute nor canonical); its
  // parent path is the bundle's root directory.
  std::filesystem::path configPath;
  // The bundle's model source files, in traversal order.
  std::vector<std::filesystem::path> sourceFiles;
  // What each source file held when a search listed it (one per source
  // file, in the same order), or why it could not be read then: the searches
  // a load makes read every source through the directory they list it from.
  // Empty when the sources were only listed.
  struct SourceText {
    std::string text;
    // Set when the file could not be read (removed since it was listed,
    // unreadable): what reading it said.
    std::optional<std::string> failure;
  };
  std::vector<SourceText> sourceTexts;
  // The text of the `version` member; empty when absent.
  std::string version;
  // One token per element of the `dependencies` array, in written order
  // (lexemes keep their quotes, so diagnostics can point at them).
  std::vector<tavrin::Token> dependencyTokens;
  // Resolved dependency bundles, flat, in resolution order. Empty as read;
  // only the configuration handed to resolveDependencies fills it.
  std::vector<BundleConfig> dependencies;

  // The same bundle without its sources and resolved dependencies: its name,
  // configuration, version and dependency tokens.
  BundleConfig header() const {
    BundleConfig made;
    made.name = name;
    made.configPath = configPath;
    made.version = version;
    made.dependencyTokens = dependencyTokens;
    return made;
  }
};

}  // namespace tavrin::Bundle
