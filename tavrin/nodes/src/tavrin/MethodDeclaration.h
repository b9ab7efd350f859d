#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/Node.h>
#include <tavrin/TokenRun.h>

namespace tavrin {

// One named, typed parameter of a method or an operator overload.
class Parameter : public Node, public std::enable_shared_from_this<Parameter> {
 public:
  Parameter() : Node(NodeType::Parameter) {}
  static std::shared_ptr<Parameter> create(const Token& name, TokenRun typeSegments);
  TAVRIN_NODE_CLASS(Parameter);

  const Token& getNameToken() const { return name_; }
  const std::string& getName() const { return name_.lexeme; }
  std::span<const Token> getTypeSegments() const { return typeSegments_; }
  std::shared_ptr<Type> getType() const { return type_; }
  void setType(std::shared_ptr<Type> type) { type_ = std::move(type); }

  void unbind() override { type_.reset(); }

 private:
  Token name_;
  TokenRun typeSegments_;
  std::shared_ptr<Type> type_;
};

// A method signature in a model block: [static] fn name(params) [-> Type].
// The body is native; the evaluator calls it by its key.
class MethodDeclaration : public Type, public std::enable_shared_from_this<MethodDeclaration> {
 public:
  MethodDeclaration() : Type(NodeType::MethodDeclaration) {}
  static std::shared_ptr<MethodDeclaration> create(const Token& qualifier, const Token& name,
                                                   std::vector<std::shared_ptr<Parameter>> parameters,
                                                   TokenRun returnTypeSegments);
  TAVRIN_NODE_CLASS(MethodDeclaration);

  Token getQualifierToken() const { return qualifier_; }
  bool isStatic() const { return qualifier_.is(TokenType::Static); }
  const Token& getNameToken() const { return name_; }
  const std::string& getName() const { return name_.lexeme; }
  const std::vector<std::shared_ptr<Parameter>>& getParameters() const { return parameters_; }
  void appendToParameters(std::shared_ptr<Parameter> parameter) { parameters_.push_back(std::move(parameter)); }
  std::span<const Token> getReturnTypeSegments() const { return returnTypeSegments_; }
  std::shared_ptr<Type> getReturnType() const { return returnType_; }
  void setReturnType(std::shared_ptr<Type> type) { returnType_ = std::move(type); }
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = std::move(model); }
  std::string getSourceIdOrDefault() const;

  // The bare name.
  std::string toString() const override { return name_.lexeme; }
  // The owning model's key, "_", the name ("A_B_M_f"); the name alone unbound.
  std::string toKey() const override;
  // No value is of a method's type.
  bool isAssignableTo(const std::shared_ptr<Type>&) const override { return false; }

  void unbind() override;

 private:
  Token qualifier_;
  Token name_;
  std::vector<std::shared_ptr<Parameter>> parameters_;
  TokenRun returnTypeSegments_;
  std::shared_ptr<Type> returnType_;
  std::shared_ptr<ModelDeclaration> owningModel_;
};

// A document-level `operator + (a is A, b is B) -> C`; its key names the
// native implementation registered by a bundle.
class OperatorOverload : public Node, public std::enable_shared_from_this<OperatorOverload> {
 public:
  OperatorOverload() : Node(NodeType::OperatorOverload) {}
  static std::shared_ptr<OperatorOverload> create(const Token& op,
                                                  std::vector<std::shared_ptr<Parameter>> parameters,
                                                  TokenRun returnTypeSegments);
  TAVRIN_NODE_CLASS(OperatorOverload);

  Token getOpToken() const { return op_; }
  const std::vector<std::shared_ptr<Parameter>>& getParameters() const { return parameters_; }
  void appendToParameters(std::shared_ptr<Parameter> parameter) { parameters_.push_back(std::move(parameter)); }
  std::span<const Token> getReturnTypeSegments() const { return returnTypeSegments_; }
  std::shared_ptr<Type> getReturnType() const { return returnType_; }
  void setReturnType(std::shared_ptr<Type> type) { returnType_ = std::move(type); }
  std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
  void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = std::move(document); }

  // "A::B::operator_+::Math.Vec3::Real": namespace joined with "::", the
  // operator, then the display text of the first two parameter types. Empty
  // without an owning document. A parameter whose type is not resolved yet
  // contributes "<unresolved>".
  std::string toKey() const;

  void unbind() override;

 private:
  Token op_;
  std::vector<std::shared_ptr<Parameter>> parameters_;
  TokenRun returnTypeSegments_;
  std::shared_ptr<Type> returnType_;
  std::shared_ptr<Document> owningDocument_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
