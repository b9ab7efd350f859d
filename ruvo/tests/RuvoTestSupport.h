#pragma once

// Helpers shared by the Ruvo tests: byte strings written as numbers and
// temporary directories for ipc endpoints.

#include <filesystem>
#include <initializer_list>
#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace ruvo::test {

inline std::string bytes(std::initializer_list<unsigned char> values) {
  return std::string(values.begin(), values.end());
}

/// A fresh directory under the system's temporary directory, removed with
/// everything in it when the object goes.
class TempDir {
public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "ruvo-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("Cannot make a temporary directory from " + pattern);
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  /// An ipc endpoint inside the directory.
  std::string endpoint(const std::string& name = "ruvo.sock") const {
    return "ipc://" + (path_ / name).string();
  }

private:
  std::filesystem::path path_;
};

} // namespace ruvo::test
