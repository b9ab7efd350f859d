#pragma once

#include <cstddef>
#include <memory>
#include <vector>

#include <tavrin/Error.h>

namespace tavrin {

// The diagnostics of one language context (or of one mapping run) in the
// order they were found. It only grows: nothing is removed, sorted or merged,
// so a diagnostic reported twice appears twice.
class ErrorReporter {
 public:
  using List = std::vector<std::shared_ptr<Error>>;

  void reportError(std::shared_ptr<Error> error) { errors_.push_back(std::move(error)); }

  size_t getErrorCount() const { return errors_.size(); }
  const List& getErrors() const { return errors_; }
  List::const_iterator begin() const { return errors_.begin(); }
  List::const_iterator end() const { return errors_.end(); }

 private:
  List errors_;
};

}  // namespace tavrin
