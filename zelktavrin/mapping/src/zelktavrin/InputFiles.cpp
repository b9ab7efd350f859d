#include <zelktavrin/InputFiles.h>

#include <sys/stat.h>

#include <cctype>
#include <cerrno>

#include <spdlog/spdlog.h>

namespace zelktavrin {

bool isReadMeshFormat(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  const std::string_view name = path.substr(slash == std::string_view::npos ? 0 : slash + 1);
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  std::string extension(name.substr(dot));
  for (char& c : extension) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return extension == ".stl" || extension == ".dae" || extension == ".obj";
}

InputFileStatus inputFileStatus(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return {errno != 0 ? errno : ENOENT, false, 0};
  return {0, S_ISREG(info.st_mode), info.st_size > 0 ? static_cast<std::uintmax_t>(info.st_size) : 0};
}

bool isReadableInputFile(const std::string& path, const InputFileStatus& status, std::string_view kind) {
  if (status.error == ENOENT || status.error == ENOTDIR) return true;
  if (status.error != 0 || !status.regular) {
    SPDLOG_ERROR("The {} file \"{}\" is not a regular file and is not read", kind, path);
    return false;
  }
  if (status.size > kMaxInputFileBytes) {
    SPDLOG_ERROR("The {} file \"{}\" holds {} bytes, more than the {} bytes a {} file may hold; it is not read", kind,
                 path, status.size, kMaxInputFileBytes, kind);
    return false;
  }
  return true;
}

}  // namespace zelktavrin
