#pragma once

#include <memory>
#include <vector>

namespace tavrin {
class Document;
class ModelDeclaration;
}  // namespace tavrin

namespace tavrin::Analysis {

struct AnalysisContext;

// Runs the semantic analysis over the documents in their fixed order: owner
// binding, duplicate symbols, the first pass, extended symbols, implicit
// values, traits, the second pass, assignment types, global duplicates and
// expression types. Each pass is one visitor applied to every document in
// turn, so state a pass keeps carries over from one document to the next.
// No pass is skipped because an earlier one reported: offending nodes are
// marked invalid and the next pass runs regardless.
//
// With a model, the symbol tree of that model is built last and every
// declared attribute left without a value is reported.
//
// Documents of the context that are shared (analysed already) are not among
// `documents`: they are only looked up.
//
// A missing document stops the analysis at once (logged as a corrupt
// context; the documents before it stay bound) and yields false.
bool runPasses(const std::shared_ptr<AnalysisContext>& context,
               const std::vector<std::shared_ptr<Document>>& documents,
               const std::shared_ptr<ModelDeclaration>& model);

}  // namespace tavrin::Analysis
