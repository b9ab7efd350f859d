#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace tavrin::testing {

// A directory tree under the system's temporary directory, removed when the
// object goes. Paths given to its helpers are relative to its root.
class TempTree {
 public:
  TempTree() {
    std::string pattern = (std::filesystem::temp_directory_path() / "tavrin-test-XXXXXX").string();
    root_ = ::mkdtemp(pattern.data());
  }
  ~TempTree() {
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  TempTree(const TempTree&) = delete;
  TempTree& operator=(const TempTree&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path operator/(const std::string& relative) const { return root_ / relative; }

  // Writes a file, making its directories.
  std::filesystem::path write(const std::string& relative, const std::string& text) const {
    auto path = root_ / relative;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }

  // Writes "<dir>/config.tavrin" for a bundle with the given dependencies.
  std::filesystem::path bundle(const std::string& dir, const std::string& name, const std::string& version = "",
                               const std::vector<std::string>& dependencies = {},
                               const std::string& fileName = "config.tavrin") const {
    std::string text = "config is BundleConfig:\n    name: \"" + name + "\"\n";
    if (!version.empty()) text += "    version: \"" + version + "\"\n";
    if (!dependencies.empty()) {
      text += "    dependencies: [";
      for (size_t i = 0; i < dependencies.size(); ++i) text += (i ? ", \"" : "\"") + dependencies[i] + "\"";
      text += "]\n";
    }
    return write(dir + "/" + fileName, text);
  }

 private:
  std::filesystem::path root_;
};

}  // namespace tavrin::testing
