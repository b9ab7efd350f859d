/*
 * One mutex covers both the stderr write and the bounded list of kept lines, so both show the same
 * order.
 */
#include <zelk/Notify.h>

#include <cstdio>
#include <deque>
#include <mutex>

namespace zelk {
namespace {
std::mutex notifyMutex;
std::deque<NotifyLine>& keptLines() {
  static std::deque<NotifyLine> lines;
  return lines;
}
}  // namespace

void notify(int level, const std::string& function, const std::string& text) {
  std::lock_guard lock(notifyMutex);
  std::fprintf(stderr, "%s: %s\n", function.c_str(), text.c_str());
  std::fflush(stderr);
  auto& lines = keptLines();
  // Dropping the oldest before appending holds the bound: with 1000 lines kept, the next one
  // pushes out the first.
  if (lines.size() == kNotifyLinesKept) lines.pop_front();
  lines.push_back({level, function, text});
}

std::vector<NotifyLine> getNotifyLines() {
  std::lock_guard lock(notifyMutex);
  return {keptLines().begin(), keptLines().end()};
}

void clearNotifyLines() {
  std::lock_guard lock(notifyMutex);
  keptLines().clear();
}

}  // namespace zelk
