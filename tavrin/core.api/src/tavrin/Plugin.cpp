/*
 * Reports an imported file that could not be read, either at the import's path token in the
 * importing document or at a given place inside the imported file; both forms flatten the reason
 * to one line before the error is created.
 */
#include <tavrin/CodedErrors.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Import.h>
#include <tavrin/Plugin.h>

namespace tavrin {

namespace {

// Line breaks and tabs become blanks, runs of blanks one blank, and the ends
// are trimmed.
std::string oneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    const bool blank = c == ' ' || c == '\n' || c == '\r' || c == '\t';
    if (blank) {
      // While `out` is empty a blank is dropped, which trims the front, and a run adds one blank
      // at most: " a\r\n\tb " becomes "a b " here and loses its last blank below.
      if (!out.empty() && out.back() != ' ') out += ' ';
    } else {
      out += c;
    }
  }
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

}  // namespace

void reportUnreadableImport(const Import& import, ErrorReporter& reporter, const std::string& reason) {
  const Token at = import.getPathToken();
  reporter.reportError(ImportedFileUnreadable::create(at.line, at.column, import.getSourceIdOrDefault(),
                                                      import.getPath(), oneLine(reason)));
}

void reportUnreadableImport(const Import& import, ErrorReporter& reporter, const std::string& reason,
                            const ImportedPlace& at) {
  reporter.reportError(
      ImportedFileUnreadable::create(at.line, at.column, at.sourceId, import.getPath(), oneLine(reason)));
}

}  // namespace tavrin
