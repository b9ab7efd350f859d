#pragma once

#include <memory>
#include <vector>

#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>

namespace tavrin {

class ErrorReporter;

// BindLhsTypesVisitor resolves, for every attribute assignment inside a
// model, each segment of its dotted target to the assignment that declares
// the attribute it names, and stores the list as the assignment's target
// types. It reports targets that name nothing (20002) and a `becomes` that
// changes an attribute's type incompatibly or one a base extended (20005).
class BindLhsTypesVisitor : private NodeVisitor {
 public:
  explicit BindLhsTypesVisitor(std::shared_ptr<ErrorReporter> errorReporter)
      : errorReporter(std::move(errorReporter)) {}
  ~BindLhsTypesVisitor() override = default;

  void bind(const std::shared_ptr<Document>& document);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) override;

  // The target types of `assignment`; false after a 20002 was reported.
  bool resolveTargets(const std::shared_ptr<VarAssignment>& assignment,
                      std::vector<std::shared_ptr<VarAssignment>>& types);
  std::shared_ptr<VarAssignment> findBecomesTarget(const std::shared_ptr<VarAssignment>& assignment,
                                                   const std::vector<Token>& complete, unsigned long last);
  std::shared_ptr<VarAssignment> findInEnclosing(const std::vector<Token>& complete, unsigned long last);
  // Checks a `becomes` against the earlier declaration; false when the
  // nested members must not be visited.
  bool checkBecomes(const std::shared_ptr<VarAssignment>& assignment,
                    const std::vector<std::shared_ptr<VarAssignment>>& types);
  void visitNested(const std::shared_ptr<VarAssignment>& assignment);

  std::shared_ptr<ErrorReporter> errorReporter;
  std::shared_ptr<ModelDeclaration> currentModel;
  // Assignments whose blocks enclose the current position, outermost first.
  std::vector<std::shared_ptr<VarAssignment>> declarationStack;
  // The storage of the last complete target path, taken again by the next.
  std::vector<Token> spareSegments;
};

}  // namespace tavrin
