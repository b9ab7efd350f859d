#include <tavrin/Files.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tavrin::Internal {

namespace {

std::string readOpened(int fd, const std::filesystem::path& path) {
  struct Closing {
    int fd;
    ~Closing() { ::close(fd); }
  } closing{fd};
  // A regular file is read in one block of its size (and one byte more, to
  // see that it ends there); anything else (pipes, devices) grows as it comes.
  struct stat status {};
  const bool sized = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  std::string contents;
  std::size_t filled = 0;
  std::size_t want = sized ? static_cast<std::size_t>(status.st_size) + 1 : 4096;
  while (true) {
    contents.resize(filled + want);
    const ssize_t got = ::read(fd, contents.data() + filled, want);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw std::runtime_error("Failed to read file \"" + path.string() + "\": " +
                               std::generic_category().message(errno));
    }
    filled += static_cast<std::size_t>(got);
    if (got == 0) break;
    // A regular file ends once its whole size is in: one read returns at
    // most about 2 GiB, so a short read before that only means read on.
    if (sized && filled <= static_cast<std::size_t>(status.st_size)) {
      if (filled == static_cast<std::size_t>(status.st_size)) break;
      want = static_cast<std::size_t>(status.st_size) + 1 - filled;
      continue;
    }
    want = std::max<std::size_t>(filled, 4096);
  }
  contents.resize(filled);
  static constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (std::string_view(contents).substr(0, kBom.size()) == kBom) contents.erase(0, kBom.size());
  return contents;
}

}  // namespace

std::string fileGetContents(const std::filesystem::path& path) {
  // Straight on the descriptor: open, size, one read, close. A load reads
  // every source of its bundles, and the stream's seeks to learn the size
  // cost as many calls again.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("Failed to open file \"" + path.string() + "\"");
  return readOpened(fd, path);
}

std::optional<std::string> fileGetContentsIfOpened(const std::filesystem::path& path, int& openError) {
  return fileGetContentsAt(AT_FDCWD, path.c_str(), path, openError);
}

std::optional<std::string> fileGetContentsAt(int directory, const char* name, const std::filesystem::path& path,
                                             int& openError) {
  const int fd = ::openat(directory, name, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    openError = errno;
    return std::nullopt;
  }
  openError = 0;
  return readOpened(fd, path);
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
