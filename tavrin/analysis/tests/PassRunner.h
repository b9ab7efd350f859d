#pragma once

// The analysis context that tests and benchmarks starting from parsed
// documents hand to the analysis passes.

#include <memory>

#include <tavrin/AnalysisContext.h>

namespace tavrin {
class ErrorReporter;
}  // namespace tavrin

namespace tavrin::test {

// A context with its four primitive types and the reporter; no bundles yet.
std::shared_ptr<Analysis::AnalysisContext> makeAnalysisContext(std::shared_ptr<ErrorReporter> reporter);

}  // namespace tavrin::test
