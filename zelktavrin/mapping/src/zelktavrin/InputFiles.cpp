/*
 * Sorts mesh paths by extension, words the message for a mesh that fails, and decides from one
 * stat query whether a file may be read. The query's result is passed by value into the decision,
 * which opens nothing, so a FIFO is turned away without blocking on it.
 */
#include <zelktavrin/InputFiles.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace zelktavrin {

namespace {

// The extension of the file's name in lower case, with its dot; empty when
// the name has none.
std::string extensionOf(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  // A leading dot starts a hidden name, not an extension: "dir.v2/.stl" has none, while
  // "dir.v2/a.STL" gives ".stl".
  if (dot == std::string_view::npos || dot == 0) return {};
  std::string extension(name.substr(dot));
  // Through unsigned char, since tolower is undefined for the negative values a plain char may
  // hold.
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension;
}

}  // namespace

bool isReadMeshFormat(std::string_view path) {
  const std::string extension = extensionOf(path);
  return extension == ".stl" || extension == ".dae" || extension == ".obj";
}

std::string invalidMeshText(const std::string& path, const std::string& holderText, const std::string& reason) {
  const std::string format = isReadMeshFormat(path) ? extensionOf(path) : "mesh";
  std::string text = fmt::format("Invalid {} file \"{}\"{}", format, path, holderText);
  if (!reason.empty()) text += ": " + reason;
  return text;
}

InputFileStatus inputFileStatus(const std::string& path) {
  struct stat info {};
  // A failed query must carry a nonzero error, because 0 means the file was found.
  if (::stat(path.c_str(), &info) != 0) return {errno != 0 ? errno : ENOENT, false, 0};
  return {0, S_ISREG(info.st_mode), info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0};
}

bool isReadableInputFile(const std::string& path, const InputFileStatus& status, std::string_view kind,
                         std::string* reason) {
  if (status.error == ENOENT || status.error == ENOTDIR) return true;
  if (status.error != 0 || !status.regular) {
    SPDLOG_ERROR("The {} file \"{}\" is not a regular file and is not read", kind, path);
    if (reason) *reason = "it is not a regular file";
    return false;
  }
  // A file of exactly 536870912 bytes still passes; one byte more is refused.
  if (status.size > kMaxInputFileBytes) {
    SPDLOG_ERROR("The {} file \"{}\" holds {} bytes, more than the {} bytes a {} file may hold; it is not read", kind,
                 path, status.size, kMaxInputFileBytes, kind);
    if (reason)
      *reason = fmt::format("it holds {} bytes, more than the {} bytes a {} file may hold", status.size,
                            kMaxInputFileBytes, kind);
    return false;
  }
  return true;
}

}  // namespace zelktavrin
