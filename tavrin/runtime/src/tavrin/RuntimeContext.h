#pragma once

#include <memory>
#include <string>

#include <tavrin/ErrorReporter.h>
#include <tavrin/UuidGenerator.h>

namespace tavrin {

// RuntimeContext is what object initialisation receives: the UUID choice of
// the load and the load's shared diagnostics list.
class RuntimeContext {
 public:
  // Starts with random (version 4) UUIDs.
  explicit RuntimeContext(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}

  std::shared_ptr<ErrorReporter> getErrorReporter() const { return errorReporter; }

  // Switches every later UUID to name-based version 5 under the namespace.
  // The text is taken as it is; callers that must reject a malformed
  // namespace test it with UuidGenerator::isUuidStr first.
  void useUuidv5(std::string uuidNamespace) {
    uuidSettings.mode = 1;
    uuidSettings.uuidNamespace = std::move(uuidNamespace);
  }

  const UuidSettings& getUuidSettings() const { return uuidSettings; }

 private:
  UuidSettings uuidSettings;
  std::shared_ptr<ErrorReporter> errorReporter;
};

}  // namespace tavrin
