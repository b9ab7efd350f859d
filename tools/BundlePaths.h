#pragma once

// The check every load tool makes of its "-b" list before loading: each
// non-empty entry must be a directory.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace zelktavrin::tools {

// The first entry of the ":"-separated list that is no directory, followed
// by what it is ("does not exist", "is not a directory").
inline std::optional<std::string> badBundlePath(const std::string& list) {
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string entry = list.substr(start, end - start);
    std::error_code ec;
    if (!entry.empty() && !std::filesystem::is_directory(entry, ec))
      return entry + (std::filesystem::exists(entry, ec) ? " is not a directory" : " does not exist");
    start = end + 1;
  }
  return std::nullopt;
}

}  // namespace zelktavrin::tools
