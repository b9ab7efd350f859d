#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include <tavrin/TavrinContext.h>

namespace tavrin {
class Document;
class ModelDeclaration;
namespace Analysis {
struct AnalysisContext;
}
namespace Core {
class Object;
}
}  // namespace tavrin

namespace tavrin::Core::Api {

// Runs the analysis passes in their fixed order over every document context
// of the context; with a model, also builds its symbol tree and checks for
// missing assignments. Null when a document context holds no document.
std::shared_ptr<Analysis::AnalysisContext> analyze(TavrinContext& context,
                                                   std::shared_ptr<ModelDeclaration> model);

// Chooses the model (the first of that name, or the document's last model),
// analyses, sorts and evaluates it, and initialises every registered object
// when no diagnostic at all was reported. The root object, or null.
std::shared_ptr<Object> analyzeAndEvaluate(TavrinContext& context, const std::shared_ptr<Document>& document,
                                           std::optional<std::string> modelName);

// Parse, analyse, evaluate. A non-null root comes back even with
// diagnostics; only the initialisation depends on their absence.
std::shared_ptr<Object> loadModelFromString(const std::string& text, std::optional<std::string> modelName,
                                            TavrinContext& context);
std::shared_ptr<Object> loadModelFromDocument(const std::shared_ptr<Document>& document,
                                              std::optional<std::string> modelName, TavrinContext& context);
std::shared_ptr<Object> loadModelFromFile(const std::filesystem::path& path, std::optional<std::string> modelName,
                                          TavrinContext& context);

}  // namespace tavrin::Core::Api
