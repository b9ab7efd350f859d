#pragma once

#include <cstddef>
#include <memory>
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

  size_t getErrorCount() const { return errors_.size(); }
  const List& getErrors() const { return errors_; }
  List::const_iterator begin() const { return errors_.begin(); }
  List::const_iterator end() const { return errors_.end(); }

 private:
  void logFirstDropped() const;

  List errors_;
  size_t dropped_ = 0;
};

}  // namespace tavrin
