#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <string>

#include <tavrin/Node.h>

namespace tavrin {

// .name: value attached to a model, an assignment or an import. The value is a
// literal (string, number, true, false, or a minus over a number); readers use
// the value queries below and never evaluate it.
class Annotation : public Node, public std::enable_shared_from_this<Annotation> {
 public:
  Annotation() : Node(NodeType::Annotation) {}
  static std::shared_ptr<Annotation> create(Token identifier, std::shared_ptr<Expression> value);
  TAVRIN_NODE_CLASS(Annotation);

  // The name token, without the leading full stop.
  const Token& getIdentifier() const { return identifier_; }
  std::shared_ptr<Expression> getValue() const { return value_; }
  std::shared_ptr<Document> getOwningDocument() const { return owningDocument_; }
  void setOwningDocument(std::shared_ptr<Document> document) { owningDocument_ = std::move(document); }
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = std::move(model); }
  std::shared_ptr<VarAssignment> getOwningDeclaration() const { return owningDeclaration_; }
  void setOwningDeclaration(std::shared_ptr<VarAssignment> declaration) {
    owningDeclaration_ = std::move(declaration);
  }
  std::string getSourceIdOrDefault() const;

  bool isTrue() const;
  bool isFalse() const;
  // A plain or triple-quoted string (not a path string).
  bool isString() const;
  // A plain string whose text equals `text` exactly.
  bool isString(const std::string& text) const;
  // A plain string whose text equals `text` ignoring ASCII case.
  bool isStringCaseInsensitive(const std::string& text) const;
  // A number, or a minus over a number.
  bool isNumber() const;
  // The text between the delimiters (empty for a non-string constant).
  // Throws std::runtime_error when the value is not a constant.
  std::string asString() const;
  // The signed value. Throws std::runtime_error when not a number, and
  // std::out_of_range when the literal does not fit a double.
  double asReal() const;
  // The signed value of an integer literal. Throws std::runtime_error when
  // not an integer number, std::out_of_range when it does not fit.
  long asInt() const;
  // The value's source text ("-2.5", "\"DIRECT\""), empty for other values.
  std::string valueToString() const;

  // A copy with a copied value, sharing the owners of this annotation.
  std::shared_ptr<Annotation> clone() const;

  // Unbinds the value and releases the owner links.
  void unbind() override;

 private:
  Token identifier_;
  std::shared_ptr<Expression> value_;
  std::shared_ptr<Document> owningDocument_;
  std::shared_ptr<ModelDeclaration> owningModel_;
  std::shared_ptr<VarAssignment> owningDeclaration_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
