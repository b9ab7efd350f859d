#pragma once

#include <memory>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

// BindImplicitRhsVisitor gives an attribute declared with a const model as
// its type, and written without a value, the value that names that model:
// a const model is one shared instance that every such attribute refers to.
// Runs after the declared types are resolved.
class BindImplicitRhsVisitor : private NodeVisitor {
 public:
  BindImplicitRhsVisitor() = default;
  ~BindImplicitRhsVisitor() override = default;

  void bind(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
};

}  // namespace tavrin
