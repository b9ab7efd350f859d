#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

namespace tavrin::Internal {

// Separator of bundle-directory lists (the bundle-path variable and the
// entry points' bundle-path argument). Internal linkage: one copy per unit.
const std::string path_sep = ":";

// The whole file, bytes unchanged, without a leading UTF-8 byte-order mark.
// Throws std::runtime_error("Failed to open file \"<path>\"") when the file
// cannot be opened.
std::string fileGetContents(const std::filesystem::path& path);
// The same, but a file that cannot be opened gives nothing, with the open's
// errno in `openError`, instead of an exception (a probe for a file that may
// be absent then costs no call of its own). A failed read still throws.
std::optional<std::string> fileGetContentsIfOpened(const std::filesystem::path& path, int& openError);
// The same for the file `name` in the directory open as `directory` (a
// descriptor, or AT_FDCWD), which `path` names in errors: the walk of a
// bundle reads its sources through the directories it lists, without
// resolving their paths from the root again.
std::optional<std::string> fileGetContentsAt(int directory, const char* name, const std::filesystem::path& path,
                                             int& openError);
// The same for the path made absolute against the working directory.
std::string fileGetContents(const std::string& path);
// The same for a UTF-32 path; an unconvertible one throws filesystem_error.
std::string fileGetContents(const std::u32string& path);

// Without leading, trailing, or both kinds of white space (isspace).
std::string ltrim(std::string text);
std::string rtrim(std::string text);
std::string trim(std::string text);

// parts[start], separator, parts[start + 1], ...; empty when start is at or
// past the end.
std::string join(const std::vector<std::string>& parts, const std::string& separator, std::uint64_t start);

// Every occurrence of pattern replaced, left to right, without rescanning
// the replacements. An empty pattern leaves the text as it is.
std::string replace(const std::string& text, const std::string& pattern, const std::string& replacement);

// The pieces between separators, empty pieces kept: always one more piece
// than separators. An empty separator gives the text as the only piece.
std::vector<std::string> split(const std::string& text, const std::string& separator);
std::vector<std::string> split(const char* text, char separator);

}  // namespace tavrin::Internal
