#pragma once

#include <memory>
#include <string>
#include <vector>

namespace tavrin {
class Error;
}

namespace tavrin::Bundle {

// What a list of bundle paths comes to before any bundle is read: every
// load (the tools, TAVRIN_BUNDLE_PATH, Python) goes through checkBundlePaths.
struct CheckedBundlePaths {
  // The entries in their order, each folder once: an entry that names a
  // folder given before it (by device and inode, whatever the spelling:
  // "bundles" and "./bundles", a symbolic link to it) is dropped. Entries
  // that name no folder stay, for the search to pass over.
  std::vector<std::string> paths;
  // A bundle path that is a bundle itself one folder too deep (30013): a
  // bundle it needs is on none of the paths but beside it, in the folder to
  // give instead. Null when there is none.
  std::shared_ptr<Error> tooDeep;
};

CheckedBundlePaths checkBundlePaths(const std::vector<std::string>& entries);

}  // namespace tavrin::Bundle
