#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include <tavrin/Error.h>

namespace tavrin {

// The diagnostics of one language context (or of one mapping run) in the
// order they were found. It only grows: nothing is removed, sorted or merged,
// so a diagnostic reported twice appears twice.
//
// It keeps at most kMaxErrors diagnostics, so that input made of nothing but
// faults (megabytes of stray bytes) cannot grow memory without bound: later
// ones are counted and dropped, and the first one dropped is logged as a
// warning.
class ErrorReporter {
 public:
  using List = std::vector<std::shared_ptr<Error>>;
  static constexpr size_t kMaxErrors = 100000;

  void reportError(std::shared_ptr<Error> error) {
    if (isFull()) return countDropped();
    errors_.push_back(std::move(error));
  }
  // Whether a further diagnostic would be dropped: a producer of many can
  // count it with countDropped instead of making it.
  bool isFull() const { return errors_.size() >= kMaxErrors; }
  void countDropped() {
    if (dropped_++ == 0) logFirstDropped();
  }
  size_t getDroppedCount() const { return dropped_; }

  // A warning: a slip that changes how the text is read but not whether it
  // loads (an indentation that moves members). It is written to the log at
  // once, at warn level, as "{sourceId}:{line}:{column} {text}", and counted;
  // it is no diagnostic, so it fails nothing. A load that warned is kept for
  // no later load, so that every load of the same text says it again.
  void warn(std::string_view sourceId, std::uint64_t line, std::uint64_t column, std::string_view text);
  size_t getWarningCount() const { return warnings_; }
  // For a parse whose warnings another one says (a trial parse done again
  // when it warns, a configuration file read once per search): counts them
  // without writing them.
  void keepWarningsQuiet() { quietWarnings_ = true; }

  size_t getErrorCount() const { return errors_.size(); }
  const List& getErrors() const { return errors_; }
  List::const_iterator begin() const { return errors_.begin(); }
  List::const_iterator end() const { return errors_.end(); }

 private:
  void logFirstDropped() const;

  List errors_;
  size_t dropped_ = 0;
  size_t warnings_ = 0;
  bool quietWarnings_ = false;
};

}  // namespace tavrin
