#pragma once

// The check every load tool makes of its "-b" list before loading: each
// non-empty entry must be a directory, and an entry that is a bundle itself
// must not be one folder too deep (the folder above it holding the bundles
// it needs).

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <tavrin/FindBundle.h>

namespace zelktavrin::tools {

// The entries of a ":"-separated list, empty ones included.
inline std::vector<std::string> bundlePathEntries(const std::string& list) {
  std::vector<std::string> entries;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    entries.push_back(list.substr(start, end - start));
    start = end + 1;
  }
  return entries;
}

// When `entry` is a bundle itself and a bundle it depends on is on none of
// the entries but in the folder above it, what to say: the entry, the
// dependency and that folder. `-b bundles/Physics3D` for `-b bundles` would
// otherwise load the bundle without Math and report every type it takes
// from there.
inline std::optional<std::string> bundlePathTooDeep(const std::string& entry,
                                                   const std::vector<std::string>& entries) {
  namespace fs = std::filesystem;
  using tavrin::Bundle::FindBundle;
  std::error_code ec;
  const fs::path config = fs::path(entry) / "config.tavrin";
  if (!fs::is_regular_file(config, ec)) return std::nullopt;
  tavrin::Bundle::BundleConfig bundle;
  try {
    bundle = tavrin::Bundle::readTavrinConfig(config);
  } catch (const std::exception&) {
    return std::nullopt;  // the load reports a malformed configuration
  }
  const fs::path above = fs::canonical(entry, ec).parent_path();
  if (ec) return std::nullopt;
  for (const auto& token : bundle.dependencyTokens) {
    std::string text = token.lexeme;
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
    const std::string name = FindBundle::parseDependencyString(text).first;
    if (FindBundle::findBundle(name, entries) || !FindBundle::findBundle(name, {above.string()})) continue;
    return entry + " is the bundle " + bundle.name + ", one folder too deep: the bundle " + name +
           " it needs is beside it in " + above.string() + ", the folder of bundles to give instead";
  }
  return std::nullopt;
}

// The first entry of the ":"-separated list that is no directory, or a
// bundle one folder too deep, followed by what is wrong with it ("does not
// exist", "is not a directory", ...).
inline std::optional<std::string> badBundlePath(const std::string& list) {
  const std::vector<std::string> entries = bundlePathEntries(list);
  for (const auto& entry : entries) {
    std::error_code ec;
    if (!entry.empty() && !std::filesystem::is_directory(entry, ec))
      return entry + (std::filesystem::exists(entry, ec) ? " is not a directory" : " does not exist");
  }
  for (const auto& entry : entries)
    if (auto deep = entry.empty() ? std::nullopt : bundlePathTooDeep(entry, entries)) return deep;
  return std::nullopt;
}

}  // namespace zelktavrin::tools
