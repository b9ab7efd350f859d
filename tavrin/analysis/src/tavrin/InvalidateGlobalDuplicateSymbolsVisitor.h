#pragma once

#include <memory>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

class ErrorReporter;

// InvalidateGlobalDuplicateSymbolsVisitor reports an attribute declared with
// `is`, or a method, that declares again a name a base model already declares
// (20006), and marks it invalid. A method named "on_init" may be declared
// again. Members copied from traits are tested against the trait's bases.
class InvalidateGlobalDuplicateSymbolsVisitor : private NodeVisitor {
 public:
  explicit InvalidateGlobalDuplicateSymbolsVisitor(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}
  ~InvalidateGlobalDuplicateSymbolsVisitor() override = default;

  void validate(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) override;

  std::shared_ptr<ErrorReporter> errorReporter;
};

}  // namespace tavrin
