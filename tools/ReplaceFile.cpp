#include "ReplaceFile.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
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

// The file the target names: the end of its chain of symbolic links, each
// read from its own link's directory. It need not exist (a dangling link
// names the file it would be). Sets `error` on a loop of links.
std::string followLinks(const std::string& target, int& error) {
  std::string path = target;
  for (int hops = 0;; ++hops) {
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return path;
    std::vector<char> link(PATH_MAX + 1);
    const ssize_t size = ::readlink(path.c_str(), link.data(), link.size());
    if (size < 0 || static_cast<std::size_t>(size) >= link.size() || hops == 40) {
      error = size < 0 ? errno : hops == 40 ? ELOOP : ENAMETOOLONG;
      return path;
    }
    const fs::path next(std::string(link.data(), static_cast<std::size_t>(size)));
    path = next.is_absolute() ? next.string() : (fs::path(path).parent_path() / next).string();
  }
}

// The new file being written, which a signal that ends the process removes
// first. Set and cleared while those signals are blocked.
std::atomic<const char*> pendingFile{nullptr};
static_assert(std::atomic<const char*>::is_always_lock_free);
constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void removePendingFileAndEnd(int signal) {
  if (const char* path = pendingFile.load()) ::unlink(path);
  // The disposition is the default again (SA_RESETHAND): raised anew, the
  // signal ends the process once this returns, with the status it gives.
  ::raise(signal);
}

// While it lives, SIGINT, SIGTERM and SIGHUP, where they would end the
// process, remove the watched file before they end it. They are blocked
// until a file is watched and again once `hold` is called, so no signal
// finds a file created but not yet watched, or renamed but still watched;
// one that arrives while they are blocked is delivered at the end, with the
// dispositions the process had.
class RemovedOnEndingSignals {
public:
  RemovedOnEndingSignals() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, &mask_);
    struct sigaction handler {};
    handler.sa_handler = removePendingFileAndEnd;
    handler.sa_flags = SA_RESETHAND;
    sigemptyset(&handler.sa_mask);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i) {
      // A signal ignored or handled by the program ends nothing here.
      installed_[i] = ::sigaction(kEndingSignals[i], nullptr, &previous_[i]) == 0 &&
                      !(previous_[i].sa_flags & SA_SIGINFO) && previous_[i].sa_handler == SIG_DFL &&
                      ::sigaction(kEndingSignals[i], &handler, nullptr) == 0;
    }
  }
  RemovedOnEndingSignals(const RemovedOnEndingSignals&) = delete;
  RemovedOnEndingSignals& operator=(const RemovedOnEndingSignals&) = delete;
  ~RemovedOnEndingSignals() {
    hold();
    pendingFile.store(nullptr);
    for (std::size_t i = 0; i < std::size(kEndingSignals); ++i)
      if (installed_[i]) ::sigaction(kEndingSignals[i], &previous_[i], nullptr);
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }

  /// Watches `path` (which must outlive this) and lets the signals in.
  void watch(const std::string& path) {
    pendingFile.store(path.c_str());
    pthread_sigmask(SIG_SETMASK, &mask_, nullptr);
  }
  /// Blocks the signals again, before the file is renamed or removed.
  void hold() {
    sigset_t ending;
    sigemptyset(&ending);
    for (int signal : kEndingSignals) sigaddset(&ending, signal);
    pthread_sigmask(SIG_BLOCK, &ending, nullptr);
  }

private:
  sigset_t mask_{};
  struct sigaction previous_[std::size(kEndingSignals)] {};
  bool installed_[std::size(kEndingSignals)] = {};
};

}  // namespace

std::string writeReplacing(const std::string& target, const std::function<bool(const std::string& path)>& write) {
  int linkError = 0;
  const std::string resolved = followLinks(target, linkError);
  if (linkError) return reason(linkError);
  // Where the write fails, a link's target is named with the reason.
  auto told = [&](std::string failure) {
    if (!failure.empty() && resolved != target) failure += " (the link leads to " + resolved + ")";
    return failure;
  };
  struct stat existing {};
  // Opened by the name given, which (through a link) still tells the format.
  if (::stat(resolved.c_str(), &existing) == 0 && !S_ISREG(existing.st_mode)) return told(attempt(write, target));

  const fs::path path(resolved);
  const fs::path directory = path.has_parent_path() ? path.parent_path() : fs::path(".");
  const std::string extension = path.extension().string();
  std::string pattern = (directory / ("." + path.filename().string() + ".XXXXXX" + extension)).string();
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  RemovedOnEndingSignals signals;
  const int fd = ::mkstemps(name.data(), static_cast<int>(extension.size()));
  if (fd < 0) return told(reason(errno));
  const std::string temporary(name.data());
  signals.watch(temporary);
  const bool moded = ::fchmod(fd, modeFor(resolved)) == 0;
  const int modeError = errno;
  ::close(fd);
  auto discard = [&] {
    signals.hold();
    ::unlink(temporary.c_str());
  };
  if (!moded) {
    discard();
    return told(reason(modeError));
  }
  std::string failure;
  try {
    failure = attempt(write, temporary);
  } catch (...) {
    discard();
    throw;
  }
  signals.hold();
  if (failure.empty() && ::rename(temporary.c_str(), resolved.c_str()) != 0) failure = reason(errno);
  if (!failure.empty()) discard();
  return told(failure);
}

}  // namespace zelktavrin::tools
