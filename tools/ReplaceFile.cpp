#include "ReplaceFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

namespace zelktavrin::tools {
namespace {

namespace fs = std::filesystem;

std::string reason(int error) { return error ? std::strerror(error) : "write failed"; }

// The permissions a file created at the target would get: the target's own
// when it exists, else those the umask leaves of rw-rw-rw-.
mode_t modeFor(const fs::path& target) {
  struct stat existing {};
  if (::stat(target.c_str(), &existing) == 0) return existing.st_mode & 07777;
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

// Runs `write` on `path`; its failure's reason, empty on success.
std::string attempt(const std::function<bool(const std::string&)>& write, const std::string& path) {
  errno = 0;
  if (write(path)) return {};
  return reason(errno);
}

}  // namespace

std::string writeReplacing(const std::string& target, const std::function<bool(const std::string& path)>& write) {
  std::error_code error;
  fs::path resolved = target;
  if (fs::is_symlink(fs::symlink_status(resolved, error))) {
    resolved = fs::weakly_canonical(resolved, error);
    if (error) return error.message();
  }
  const fs::file_status status = fs::status(resolved, error);
  // Opened by the name given, which (through a link) still tells the format.
  if (fs::exists(status) && !fs::is_regular_file(status)) return attempt(write, target);

  const fs::path directory = resolved.has_parent_path() ? resolved.parent_path() : fs::path(".");
  const std::string extension = resolved.extension().string();
  std::string pattern = (directory / ("." + resolved.filename().string() + ".XXXXXX" + extension)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) return reason(errno);
  const std::string temporary(name.data());
  const bool moded = ::fchmod(fd, modeFor(resolved)) == 0;
  const int modeError = errno;
  ::close(fd);
  auto discard = [&] { ::unlink(temporary.c_str()); };
  if (!moded) {
    discard();
    return reason(modeError);
  }
  std::string failure;
  try {
    failure = attempt(write, temporary);
  } catch (...) {
    discard();
    throw;
  }
  if (failure.empty() && ::rename(temporary.c_str(), resolved.c_str()) != 0) failure = reason(errno);
  if (!failure.empty()) discard();
  return failure;
}

}  // namespace zelktavrin::tools
