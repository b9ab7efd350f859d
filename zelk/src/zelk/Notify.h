#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace zelk {

/// One line of the engine's notification stream: the notify level it was
/// written at, the function that wrote it and its text (without the line end).
struct NotifyLine {
  int level = 0;
  std::string function;
  std::string text;
};

/// Writes one line to the notification stream: it goes to standard error as
/// "<function>: <text>" and is kept for `getNotifyLines`. Safe from any thread.
void notify(int level, const std::string& function, const std::string& text);
/// The lines written since the last `clearNotifyLines`, oldest first. Only the
/// latest `kNotifyLinesKept` are kept, so a callback that fails on every step
/// cannot grow the stream without bound.
std::vector<NotifyLine> getNotifyLines();
void clearNotifyLines();

inline constexpr std::size_t kNotifyLinesKept = 1000;

}  // namespace zelk
