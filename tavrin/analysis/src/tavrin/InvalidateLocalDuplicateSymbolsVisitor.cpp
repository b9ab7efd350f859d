#include <tavrin/InvalidateLocalDuplicateSymbolsVisitor.h>

#include <tavrin/analysis/Removal.h>
#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

void InvalidateLocalDuplicateSymbolsVisitor::validate(const std::shared_ptr<Document>& document) {
  document->accept(*this);
}

void InvalidateLocalDuplicateSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) {
    if (member->isModelDeclaration()) member->accept(*this);
  }
  Analysis::removeAndUnbindInvalidMembers(*document);
}

void InvalidateLocalDuplicateSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  seenNames.clear();
  seenNames.reserve(model->getMembers().size());
  for (const auto& member : model->getMembers()) member->accept(*this);
  Analysis::removeAndUnbindInvalidMembers(*model);
}

void InvalidateLocalDuplicateSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (assignment->hasType()) {
    std::string key = assignment->completeTargetSegmentsAsString();
    if (!seenNames.insert(key) && assignment->isValid()) {
      const Token at = Analysis::lastOf(assignment->getTargetSegments());
      errorReporter->reportError(
          SymbolAlreadyDefined::create(at.line, at.column, assignment->getSourceIdOrDefault(), key));
      assignment->setValid(false);
    }
  }
  for (const auto& member : assignment->getMembers()) member->accept(*this);
}

void InvalidateLocalDuplicateSymbolsVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
  std::string name = method->getName();
  if (seenNames.insert(name)) return;
  const Token at = method->getNameToken();
  errorReporter->reportError(SymbolAlreadyDefined::create(at.line, at.column, method->getSourceIdOrDefault(), name));
  method->setValid(false);
}

}  // namespace tavrin
