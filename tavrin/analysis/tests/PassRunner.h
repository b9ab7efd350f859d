#pragma once

// The analysis passes in the order the load driver runs them, for tests and
// benchmarks that start from parsed documents.

#include <memory>
#include <vector>

#include <tavrin/AnalysisContext.h>

namespace tavrin {
class Document;
class ErrorReporter;
class ModelDeclaration;
}  // namespace tavrin

namespace tavrin::test {

// A context with its four primitive types and the reporter; no bundles yet.
std::shared_ptr<Analysis::AnalysisContext> makeAnalysisContext(std::shared_ptr<ErrorReporter> reporter);

// Every pass over the documents; with a model also the symbol tree and the
// missing-assignment check.
void runAnalysisPasses(const std::shared_ptr<Analysis::AnalysisContext>& context,
                       const std::vector<std::shared_ptr<Document>>& documents,
                       const std::shared_ptr<ModelDeclaration>& model);

}  // namespace tavrin::test
