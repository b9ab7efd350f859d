#include <tavrin/InvalidateGlobalDuplicateSymbolsVisitor.h>

#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

// The base of `owner` whose chain is searched for earlier declarations; null
// when there is none or when the chain leads back to `owner`: a model on a
// loop of bases would find its own declarations there, and the loop itself
// is what gets reported.
std::shared_ptr<ModelDeclaration> searchedBase(const std::shared_ptr<ModelDeclaration>& owner) {
  return owner && !owner->isOnBaseCycle() ? owner->getExtends() : nullptr;
}

}  // namespace

void InvalidateGlobalDuplicateSymbolsVisitor::validate(const std::shared_ptr<Document>& document) {
  document->accept(*this);
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  for (const auto& trait : model->getTraits()) trait->accept(*this);
  for (const auto& member : model->getMembers()) member->accept(*this);
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) {
  if (auto parent = trait->getParent()) parent->accept(*this);
  for (const auto& member : trait->getMembers()) member->accept(*this);
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (assignment->getTypeModifierKind() == TokenType::Is && assignment->isValid()) {
    // Most models extend none: their members are not spelt out to be looked up.
    auto base = searchedBase(assignment->getOwningModel());
    std::string key = base ? assignment->completeTargetSegmentsAsString() : std::string();
    if (base && base->hasNewSymbol(key)) {
      const Token at = Analysis::lastOf(assignment->getTargetSegments());
      errorReporter->reportError(
          SymbolAlreadyDefined::create(at.line, at.column, assignment->getSourceIdOrDefault(), key));
      assignment->setValid(false);
    }
  }
  for (const auto& member : assignment->getMembers()) member->accept(*this);
}

void InvalidateGlobalDuplicateSymbolsVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
  auto base = searchedBase(method->getOwningModel());
  const std::string& name = method->getName();
  if (!base || name == "on_init" || !base->hasNewSymbol(name)) return;
  const Token at = method->getNameToken();
  errorReporter->reportError(SymbolAlreadyDefined::create(at.line, at.column, method->getSourceIdOrDefault(), name));
  method->setValid(false);
}

}  // namespace tavrin
