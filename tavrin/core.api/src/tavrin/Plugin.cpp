#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <tavrin/Plugin.h>

namespace tavrin {

void reportUnreadableImport(const Import& import, ErrorReporter& reporter) {
  const Token at = import.getPathToken();
  reporter.reportError(ImportedFileNotFound::create(at.line, at.column, import.getSourceIdOrDefault(), import.getPath()));
}

}  // namespace tavrin
