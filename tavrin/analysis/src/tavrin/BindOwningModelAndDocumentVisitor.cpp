/*
 * Keeps the current document, model and stack of enclosing assignments while walking down, and
 * copies them onto the nodes it meets. Top-level assignments and operator overloads get only their
 * document and are not entered; models are walked in full. The state is cleared on the way out, so
 * one visitor can bind several documents in turn.
 */
#include <tavrin/BindOwningModelAndDocumentVisitor.h>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

void BindOwningModelAndDocumentVisitor::bind(const std::shared_ptr<Document>& document) {
  document->accept(*this);
}

void BindOwningModelAndDocumentVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  currentDocument = document;
  for (const auto& member : document->getMembers()) {
    if (auto model = member->asModelDeclaration()) {
      model->setOwningDocument(currentDocument);
      model->accept(*this);
    }
    if (auto assignment = member->asVarAssignment()) assignment->setOwningDocument(currentDocument);
    if (auto overload = member->asOperatorOverload()) overload->setOwningDocument(currentDocument);
  }
  currentDocument.reset();
  sharedOwners.reset();
}

void BindOwningModelAndDocumentVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  currentModel = model;
  for (const auto& member : model->getMembers()) member->accept(*this);
  for (const auto& annotation : model->getAnnotations()) {
    annotation->setOwningDocument(currentDocument);
    annotation->setOwningModel(currentModel);
  }
  for (const auto& trait : model->getTraits()) trait->setOwningModel(model);
  currentModel.reset();
}

void BindOwningModelAndDocumentVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  // Starts from the owners already set and replaces only those known here, so an absent document,
  // model or enclosing assignment does not erase an earlier link.
  VarAssignment::Owners owners = assignment->getOwners() ? *assignment->getOwners() : VarAssignment::Owners{};
  if (currentDocument) owners.document = currentDocument;
  if (currentModel) owners.model = currentModel;
  if (!declarationStack.empty()) owners.declaration = declarationStack.back();
  // Neighbours with equal owners share one object. It is const, so a difference needs a new object
  // and leaves earlier assignments untouched.
  if (!sharedOwners || *sharedOwners != owners)
    sharedOwners = std::make_shared<const VarAssignment::Owners>(std::move(owners));
  assignment->setOwners(sharedOwners);
  // Pushed only after the owners are settled; otherwise the assignment would become its own
  // enclosing declaration.
  declarationStack.push_back(assignment);
  for (const auto& annotation : assignment->getAnnotations()) {
    annotation->setOwningDocument(currentDocument);
    annotation->setOwningModel(currentModel);
    annotation->setOwningDeclaration(assignment);
  }
  for (const auto& member : assignment->getMembers()) member->accept(*this);
  declarationStack.pop_back();
}

void BindOwningModelAndDocumentVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
  method->setOwningModel(currentModel);
}

}  // namespace tavrin
