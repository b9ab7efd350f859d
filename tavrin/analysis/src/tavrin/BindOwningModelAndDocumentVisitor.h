#pragma once

#include <memory>
#include <vector>

#include <tavrin/NodeVisitor.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

// BindOwningModelAndDocumentVisitor is the first pass of every analysis: it
// links the members, annotations, methods and trait references of each model
// to their owning document, owning model and enclosing assignment, and every
// top-level declaration to its document. Every later pass finds source ids,
// namespaces and owners through these links.
class BindOwningModelAndDocumentVisitor : private NodeVisitor {
 public:
  BindOwningModelAndDocumentVisitor() = default;
  ~BindOwningModelAndDocumentVisitor() override = default;

  void bind(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;

  std::shared_ptr<Document> currentDocument;
  std::shared_ptr<ModelDeclaration> currentModel;
  // Assignments whose blocks enclose the node being visited, innermost last.
  std::vector<std::shared_ptr<VarAssignment>> declarationStack;
  // The owners given to the last assignment, given again to the next one
  // with the same owners.
  std::shared_ptr<const VarAssignment::Owners> sharedOwners;
};

}  // namespace tavrin
