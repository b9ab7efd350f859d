/*
 * Makes the nodes for a model's `with` and `delete` clauses and takes their links apart again.
 * create() stores only the segments; the model, parent and copied members come later through
 * setters and appends. A source id is asked of the owning model, so it is empty before that model
 * is set and after unbind().
 */
#include <tavrin/TraitImpl.h>

#include <tavrin/Annotation.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(TraitImpl)
TAVRIN_DEFINE_ACCEPT(Deletion)

std::shared_ptr<TraitImpl> TraitImpl::create(TokenRun segments) {
  auto node = makeNode<TraitImpl>();
  node->segments_ = std::move(segments);
  return node;
}

std::string TraitImpl::getSourceIdOrDefault() const {
  return owningModel_ ? owningModel_->getSourceIdOrDefault() : std::string();
}

void TraitImpl::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
  annotations_.push_back(std::move(annotation));
}

void TraitImpl::unbind() {
  traitModel_.reset();
  owningModel_.reset();
  // Taken out before it is unbound, so that a parent chain that closes on
  // itself ends.
  if (auto parent = std::move(parent_)) parent->unbind();
  // In a parent chain that closes on itself this node is entered again from its parent, so the
  // copies can be unbound more than once.
  for (auto& a : annotations_) a->unbind();
  for (auto& m : members_) m->unbind();
}

std::shared_ptr<Deletion> Deletion::create(TokenRun segments) {
  auto node = makeNode<Deletion>();
  node->segments_ = std::move(segments);
  return node;
}

std::string Deletion::getSourceIdOrDefault() const {
  return owningModel_ ? owningModel_->getSourceIdOrDefault() : std::string();
}

}  // namespace tavrin
