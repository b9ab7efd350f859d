#include <tavrin/Files.h>

#include <algorithm>
#include <cctype>
#include <sstream>
#include <stdexcept>

namespace tavrin::Internal {

void ignoreUTF8Bom(std::ifstream& stream) {
  static constexpr char kBom[] = {'\xEF', '\xBB', '\xBF'};
  char read[3];
  int count = 0;
  while (count < 3) {
    int c = stream.peek();
    if (c == std::char_traits<char>::eof() || c == '\n') break;
    read[count++] = static_cast<char>(stream.get());
  }
  if (count == 3 && std::equal(read, read + 3, kBom)) return;
  stream.clear();
  stream.seekg(0, std::ios::beg);
}

std::string fileGetContents(const std::filesystem::path& path) {
  std::ifstream stream(path, std::ios::in | std::ios::binary);
  if (!stream.is_open()) throw std::runtime_error("Failed to open file \"" + path.string() + "\"");
  ignoreUTF8Bom(stream);

  // Read regular files in one block; fall back to streaming for anything
  // whose size cannot be known in advance (pipes, devices).
  const std::streampos start = stream.tellg();
  stream.seekg(0, std::ios::end);
  const std::streampos end = stream.tellg();
  if (start >= 0 && end >= start) {
    std::string contents(static_cast<size_t>(end - start), '\0');
    stream.seekg(start);
    stream.read(contents.data(), static_cast<std::streamsize>(contents.size()));
    contents.resize(static_cast<size_t>(stream.gcount()));
    return contents;
  }
  stream.clear();
  stream.seekg(start < 0 ? std::streampos(0) : start);
  std::ostringstream buffer;
  buffer << stream.rdbuf();
  return std::move(buffer).str();
}

std::string fileGetContents(const std::string& path) {
  return fileGetContents(std::filesystem::absolute(std::filesystem::path(path)));
}

std::string fileGetContents(const std::u32string& path) {
  return fileGetContents(std::filesystem::absolute(std::filesystem::path(path)));
}

namespace {
bool isSpace(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
}  // namespace

std::string ltrim(std::string text) {
  text.erase(text.begin(), std::find_if_not(text.begin(), text.end(), isSpace));
  return text;
}

std::string rtrim(std::string text) {
  text.erase(std::find_if_not(text.rbegin(), text.rend(), isSpace).base(), text.end());
  return text;
}

std::string trim(std::string text) { return ltrim(rtrim(std::move(text))); }

std::string join(const std::vector<std::string>& parts, const std::string& separator, std::uint64_t start) {
  std::string result;
  for (std::uint64_t i = start; i < parts.size(); ++i) {
    if (i > start) result += separator;
    result += parts[i];
  }
  return result;
}

std::string replace(const std::string& text, const std::string& pattern, const std::string& replacement) {
  std::string result = text;
  if (pattern.empty()) return result;
  size_t pos = 0;
  while ((pos = result.find(pattern, pos)) != std::string::npos) {
    result.replace(pos, pattern.size(), replacement);
    pos += replacement.size();
  }
  return result;
}

std::vector<std::string> split(const std::string& text, const std::string& separator) {
  if (separator.empty()) return {text};
  std::vector<std::string> pieces;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(separator, pos)) != std::string::npos; pos = hit + separator.size()) {
    pieces.push_back(text.substr(pos, hit - pos));
  }
  pieces.push_back(text.substr(pos));
  return pieces;
}

std::vector<std::string> split(const char* text, char separator) {
  return split(std::string(text), std::string(1, separator));
}

}  // namespace tavrin::Internal
