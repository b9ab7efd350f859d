#pragma once

#include <memory>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

// BindExtendedSymbolsVisitor records, for every nested declaration (a.b is T,
// or a typed declaration inside another attribute's block), the prefix of its
// target on the owning model as an extended symbol. A derived model may then
// not give that attribute a value of its own or let it `become` another type.
class BindExtendedSymbolsVisitor : private NodeVisitor {
 public:
  BindExtendedSymbolsVisitor() = default;
  ~BindExtendedSymbolsVisitor() override = default;

  void bind(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
};

}  // namespace tavrin
