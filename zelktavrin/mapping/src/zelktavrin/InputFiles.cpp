#include <zelktavrin/InputFiles.h>

#include <filesystem>
#include <system_error>

#include <spdlog/spdlog.h>

namespace zelktavrin {

bool isReadableInputFile(const std::string& path, std::string_view kind) {
  namespace fs = std::filesystem;
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  if (status.type() == fs::file_type::not_found) return true;
  if (ec || status.type() != fs::file_type::regular) {
    SPDLOG_ERROR("The {} file \"{}\" is not a regular file and is not read", kind, path);
    return false;
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return true;  // gone meanwhile: the reader reports it
  if (size > kMaxInputFileBytes) {
    SPDLOG_ERROR("The {} file \"{}\" holds {} bytes, more than the {} bytes a {} file may hold; it is not read", kind,
                 path, size, kMaxInputFileBytes, kind);
    return false;
  }
  return true;
}

}  // namespace zelktavrin
