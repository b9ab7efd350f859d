#include <tavrin/ChangeWatch.h>

#include <pthread.h>
#include <sys/inotify.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <string>
#include <unordered_set>

namespace fs = std::filesystem;

namespace tavrin {

namespace {

// What changes the meaning or the content of a watched directory or file.
// Reads, opens and closes without writing are left out: loads do them.
constexpr std::uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_MOVED_FROM | IN_MOVED_TO | IN_CREATE |
                                   IN_DELETE | IN_DELETE_SELF | IN_MOVE_SELF;

// File systems on which every change passes through this kernel's
// notification. Network and user-space file systems can change underneath
// it, and other ones are not known to be safe.
bool notifiesEveryChange(const fs::path& path) {
  struct statfs status {};
  if (::statfs(path.c_str(), &status) != 0) return false;
  switch (static_cast<unsigned long>(status.f_type)) {
    case 0xEF53UL:      // ext2, ext3, ext4
    case 0x58465342UL:  // xfs
    case 0x9123683EUL:  // btrfs
    case 0x01021994UL:  // tmpfs
    case 0xF2F52010UL:  // f2fs
    case 0x794C7630UL:  // overlayfs
      return true;
    default:
      return false;
  }
}

std::atomic<unsigned> forks{0};

void onForkChild() { forks.fetch_add(1, std::memory_order_relaxed); }

struct WatchState {
  std::mutex mutex;
  int fd = -1;
  bool opened = false;  // tried to open the instance of this process
  std::atomic<unsigned> instanceForks{0};
  bool enabled = true;
  std::atomic<std::uint64_t> generation{0};
  // Paths watched since the generation last changed. Cleared on every change:
  // a path may now name another directory or file, which is watched again.
  std::unordered_set<std::string> watched;
};

WatchState& watchState() {
  static WatchState* const kept = new WatchState();  // never destroyed: usable from other statics' destructors
  return *kept;
}

void changed(WatchState& s) {
  s.generation.fetch_add(1, std::memory_order_acq_rel);
  s.watched.clear();
}

// With the lock held: the instance of this process, opened on first use. A
// forked child gives up the parent's (its queue is shared with the parent,
// which must see every event it holds).
int instance(WatchState& s) {
  static std::once_flag once;
  std::call_once(once, [] { pthread_atfork(nullptr, nullptr, &onForkChild); });
  const unsigned now = forks.load(std::memory_order_relaxed);
  if (s.instanceForks.load(std::memory_order_relaxed) != now) {
    if (s.fd >= 0) ::close(s.fd);
    s.fd = -1;
    s.opened = false;
    s.instanceForks.store(now, std::memory_order_relaxed);
    changed(s);
  }
  if (!s.opened) {
    s.opened = true;
    s.fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
  }
  return s.fd;
}

}  // namespace

std::uint64_t ChangeWatch::poll() {
  WatchState& s = watchState();
  std::lock_guard lock(s.mutex);
  const int fd = instance(s);
  if (fd < 0) return s.generation.load(std::memory_order_acquire);
  alignas(struct inotify_event) char buffer[4096];
  bool any = false;
  while (true) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n > 0) {
      // Which event it was does not matter: any of them (an overflow too)
      // makes everything verified again.
      any = true;
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN) {
      // The queue cannot be read: nothing is trusted from now on.
      ::close(s.fd);
      s.fd = -1;
      any = true;
    }
    break;
  }
  if (any) changed(s);
  return s.generation.load(std::memory_order_acquire);
}

std::uint64_t ChangeWatch::generation() {
  WatchState& s = watchState();
  if (s.instanceForks.load(std::memory_order_relaxed) != forks.load(std::memory_order_relaxed)) return poll();
  return s.generation.load(std::memory_order_acquire);
}

bool ChangeWatch::watch(const fs::path& path) {
  WatchState& s = watchState();
  std::lock_guard lock(s.mutex);
  if (!s.enabled) return false;
  const int fd = instance(s);
  if (fd < 0) return false;
  if (s.watched.count(path.native())) return true;
  if (!notifiesEveryChange(path)) return false;
  if (::inotify_add_watch(fd, path.c_str(), kChanges) < 0) return false;
  s.watched.insert(path.native());
  return true;
}

std::optional<std::uint64_t> ChangeWatch::coveredSince(const fs::path& path) {
  WatchState& s = watchState();
  std::lock_guard lock(s.mutex);
  if (!s.enabled || instance(s) < 0 || !s.watched.count(path.native()) || !s.watched.count(path.parent_path().native()))
    return std::nullopt;
  return s.generation.load(std::memory_order_acquire);
}

void ChangeWatch::invalidate() {
  WatchState& s = watchState();
  std::lock_guard lock(s.mutex);
  changed(s);
}

void ChangeWatch::setEnabled(bool enabled) {
  WatchState& s = watchState();
  std::lock_guard lock(s.mutex);
  s.enabled = enabled;
  changed(s);
}

}  // namespace tavrin
