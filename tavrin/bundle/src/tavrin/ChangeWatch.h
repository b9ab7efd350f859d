#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

namespace tavrin {

// Changes to directories and files of this process's interest, as the kernel
// reports them (one inotify instance per process). Anything checked by stat
// at some generation is known unchanged while the generation stays the same,
// provided the path was watched before that check: an entry, a rename, a
// write, an attribute or link count change of a watched directory, of one of
// its entries or of a watched file, a lost event (queue overflow) or a
// removed watch each raise the generation.
//
// A path is watched only on a file system whose changes all reach the
// kernel's notification (local ones); elsewhere, or when the kernel refuses a
// watch, `watch` answers false and the caller checks by stat as before.
// Watches follow links: a path whose meaning a link decides is not covered
// by them past the link, and callers check such paths by stat.
// All functions are safe to call from several threads. A forked child starts
// an instance of its own (events are never read from the parent's queue).
class ChangeWatch {
 public:
  // Reads the events that arrived and answers the generation after them.
  static std::uint64_t poll();
  // The generation as of the last poll, without asking the kernel.
  static std::uint64_t generation();
  // Watches `path`, a directory or a file; true when it is watched (from now
  // until the generation changes). Needs no system call for a path watched
  // since the last change.
  static bool watch(const std::filesystem::path& path);
  // The generation, when `path` and the directory holding it are both
  // watched since the last change: a check of the file made after this call
  // holds while the generation stays the same.
  static std::optional<std::uint64_t> coveredSince(const std::filesystem::path& path);
  // Counts a change found another way: what was verified before is verified
  // again.
  static void invalidate();
  // Off: `watch` answers false, so that everything is checked by stat (for
  // tests and comparisons).
  static void setEnabled(bool enabled);
};

}  // namespace tavrin
