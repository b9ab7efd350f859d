#include <tavrin/ValidateTraitsVisitor.h>

#include <unordered_set>

#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

void ValidateTraitsVisitor::validate(const std::shared_ptr<Document>& document) { document->accept(*this); }

void ValidateTraitsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void ValidateTraitsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  const std::string sourceId = model->getSourceIdOrDefault();
  if (model->isTrait()) {
    if (auto base = model->getExtends(); base && !base->isTrait()) {
      errorReporter->reportError(ExpectedTrait::create(model->getExtendsSegments(), sourceId));
      model->setValid(false);
    }
    for (const auto& reference : model->getTraits()) {
      const Token at = Analysis::firstOf(reference->getTraitSegments());
      errorReporter->reportError(Error::create(SemanticError::TraitWithTraits, at.line, at.column, sourceId));
      reference->setValid(false);
    }
    return;
  }
  for (const auto& reference : model->getTraits()) {
    auto trait = reference->getTraitModel();
    if (!trait) continue;
    if (trait->isTrait()) {
      checkCommonAncestor(model, reference);
    } else {
      errorReporter->reportError(ExpectedTrait::create(reference->getTraitSegments(), sourceId));
      reference->setValid(false);
    }
  }
}

void ValidateTraitsVisitor::checkCommonAncestor(const std::shared_ptr<ModelDeclaration>& model,
                                                const std::shared_ptr<TraitImpl>& reference) {
  // The model's other references first, then those of its bases; a base
  // chain that loops is walked once.
  std::vector<std::shared_ptr<TraitImpl>> others;
  std::unordered_set<const ModelDeclaration*> walked;
  for (auto current = model; current && walked.insert(current.get()).second; current = current->getExtends()) {
    for (const auto& other : current->getTraits()) {
      if (other != reference) others.push_back(other);
    }
  }
  const Token at = Analysis::firstOf(reference->getTraitSegments());
  for (const auto& other : others) {
    if (!hasCommonAncestor(reference, other)) continue;
    errorReporter->reportError(
        Error::create(SemanticError::TraitsWithCommonAncestor, at.line, at.column, model->getSourceIdOrDefault()));
    reference->setValid(false);
  }
}

bool ValidateTraitsVisitor::hasCommonAncestor(const std::shared_ptr<TraitImpl>& first,
                                              const std::shared_ptr<TraitImpl>& second) const {
  auto a = first->getTraitModel();
  auto b = second->getTraitModel();
  if (!a || !b) return false;
  std::unordered_set<const ModelDeclaration*> ancestors;
  for (auto base = a->getExtends(); base && ancestors.insert(base.get()).second; base = base->getExtends()) {
  }
  std::unordered_set<const ModelDeclaration*> walked;
  for (auto current = b; current && walked.insert(current.get()).second; current = current->getExtends()) {
    if (ancestors.count(current.get())) return true;
  }
  return false;
}

}  // namespace tavrin
