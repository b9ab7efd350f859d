/*
 * Walks the model declarations of a document, reports breaches of the trait rules and marks the
 * offending trait or reference invalid while leaving it in place. For a plain model, each
 * reference that resolves to a trait goes on to checkCommonAncestor, which compares it with the
 * list from referencesOf by means of the base chains from ancestorsOf. Both results are cached
 * under raw model addresses, so the models and their base links must stay alive and unchanged
 * while one visitor is in use.
 */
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
    // A trait's references are all rejected, whatever they name, so the ancestor check below is
    // skipped for traits.
    for (const auto& reference : model->getTraits()) {
      const Token at = Analysis::firstOf(reference->getTraitSegments());
      errorReporter->reportError(Error::create(SemanticError::TraitWithTraits, at.line, at.column, sourceId));
      reference->setValid(false);
    }
    return;
  }
  for (const auto& reference : model->getTraits()) {
    auto trait = reference->getTraitModel();
    // A reference that resolved to no model is passed over without a report here.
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
  auto trait = reference->getTraitModel();
  // A trait without a base has no ancestor to share.
  if (!trait || ancestorsOf(trait.get()).members.empty()) return;
  const Token at = Analysis::firstOf(reference->getTraitSegments());
  // The model's other references first, then those of its bases.
  for (const auto& other : referencesOf(model)) {
    // Identity of the reference object is compared, not of the trait, so a derived trait listed
    // twice clashes with itself. With T1 and T2 both extending B, each reference is reported when
    // its own turn comes.
    if (other == reference || !sharesAncestor(trait.get(), other->getTraitModel().get())) continue;
    errorReporter->reportError(
        Error::create(SemanticError::TraitsWithCommonAncestor, at.line, at.column, model->getSourceIdOrDefault()));
    reference->setValid(false);
  }
}

const std::vector<std::shared_ptr<TraitImpl>>& ValidateTraitsVisitor::referencesOf(
    const std::shared_ptr<ModelDeclaration>& model) {
  // The list is built once per model, although checkCommonAncestor asks for it again for each
  // reference.
  if (referencesModel != model.get()) {
    // A base chain that loops is walked once.
    referencesModel = model.get();
    references.clear();
    std::unordered_set<const ModelDeclaration*> walked;
    for (auto current = model; current && walked.insert(current.get()).second; current = current->getExtends())
      references.insert(references.end(), current->getTraits().begin(), current->getTraits().end());
  }
  return references;
}

const ValidateTraitsVisitor::Chain& ValidateTraitsVisitor::ancestorsOf(const ModelDeclaration* trait) {
  auto [it, made] = ancestors.try_emplace(trait);
  if (made) {
    Chain& chain = it->second;
    // The insert ends a looping chain: for T1, T2, T3 and back to T1, the chain of T1 is T2, T3,
    // T1.
    for (auto base = trait->getExtends(); base && chain.members.insert(base.get()).second; base = base->getExtends())
      chain.inOrder.push_back(base.get());
  }
  return it->second;
}

bool ValidateTraitsVisitor::sharesAncestor(const ModelDeclaration* first, const ModelDeclaration* second) {
  if (!first || !second) return false;
  // This reference survives the later ancestorsOf call, because unordered_map keeps its elements
  // in place when it grows.
  const auto& theirs = ancestorsOf(first).members;
  // The test is one-sided: if T extends B, (T, B) is true but (B, T) is false.
  if (theirs.count(second)) return true;
  for (const ModelDeclaration* base : ancestorsOf(second).inOrder)
    if (theirs.count(base)) return true;
  return false;
}

bool ValidateTraitsVisitor::hasCommonAncestor(const std::shared_ptr<TraitImpl>& first,
                                              const std::shared_ptr<TraitImpl>& second) {
  return sharesAncestor(first->getTraitModel().get(), second->getTraitModel().get());
}

}  // namespace tavrin
