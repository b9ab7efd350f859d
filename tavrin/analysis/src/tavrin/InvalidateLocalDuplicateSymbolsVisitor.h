#pragma once

#include <memory>
#include <string>

#include <tavrin/NameSet.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

class ErrorReporter;

// InvalidateLocalDuplicateSymbolsVisitor reports a name declared twice inside
// one model (20006), typed attributes and methods alike, and removes the later
// declaration from the model.
class InvalidateLocalDuplicateSymbolsVisitor : private NodeVisitor {
 public:
  explicit InvalidateLocalDuplicateSymbolsVisitor(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}
  ~InvalidateLocalDuplicateSymbolsVisitor() override = default;

  void validate(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;

  std::shared_ptr<ErrorReporter> errorReporter;
  // Names declared so far in the model being visited.
  NameSet seenNames;
};

}  // namespace tavrin
