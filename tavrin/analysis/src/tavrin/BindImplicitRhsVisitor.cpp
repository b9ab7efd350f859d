#include <tavrin/BindImplicitRhsVisitor.h>

#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin {

namespace {

// An identifier at no source position.
std::shared_ptr<Constant> syntheticIdentifier(const std::string& name) {
  return Constant::create(Token(TokenType::Identifier, name, 0, 0));
}

// The qualified name of `model` as an expression: its namespace segments as
// a chain of member accesses, ending in the model's own name token.
std::shared_ptr<Expression> referenceTo(const ModelDeclaration& model) {
  auto document = model.getOwningDocument();
  std::vector<std::string> segments;
  if (document) segments = document->getNamespace();
  if (segments.empty()) return syntheticIdentifier(model.getName());
  std::shared_ptr<Expression> chain = syntheticIdentifier(segments.front());
  for (size_t i = 1; i < segments.size(); ++i) {
    chain = MemberAccess::create(chain, Token(TokenType::Identifier, segments[i], 0, 0));
  }
  return MemberAccess::create(chain, model.getNameToken());
}

}  // namespace

void BindImplicitRhsVisitor::bind(const std::shared_ptr<Document>& document) { document->accept(*this); }

void BindImplicitRhsVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void BindImplicitRhsVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  for (const auto& member : model->getMembers()) member->accept(*this);
}

void BindImplicitRhsVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  auto type = assignment->getType();
  auto model = type ? type->asModelDeclaration() : nullptr;
  if (!model || assignment->getValue() || !model->isConst()) return;
  assignment->setValue(referenceTo(*model));
}

}  // namespace tavrin
