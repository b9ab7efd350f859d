#pragma once

#include <memory>
#include <vector>

#include <tavrin/Error.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>

namespace tavrin {

namespace Analysis {
struct AnalysisContext;
}

// Pass1Visitor resolves every written type: model bases, declared attribute
// types, trait references, and the parameter and return types of methods and
// operator overloads. It records each model's declared attributes and methods
// as its new symbols, and reports unknown types (20001), repeated parameter
// names (20006), operator overloads with a wrong parameter count (20010) and
// non-const models extending const ones (20013). Rejected attributes, methods
// and overloads are removed from their model or document.
class Pass1Visitor : public NodeVisitor {
 public:
  explicit Pass1Visitor(Analysis::AnalysisContext* context) : context(context) {}
  ~Pass1Visitor() override = default;

  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) override;
  void visitParameter(const std::shared_ptr<Parameter>& parameter) override;
  void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) override;
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) override;

  void reportError(std::shared_ptr<Error>&& error);
  void reportError(unsigned long code, const Token& first, const Token& last);
  void reportError(unsigned long code, const std::vector<Token>& tokens);
  void reportError(unsigned long code, const Token& token);

 private:
  // Resolves each parameter's type and reports names used twice.
  void visitParameters(const std::vector<std::shared_ptr<Parameter>>& parameters);
  std::string currentSourceId() const;

  Analysis::AnalysisContext* context;
  std::shared_ptr<Document> currentDocument;
  std::shared_ptr<ModelDeclaration> currentModel;
};

}  // namespace tavrin
