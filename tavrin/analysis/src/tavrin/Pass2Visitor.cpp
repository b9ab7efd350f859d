#include <tavrin/Pass2Visitor.h>

#include <string>

#include <tavrin/AnalysisContext.h>
#include <tavrin/analysis/Removal.h>
#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

// Two overloads are equivalent when they take as many parameters, all typed,
// of one operator, and each pair of parameter types is assignable one way.
bool equivalentOverloads(OperatorOverload& self, OperatorOverload& other) {
  const auto& mine = self.getParameters();
  const auto& theirs = other.getParameters();
  if (mine.size() != theirs.size()) return false;
  for (size_t i = 0; i < mine.size(); ++i) {
    auto a = mine[i]->getType();
    auto b = theirs[i]->getType();
    if (!a || !b) return false;
    if (self.getOpToken().type != other.getOpToken().type) return false;
    if (!b->isAssignableTo(a) && !a->isAssignableTo(b)) return false;
  }
  return true;
}

}  // namespace

std::string Pass2Visitor::currentSourceId() const {
  return currentDocument ? currentDocument->getSourceId() : std::string();
}

void Pass2Visitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
  reportError(code, first.line, first.column);
}

void Pass2Visitor::reportError(unsigned long code, const std::vector<Token>& tokens) {
  reportError(code, Analysis::firstOf(tokens), Analysis::lastOf(tokens));
}

void Pass2Visitor::reportError(unsigned long code, const Token& token) { reportError(code, token, token); }

void Pass2Visitor::reportError(unsigned long code, unsigned long line, unsigned long column) {
  context->errorReporter->reportError(Error::create(code, line, column, currentSourceId()));
}

void Pass2Visitor::visitDocument(const std::shared_ptr<Document>& document) {
  currentDocument = document;
  for (const auto& member : document->getMembers()) member->accept(*this);
  currentDocument.reset();
}

void Pass2Visitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  // Annotations and members need nothing in this pass; what it does to a
  // model is drop the members that the passes since the first rejected.
  Analysis::removeAndUnbindInvalidMembers(*model);
}

void Pass2Visitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) {
  if (!overloadsListed) {
    for (const auto& document : context->findAllDocuments()) {
      for (const auto& member : document->getMembers()) {
        if (auto other = member->asOperatorOverload()) overloads.push_back(std::move(other));
      }
    }
    overloadsListed = true;
  }
  for (const auto& other : overloads) {
    if (other == overload || !equivalentOverloads(*overload, *other)) continue;
    reportError(SemanticError::OperatorAlreadyDefined, overload->getOpToken());
    overload->setValid(false);
    return;
  }
}

}  // namespace tavrin
