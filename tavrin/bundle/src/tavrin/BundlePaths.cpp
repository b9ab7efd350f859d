#include <tavrin/BundlePaths.h>

#include <algorithm>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

#include <sys/stat.h>

#include <tavrin/CodedErrors.h>
#include <tavrin/FindBundle.h>

namespace fs = std::filesystem;

namespace tavrin::Bundle {

namespace {

// When `entry` is a bundle itself and a bundle it depends on is on none of
// the entries but in the folder above it: the diagnostic that names the
// folder to give instead. `-b bundles/Physics3D` for `-b bundles` would
// otherwise load the bundle without Math and report every type it takes
// from there.
std::shared_ptr<Error> tooDeep(const std::string& entry, const std::vector<std::string>& entries) {
  std::error_code ec;
  const fs::path config = fs::path(entry) / kConfigFileName;
  if (!fs::is_regular_file(config, ec)) return nullptr;
  BundleConfig bundle;
  try {
    bundle = readTavrinConfig(config);
  } catch (const std::exception&) {
    return nullptr;  // the load reports a malformed configuration
  }
  const fs::path above = fs::canonical(entry, ec).parent_path();
  if (ec) return nullptr;
  // The folder above may hold anything: what cannot be read there only means
  // no hint is given.
  try {
    for (const auto& token : bundle.dependencyTokens) {
      std::string text = token.lexeme;
      if (text.size() >= 2 && text.front() == '"' && text.back() == '"') text = text.substr(1, text.size() - 2);
      const std::string name = FindBundle::parseDependencyString(text).first;
      if (FindBundle::findBundle(name, entries) || !FindBundle::findBundle(name, {above.string()})) continue;
      return BundlePathTooDeep::create(token.line, token.column, config.string(),
                                       entry + " is the bundle " + bundle.name + ", one folder too deep: the bundle " +
                                           name + " it needs is beside it in " + above.string() +
                                           ", the folder of bundles to give instead");
    }
  } catch (const std::exception&) {
  }
  return nullptr;
}

}  // namespace

CheckedBundlePaths checkBundlePaths(const std::vector<std::string>& entries) {
  CheckedBundlePaths checked;
  std::vector<std::pair<dev_t, ino_t>> folders;
  for (const auto& entry : entries) {
    struct stat status {};
    if (!entry.empty() && ::stat(entry.c_str(), &status) == 0 && S_ISDIR(status.st_mode)) {
      const std::pair<dev_t, ino_t> identity{status.st_dev, status.st_ino};
      if (std::find(folders.begin(), folders.end(), identity) != folders.end()) continue;
      folders.push_back(identity);
    }
    checked.paths.push_back(entry);
  }
  for (const auto& entry : checked.paths)
    if (!entry.empty() && (checked.tooDeep = tooDeep(entry, checked.paths))) break;
  return checked;
}

}  // namespace tavrin::Bundle
