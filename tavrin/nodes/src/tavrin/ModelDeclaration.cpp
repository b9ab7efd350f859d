/*
 * Implements construction, naming, teardown and assignability of model nodes. A new model has no
 * base or document until the setters link them, whatever its extends segments say, and walks along
 * the base chain treat it as a root until then. Names take their namespace from the document while
 * one is linked and from a saved copy after unbinding. Walks along base links guard against cycles
 * on their own.
 */
#include <tavrin/ModelDeclaration.h>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/TraitImpl.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(ModelDeclaration)

std::shared_ptr<ModelDeclaration> ModelDeclaration::create(
    const Token& qualifier, const Token& name, const Token& extendsQualifier, TokenRun extendsSegments,
    std::vector<std::shared_ptr<Annotation>> annotations, std::vector<std::shared_ptr<TraitImpl>> traits,
    std::vector<std::shared_ptr<Deletion>> deletions, std::vector<std::shared_ptr<Node>> members) {
  auto node = makeNode<ModelDeclaration>();
  node->qualifier_ = qualifier;
  node->name_ = name;
  node->extendsQualifier_ = extendsQualifier;
  node->extendsSegments_ = std::move(extendsSegments);
  node->annotations_ = std::move(annotations);
  node->traits_ = std::move(traits);
  node->deletions_ = std::move(deletions);
  node->members_ = std::move(members);
  return node;
}

std::string ModelDeclaration::getSourceIdOrDefault() const {
  return owningDocument_ ? owningDocument_->getSourceId() : std::string();
}

// Touches the member list alone; declaration lookups read the new symbols, so a member is not
// found there until setIsNewSymbol records it.
void ModelDeclaration::extendMembers(const std::vector<std::shared_ptr<Node>>& members) {
  members_.insert(members_.end(), members.begin(), members.end());
}

void ModelDeclaration::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
  annotations_.push_back(std::move(annotation));
}

void ModelDeclaration::appendToTraits(std::shared_ptr<TraitImpl> trait) { traits_.push_back(std::move(trait)); }

void ModelDeclaration::appendToDeletions(std::shared_ptr<Deletion> deletion) {
  deletions_.push_back(std::move(deletion));
}

std::size_t ModelDeclaration::countMembers() const {
  std::size_t count = 0;
  // The base chain alone: iterate, stopping where it closes on itself.
  std::vector<const ModelDeclaration*> seen;
  // Trait members are left out, and a name declared in both model and base counts twice. If A (2
  // members) and B (3 members) extend each other, A gives 5.
  for (const ModelDeclaration* m = this; m; m = m->extends_.get()) {
    for (auto* s : seen)
      if (s == m) return count;
    seen.push_back(m);
    count += m->members_.size();
  }
  return count;
}

void ModelDeclaration::unbind() {
  // Must come before the reset below, which ends access to the namespace. A second unbind finds no
  // document and leaves the saved copy as it is.
  if (owningDocument_) cachedNamespace_ = owningDocument_->getNamespace();
  owningDocument_.reset();
  // Models that extend each other would otherwise keep each other alive.
  extends_.reset();
  for (auto& a : annotations_) a->unbind();
  for (auto& m : members_) m->unbind();
  for (auto& p : topologicalSort_) p->unbind();
  // Trait references and deletions hold this model as their owner.
  for (auto& t : traits_) t->unbind();
  for (auto& d : deletions_) d->unbind();
}

const std::vector<std::string>& ModelDeclaration::namespaceSegments() const {
  return owningDocument_ ? owningDocument_->getNamespace() : cachedNamespace_;
}

std::string ModelDeclaration::getNameWithNamespace(const std::string& separator) const {
  std::string out;
  for (const auto& segment : namespaceSegments()) {
    out += segment;
    out += separator;
  }
  out += name_.lexeme;
  return out;
}

std::string ModelDeclaration::getNameWithNamespaceSkipFirst(const std::string& separator) const {
  const auto& segments = namespaceSegments();
  std::string out;
  // For M in namespace A.B with separator "." this gives "B.M"; with one segment or none it gives
  // "M".
  for (std::size_t i = 1; i < segments.size(); ++i) {
    out += segments[i];
    out += separator;
  }
  out += name_.lexeme;
  return out;
}

std::string ModelDeclaration::getNameWithNamespaceWithPrefix(const std::string& separator,
                                                             const std::string& prefix) const {
  return prefix + separator + getNameWithNamespace(separator);
}

bool ModelDeclaration::isAssignableTo(const std::shared_ptr<Type>& target) const {
  return isAssignableToIn(target.get(), nullptr);
}

bool ModelDeclaration::isAssignableToIn(const Type* target, const Walk* outer) const {
  if (!isa<ModelDeclaration>(target)) return false;
  ChainWalk chain(outer);
  for (const ModelDeclaration* model = this; model; model = model->extends_.get()) {
    const Walk& here = chain.enter(model);
    // A model met again was already compared with the target, and its traits and base are covered
    // by the earlier step, so stopping loses no match.
    if (here.revisits()) return false;
    // Compares identity: another declaration with the same full name does not match.
    if (target == model) return true;
    for (const auto& trait : model->traits_) {
      auto traitModel = trait->getTraitModel();
      // Passing the current step lets the trait's walk see the models behind it, so a trait that
      // leads back to its user ends. Each trait's own base chain is searched before this model's
      // base.
      if (traitModel && traitModel->isAssignableToIn(target, &here)) return true;
    }
  }
  return false;
}

}  // namespace tavrin
