/*
 * Gives each model's trait references their own copies of the trait's annotations, assignments and
 * methods. A trait that extends another gets a parent reference, filled in by the same recursion,
 * so the chain of references mirrors the chain of bases. The traits being expanded are kept in a
 * list, which is how a circular chain is found and stopped. Owning models and documents, trait
 * models and bases must be linked beforehand.
 */
#include <tavrin/BindTraitsVisitor.h>

#include <algorithm>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

namespace {

// A copy of a trait's method for one model's reference to the trait, bound as
// the trait's own is (parameter and return types, the trait as owner): the
// passes that go on to visit the model, and the model's teardown, reach it
// through the reference and must not change the trait's node.
std::shared_ptr<MethodDeclaration> copyForReference(const MethodDeclaration& method) {
  std::vector<std::shared_ptr<Parameter>> parameters;
  parameters.reserve(method.getParameters().size());
  for (const auto& parameter : method.getParameters()) {
    // A newly created parameter carries only its tokens, so the resolved type and validity are
    // carried over by hand.
    auto copy = Parameter::create(parameter->getNameToken(), TokenRun(parameter->getTypeSegments()));
    copy->setType(parameter->getType());
    copy->setValid(parameter->isValid());
    parameters.push_back(std::move(copy));
  }
  auto copy = MethodDeclaration::create(method.getQualifierToken(), method.getNameToken(), std::move(parameters),
                                        TokenRun(method.getReturnTypeSegments()));
  copy->setReturnType(method.getReturnType());
  copy->setOwningModel(method.getOwningModel());
  copy->setValid(method.isValid());
  return copy;
}

}  // namespace

void BindTraitsVisitor::bind(const std::shared_ptr<Document>& document) { document->accept(*this); }

void BindTraitsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void BindTraitsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  if (model->isTrait()) return;
  for (const auto& reference : model->getTraits()) reference->accept(*this);
}

// Each reference starts with an empty list, so two references to the same trait are not taken for
// a loop.
void BindTraitsVisitor::visitTraitImpl(const std::shared_ptr<TraitImpl>& reference) {
  Expanding expanding;
  createVirtualNodes(reference, expanding);
}

void BindTraitsVisitor::reportLoop(const std::shared_ptr<ModelDeclaration>& trait, const Expanding& expanding) {
  std::string text;
  // If A extends B and B extends A, the list is A, B when A comes up again: both are marked
  // invalid and the error is placed at A's name.
  for (const auto& model : expanding) {
    if (!text.empty()) text += ", ";
    text += model->getNameWithNamespace(".");
    model->setValid(false);
  }
  const Token& at = trait->getNameToken();
  errorReporter->reportError(CircularDependency::create(at.line, at.column, trait->getSourceIdOrDefault(), text));
}

void BindTraitsVisitor::createVirtualNodes(const std::shared_ptr<TraitImpl>& reference, Expanding& expanding) {
  auto trait = reference->getTraitModel();
  auto owner = reference->getOwningModel();
  if (!owner) return;
  auto document = owner->getOwningDocument();
  if (!reference->isValid() || !trait || !document) return;
  if (std::find(expanding.begin(), expanding.end(), trait) != expanding.end()) {
    reportLoop(trait, expanding);
    return;
  }
  if (auto base = trait->getExtends()) {
    auto parent = TraitImpl::create({base->getNameToken()});
    parent->setTraitModel(base);
    // The parent gets the same owning model as the reference; without an owner the recursive call
    // would return at once and leave it empty.
    parent->setOwningModel(owner);
    reference->setParent(parent);
    expanding.push_back(trait);
    createVirtualNodes(parent, expanding);
    // Removed again once its bases are done, so the list holds only the path from the first trait
    // down to the current one.
    expanding.pop_back();
  }
  for (const auto& annotation : trait->getAnnotations()) reference->appendToAnnotations(annotation->clone());
  for (const auto& member : trait->getMembers()) {
    if (auto assignment = member->asVarAssignment()) {
      reference->appendToMembers(assignment->clone());
    } else if (auto method = member->asMethodDeclaration()) {
      reference->appendToMembers(copyForReference(*method));
    }
  }
}

}  // namespace tavrin
