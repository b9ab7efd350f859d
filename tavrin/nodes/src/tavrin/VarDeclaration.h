#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <string>
#include <vector>

#include <tavrin/Node.h>

namespace tavrin {

// The declaration of an attribute as a node of its own. Attribute lines are
// all built as VarAssignment; this kind stays part of the tree's vocabulary.
class VarDeclaration : public Node, public std::enable_shared_from_this<VarDeclaration> {
 public:
  VarDeclaration() : Node(NodeType::VarDeclaration) {}
  static std::shared_ptr<VarDeclaration> create(const Token& name, const Token& typeModifier,
                                                const Token& typeQualifier, const std::vector<Token>& typeSegments,
                                                std::shared_ptr<Expression> value);
  TAVRIN_NODE_CLASS(VarDeclaration);

  const Token& getNameToken() const { return name_; }
  const std::string& getName() const { return name_.lexeme; }
  // Replaces the lexeme only; the position stays.
  void setName(const std::string& name) { name_.lexeme = name; }
  Token getTypeModifier() const { return typeModifier_; }
  Token getTypeQualifier() const { return typeQualifier_; }
  bool isExternal() const { return typeQualifier_.is(TokenType::External); }
  const std::vector<Token>& getTypeSegments() const { return typeSegments_; }
  std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }
  std::shared_ptr<Type> getType() const { return type_; }
  void setType(std::shared_ptr<Type> type) { type_ = std::move(type); }
  std::shared_ptr<Type> getPreviousType() const { return previousType_; }
  void setPreviousType(std::shared_ptr<Type> type) { previousType_ = std::move(type); }
  std::shared_ptr<Expression> getValue() const { return value_; }
  void setValue(std::shared_ptr<Expression> value);
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = std::move(model); }
  std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
  void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = std::move(document); }

  // Drops owners and type, unbinds the value; the previous type stays.
  void unbind() override;

 private:
  Token name_;
  Token typeModifier_;
  Token typeQualifier_;
  std::vector<Token> typeSegments_;
  std::shared_ptr<Expression> value_;
  std::shared_ptr<Type> type_;
  std::shared_ptr<Type> previousType_;
  std::shared_ptr<ModelDeclaration> owningModel_;
  std::shared_ptr<Document> owningDocument_;
};

// Builders of expressions for generated source.
class NodeBuilder {
 public:
  // a.b.c as the access c on the access b on the constant a; a single token
  // gives the constant, an empty list null.
  static std::shared_ptr<Expression> reference(const std::vector<Token>& segments);
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
