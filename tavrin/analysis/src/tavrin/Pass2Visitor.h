#pragma once

#include <memory>
#include <vector>

#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>

namespace tavrin {

namespace Analysis {
struct AnalysisContext;
}

// Pass2Visitor runs after trait binding: it reports operator overloads
// defined twice across all documents (20011) and removes the model members
// that the passes since the first have marked invalid.
class Pass2Visitor : public NodeVisitor {
 public:
  explicit Pass2Visitor(Analysis::AnalysisContext* context) : context(context) {}
  ~Pass2Visitor() override = default;

  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) override;

  void reportError(unsigned long code, const Token& first, const Token& last);
  void reportError(unsigned long code, const std::vector<Token>& tokens);
  void reportError(unsigned long code, const Token& token);
  void reportError(unsigned long code, unsigned long line, unsigned long column);

 private:
  std::string currentSourceId() const;

  Analysis::AnalysisContext* context;
  std::shared_ptr<Document> currentDocument;
  // Every top-level operator overload of the analysis, in document order;
  // listed at the first overload met (the pass removes no top-level member).
  std::vector<std::shared_ptr<OperatorOverload>> overloads;
  bool overloadsListed = false;
};

}  // namespace tavrin
