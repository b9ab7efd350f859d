/*
 * Builds the analysis context through its factory, moving in the caller's reporter pointer.
 */
#include "PassRunner.h"


namespace tavrin::test {

std::shared_ptr<Analysis::AnalysisContext> makeAnalysisContext(std::shared_ptr<ErrorReporter> reporter) {
  return Analysis::AnalysisContext::create(std::move(reporter));
}

}  // namespace tavrin::test
