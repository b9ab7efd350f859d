/*
 * Walks the document's assignments, block by block, and marks on the owning model the target
 * prefix of each nested declaration, so that `a.b is T` marks `a`.
 */
#include <tavrin/BindExtendedSymbolsVisitor.h>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

void BindExtendedSymbolsVisitor::bind(const std::shared_ptr<Document>& document) { document->accept(*this); }

void BindExtendedSymbolsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void BindExtendedSymbolsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  for (const auto& member : model->getMembers()) member->accept(*this);
}

void BindExtendedSymbolsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (assignment->isNestedDeclaration()) {
    if (auto owner = assignment->getOwningModel()) {
      owner->setIsExtendedSymbol(assignment->completeTargetSegmentsAsStringSkipLast());
    }
  }
  // The block is entered whether or not the assignment is a nested declaration itself, since one
  // may sit deeper.
  for (const auto& member : assignment->getMembers()) member->accept(*this);
}

}  // namespace tavrin
