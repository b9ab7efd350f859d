#include <tavrin/Pass1Visitor.h>

#include <string>

#include <tavrin/AnalysisContext.h>
#include <tavrin/analysis/Removal.h>
#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

std::string Pass1Visitor::currentSourceId() const {
  return currentDocument ? currentDocument->getSourceId() : std::string();
}

void Pass1Visitor::reportError(std::shared_ptr<Error>&& error) {
  context->errorReporter->reportError(std::move(error));
}

void Pass1Visitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
  if (code == SemanticError::SymbolAlreadyDefined) {
    reportError(SymbolAlreadyDefined::create(first.line, first.column, currentSourceId(), first.lexeme));
    return;
  }
  reportError(Error::create(code, first.line, first.column, currentSourceId()));
}

void Pass1Visitor::reportError(unsigned long code, const std::vector<Token>& tokens) {
  reportError(code, Analysis::firstOf(tokens), Analysis::lastOf(tokens));
}

void Pass1Visitor::reportError(unsigned long code, const Token& token) { reportError(code, token, token); }

void Pass1Visitor::visitDocument(const std::shared_ptr<Document>& document) {
  currentDocument = document;
  for (const auto& member : document->getMembers()) member->accept(*this);
  Analysis::removeAndUnbindInvalidMembers(*document);
}

void Pass1Visitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  const auto& baseSegments = model->getExtendsSegments();
  if (!baseSegments.empty()) {
    if (auto base = context->findModelDeclaration(*currentDocument, baseSegments)) {
      model->setExtends(base);
    } else if (!context->namesUnservedImport(baseSegments)) {
      reportError(TypeNotFound::create(baseSegments, model->getSourceIdOrDefault()));
    }
  }
  if (auto base = model->getExtends(); base && base->isConst() && !model->isConst()) {
    reportError(SemanticError::MissingConst, model->getNameToken());
  }
  currentModel = model;
  for (const auto& trait : model->getTraits()) trait->accept(*this);
  for (const auto& member : model->getMembers()) member->accept(*this);
  currentModel.reset();
  Analysis::removeAndUnbindInvalidMembers(*model);
}

void Pass1Visitor::visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) {
  const auto& segments = trait->getTraitSegments();
  auto type = context->findType(*currentDocument, segments);
  if (auto model = type ? type->asModelDeclaration() : nullptr) {
    trait->setTraitModel(model);
    return;
  }
  reportError(TypeNotFound::create(segments, trait->getSourceIdOrDefault()));
  trait->setValid(false);
}

void Pass1Visitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (assignment->hasType()) {
    const auto& segments = assignment->getTypeSegments();
    // A model that holds an attribute of its own type contains itself: the
    // symbol tree reports it as a cycle between models (30004), as it does
    // for one that contains itself through another.
    auto type = context->findType(*currentDocument, segments);
    if (!type) {
      if (!context->namesUnservedImport(segments))
        reportError(TypeNotFound::create(segments, assignment->getSourceIdOrDefault()));
      assignment->setValid(false);
      return;
    }
    assignment->setType(type);
    if (auto owner = assignment->getOwningModel()) {
      owner->setIsNewSymbol(assignment->completeTargetSegmentsAsString(), assignment);
    }
  }
  for (const auto& member : assignment->getMembers()) member->accept(*this);
}

void Pass1Visitor::visitParameter(const std::shared_ptr<Parameter>& parameter) {
  const auto& segments = parameter->getTypeSegments();
  if (auto type = context->findType(*currentDocument, segments)) {
    parameter->setType(type);
    return;
  }
  reportError(TypeNotFound::create(segments, currentSourceId()));
}

void Pass1Visitor::visitParameters(const std::vector<std::shared_ptr<Parameter>>& parameters) {
  std::vector<std::string> names;
  names.reserve(parameters.size());
  for (const auto& parameter : parameters) {
    parameter->accept(*this);
    std::string name = parameter->getName();
    for (const auto& earlier : names) {
      if (earlier != name) continue;
      reportError(SemanticError::SymbolAlreadyDefined, parameter->getNameToken());
      parameter->setValid(false);
    }
    names.push_back(std::move(name));
  }
}

void Pass1Visitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& overload) {
  const Token op = overload->getOpToken();
  const size_t count = overload->getParameters().size();
  if (op.type == TokenType::Minus ? count > 2 : count != 2) {
    reportError(SemanticError::InvalidOperatorParameterCount, op);
    overload->setValid(false);
  }
  visitParameters(overload->getParameters());
  const auto& returnSegments = overload->getReturnTypeSegments();
  if (returnSegments.empty()) return;
  if (auto type = context->findType(*currentDocument, returnSegments)) {
    overload->setReturnType(type);
    return;
  }
  reportError(TypeNotFound::create(returnSegments, currentSourceId()));
  overload->setValid(false);
}

void Pass1Visitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& method) {
  visitParameters(method->getParameters());
  const auto& returnSegments = method->getReturnTypeSegments();
  if (!returnSegments.empty()) {
    auto type = context->findType(*currentDocument, returnSegments);
    if (!type) {
      reportError(TypeNotFound::create(returnSegments, currentSourceId()));
      method->setValid(false);
      return;
    }
    method->setReturnType(type);
  }
  if (auto owner = method->getOwningModel()) owner->setIsNewSymbol(method->getName(), method);
}

}  // namespace tavrin
