/*
 * Builds the nodes for method signatures, operator overloads and their parameters, and derives the
 * string keys that name their native implementations. The factories store tokens and type segments
 * alone; resolved types and owners arrive later through setters. A key is computed afresh on each
 * call from the owner, so it changes once an owner is set or dropped by unbinding.
 */
#include <tavrin/MethodDeclaration.h>

#include <tavrin/Document.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Parameter)
TAVRIN_DEFINE_ACCEPT(MethodDeclaration)
TAVRIN_DEFINE_ACCEPT(OperatorOverload)

std::shared_ptr<Parameter> Parameter::create(const Token& name, TokenRun typeSegments) {
  auto node = makeNode<Parameter>();
  node->name_ = name;
  node->typeSegments_ = std::move(typeSegments);
  return node;
}

std::shared_ptr<MethodDeclaration> MethodDeclaration::create(const Token& qualifier, const Token& name,
                                                             std::vector<std::shared_ptr<Parameter>> parameters,
                                                             TokenRun returnTypeSegments) {
  auto node = makeNode<MethodDeclaration>();
  node->qualifier_ = qualifier;
  node->name_ = name;
  node->parameters_ = std::move(parameters);
  node->returnTypeSegments_ = std::move(returnTypeSegments);
  return node;
}

std::string MethodDeclaration::getSourceIdOrDefault() const {
  return owningModel_ ? owningModel_->getSourceIdOrDefault() : std::string();
}

std::string MethodDeclaration::toKey() const {
  // Parameters play no part in the key, so two methods of one model with the same name share it.
  if (!owningModel_) return name_.lexeme;
  return owningModel_->toKey() + "_" + name_.lexeme;
}

void MethodDeclaration::unbind() {
  // The model holds its methods as members and this link points back at it, so neither would be
  // freed while both links stand.
  owningModel_.reset();
  returnType_.reset();
  for (auto& p : parameters_) p->unbind();
}

std::shared_ptr<OperatorOverload> OperatorOverload::create(const Token& op,
                                                           std::vector<std::shared_ptr<Parameter>> parameters,
                                                           TokenRun returnTypeSegments) {
  auto node = makeNode<OperatorOverload>();
  node->op_ = op;
  node->parameters_ = std::move(parameters);
  node->returnTypeSegments_ = std::move(returnTypeSegments);
  return node;
}

std::string OperatorOverload::toKey() const {
  if (!owningDocument_) return {};
  std::string key = owningDocument_->joinNamespace("::");
  key += "::operator_";
  key += op_.lexeme;
  // Parameters past the second do not tell overloads apart. With one parameter of type Real,
  // operator - in A::B gives "A::B::operator_-::Real".
  for (std::size_t i = 0; i < parameters_.size() && i < 2; ++i) {
    key += "::";
    auto type = parameters_[i]->getType();
    // The key is final only once the parameter types are set.
    key += type ? type->toString() : std::string("<unresolved>");
  }
  return key;
}

void OperatorOverload::unbind() {
  owningDocument_.reset();
  returnType_.reset();
  for (auto& p : parameters_) p->unbind();
}

}  // namespace tavrin
