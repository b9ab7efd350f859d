#pragma once

// The check every load tool makes of its "-b" list before loading: each
// non-empty entry must be a directory. What the list comes to (each folder
// once, a bundle one folder too deep) the language context says for every
// load alike.

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include <tavrin/Files.h>

namespace zelktavrin::tools {

// The first entry of the ":"-separated list that is no directory, followed
// by what is wrong with it ("does not exist", "is not a directory").
inline std::optional<std::string> badBundlePath(const std::string& list) {
  for (const auto& entry : tavrin::Internal::split(list, tavrin::Internal::path_sep)) {
    std::error_code ec;
    if (!entry.empty() && !std::filesystem::is_directory(entry, ec))
      return entry + (std::filesystem::exists(entry, ec) ? " is not a directory" : " does not exist");
  }
  return std::nullopt;
}

}  // namespace zelktavrin::tools
