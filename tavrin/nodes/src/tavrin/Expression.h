#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <tavrin/LiteralList.h>
#include <tavrin/Node.h>

namespace tavrin {

// Base of every value written in a model. Carries the source span it covers
// (first and last token, for diagnostics) and the type the analysis binds.
//
// Most span ends cost no storage: an expression whose span starts or ends
// where a child of it does reads that child's end (the operands of a binary
// operation, the receiver of an access, call or indexing, the operand of a
// prefix minus), and one whose span starts or ends with a token it keeps
// anyway (a literal, the operator of a prefix minus, the member name of a
// member access) only marks that. Tokens set for an end otherwise (brackets,
// parentheses) live in a block made for the expressions that have any.
class Expression : public Node {
 public:
  explicit Expression(NodeType type) : Node(type) {}
  ~Expression() override;

  Token getFirstToken() const { return spanEnd(false); }
  Token getLastToken() const { return spanEnd(true); }
  void setFirstToken(const Token& token) { setEnd(false, token); }
  void setLastToken(const Token& token) { setEnd(true, token); }
  // Ends the span with the token this expression keeps itself (see above).
  void setLastTokenOwn() { lastEnd_ = End::Own; }
  // The same as setting `from`'s first (last) token; when `from` is the child
  // the span starts (ends) with, the end is read from it instead of copied.
  void setFirstTokenFrom(const std::shared_ptr<Expression>& from) { setEndFrom(false, *from); }
  void setLastTokenFrom(const std::shared_ptr<Expression>& from) { setEndFrom(true, *from); }

  const std::shared_ptr<Type>& getType() const { return type_; }
  void setType(std::shared_ptr<Type> type) { type_ = std::move(type); }

  void unbind() override { type_.reset(); }

  // A deep copy of the written expression: children are cloned, bound links
  // stay empty, the copy is valid and keeps the source span of the original.
  virtual std::shared_ptr<Expression> clone() const = 0;

  // Whether the expression only names a model-typed object declared elsewhere.
  virtual bool isReference() const { return false; }

  static bool classof(const Node* n);

 protected:
  // Gives a copy the span of the expression it was made from.
  void copySpanTo(Expression& copy) const;
  // The token this expression keeps that its span may start (end) with.
  virtual const Token* ownSpanToken(bool /*last*/) const { return nullptr; }
  // The child whose first (last) token the span may start (end) with.
  virtual const Expression* spanChild(bool /*last*/) const { return nullptr; }
  void setSpanOwn(bool first, bool last) {
    firstEnd_ = first ? End::Own : End::None;
    lastEnd_ = last ? End::Own : End::None;
  }

 private:
  // Where an end of the span is found: nowhere (a default token), in the
  // expression's own token, in its child's end, or in the block of set tokens.
  enum class End : std::uint8_t { None, Own, Child, Set };
  struct SetTokens;

  End& end(bool last) { return last ? lastEnd_ : firstEnd_; }
  End end(bool last) const { return last ? lastEnd_ : firstEnd_; }
  Token spanEnd(bool last) const;
  void setEnd(bool last, const Token& token);
  void setEndFrom(bool last, const Expression& from);
  SetTokens& setTokens();

  // The ends first: they fit in the padding at the end of Node.
  End firstEnd_ = End::None;
  End lastEnd_ = End::None;
  std::shared_ptr<Type> type_;
  SetTokens* set_ = nullptr;
};

// A literal (number, string, triple-quoted string, true, false) or a name.
class Constant : public Expression, public std::enable_shared_from_this<Constant> {
 public:
  Constant() : Expression(NodeType::Constant) {}
  // First and last token are the token itself.
  static std::shared_ptr<Constant> create(const Token& token);
  TAVRIN_NODE_CLASS(Constant);

  const Token& getToken() const { return token_; }
  // The declaration a name resolves to (an assignment or a model); null for
  // literals and before binding.
  std::shared_ptr<Node> getBoundNode() const { return boundNode_; }
  void setBoundNode(std::shared_ptr<Node> node) { boundNode_ = std::move(node); }

  // True when the lexeme holds none of ".eE" (an integer number literal).
  bool isInt() const;

  // How a number literal's lexeme reads as a real or an integer: its leading
  // digits are read and the rest ignored, as the standard conversions do.
  // Read once when the node is made, so evaluating the literal parses nothing.
  // A real too small for a double reads as 0; only one too large is out of
  // range.
  enum class NumberRead : std::uint8_t { Ok, OutOfRange, Invalid };
  NumberRead realRead() const { return realRead_; }
  NumberRead intRead() const { return intRead_; }
  // The values read; meaningful when the matching read is Ok.
  double realValue() const { return real_; }
  long long intValue() const { return int_; }
  // How a number literal's text reads as a real (an integer), as above.
  static NumberRead readReal(std::string_view text, double& value);
  static NumberRead readInt(std::string_view text, long long& value);
  // The text between the delimiters of a string, path string or triple-quoted
  // string; empty for other kinds. Throws std::out_of_range when the lexeme is
  // shorter than its opening delimiter.
  std::string asString() const;

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;
  bool isReference() const override;

 protected:
  const Token* ownSpanToken(bool) const override { return &token_; }

 private:
  void readNumber();
  static NumberRead readStatus(std::errc ec);

  Token token_;
  std::shared_ptr<Node> boundNode_;
  double real_ = 0;
  long long int_ = 0;
  NumberRead realRead_ = NumberRead::Invalid;
  NumberRead intRead_ = NumberRead::Invalid;
};

// lhs op rhs, for op one of + - * /.
class BinaryOp : public Expression, public std::enable_shared_from_this<BinaryOp> {
 public:
  BinaryOp() : Expression(NodeType::BinaryOp) {}
  static std::shared_ptr<BinaryOp> create(std::shared_ptr<Expression> lhs, std::shared_ptr<Expression> rhs,
                                          const Token& op);
  TAVRIN_NODE_CLASS(BinaryOp);

  // Rebuilt from the operator's kind and position: its text is the
  // operator's spelling.
  Token getOperatorToken() const;
  std::string getOpStr() const { return std::string(tokenSpelling(opType_)); }
  std::shared_ptr<Expression> getLhs() const { return lhs_; }
  std::shared_ptr<Expression> getRhs() const { return rhs_; }
  std::shared_ptr<OperatorOverload> getOverloadedOperator() const { return overload_; }
  void setOverloadedOperator(std::shared_ptr<OperatorOverload> overload) { overload_ = std::move(overload); }

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 protected:
  const Expression* spanChild(bool last) const override { return last ? rhs_.get() : lhs_.get(); }

 private:
  TokenType opType_ = TokenType::Unset;
  Token::Position opLine_ = 0;
  Token::Position opColumn_ = 0;
  std::shared_ptr<Expression> lhs_;
  std::shared_ptr<Expression> rhs_;
  std::shared_ptr<OperatorOverload> overload_;
};

// A prefix minus.
class Unary : public Expression, public std::enable_shared_from_this<Unary> {
 public:
  Unary() : Expression(NodeType::Unary) {}
  // First token is the operator, last token the operand's last token.
  static std::shared_ptr<Unary> create(const Token& op, std::shared_ptr<Expression> operand);
  TAVRIN_NODE_CLASS(Unary);

  Token getOperatorToken() const { return op_; }
  std::string getOpStr() const { return op_.lexeme; }
  std::shared_ptr<Expression> getOperand() const { return operand_; }
  void setOperand(std::shared_ptr<Expression> operand) { operand_ = std::move(operand); }
  std::shared_ptr<OperatorOverload> getOverloadedOperator() const { return overload_; }
  void setOverloadedOperator(std::shared_ptr<OperatorOverload> overload) { overload_ = std::move(overload); }

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 protected:
  const Token* ownSpanToken(bool last) const override { return last ? nullptr : &op_; }
  const Expression* spanChild(bool last) const override { return last ? operand_.get() : nullptr; }

 private:
  Token op_;
  std::shared_ptr<Expression> operand_;
  std::shared_ptr<OperatorOverload> overload_;
};

// Elements between brackets ([...] for Array, {...} for Initializer).
template <typename Derived>
class ElementList : public Expression, public std::enable_shared_from_this<Derived> {
 public:
  using Expression::Expression;
  const std::vector<std::shared_ptr<Expression>>& getElements() const { return elements_; }
  void appendToElements(std::shared_ptr<Expression> element) { elements_.push_back(std::move(element)); }

  void unbind() override {
    for (auto& e : elements_) e->unbind();
    Expression::unbind();
  }

 protected:
  static std::shared_ptr<Derived> make(std::vector<std::shared_ptr<Expression>> elements, const Token& first,
                                       const Token& last) {
    auto node = makeNode<Derived>();
    node->elements_ = std::move(elements);
    node->setFirstToken(first);
    node->setLastToken(last);
    return node;
  }
  std::shared_ptr<Expression> cloneList() const {
    auto node = makeNode<Derived>();
    node->elements_.reserve(elements_.size());
    for (const auto& e : elements_) node->elements_.push_back(e->clone());
    copySpanTo(*node);
    return node;
  }

  std::vector<std::shared_ptr<Expression>> elements_;
};

// An array literal: [a, b, c]. A list of plain literals (numbers, or calls
// of one name with numbers for arguments) may be held as a LiteralList
// instead of a node per element: getLiterals() gives it. getElements() makes
// the elements' nodes of it when first asked (once, whichever thread asks
// first), and from then on the list is read through them.
class Array : public ElementList<Array> {
 public:
  Array();
  ~Array() override;
  static std::shared_ptr<Array> create(std::vector<std::shared_ptr<Expression>> elements, const Token& first,
                                       const Token& last) {
    return make(std::move(elements), first, last);
  }
  static std::shared_ptr<Array> ofLiterals(LiteralList literals, const Token& first, const Token& last);
  TAVRIN_NODE_CLASS(Array);

  // The literals while the elements are held as such; null otherwise.
  const LiteralList* getLiterals() const;
  LiteralList* getLiterals();
  const std::vector<std::shared_ptr<Expression>>& getElements() const;
  void appendToElements(std::shared_ptr<Expression> element);
  // The number of elements (no nodes are made for it).
  std::size_t size() const;
  // Whether the type of every element may stand where `target` is declared;
  // false when an element has none.
  bool elementsAssignableTo(const std::shared_ptr<Type>& target) const;

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 private:
  struct Literals;
  void makeElementNodes() const;

  std::unique_ptr<Literals> literals_;
};

// An initializer: {a, b, c}, filling a model's attributes by position.
class Initializer : public ElementList<Initializer> {
 public:
  Initializer() : ElementList(NodeType::Initializer) {}
  static std::shared_ptr<Initializer> create(std::vector<std::shared_ptr<Expression>> elements,
                                             const Token& first, const Token& last) {
    return make(std::move(elements), first, last);
  }
  TAVRIN_NODE_CLASS(Initializer);
  std::shared_ptr<Expression> clone() const override { return cloneList(); }
};

// receiver(arguments): the receiver names the method (a.b.f for a.b.f(x)).
class Call : public Expression, public std::enable_shared_from_this<Call> {
 public:
  Call() : Expression(NodeType::Call) {}
  static std::shared_ptr<Call> create(std::shared_ptr<Expression> receiver,
                                      std::vector<std::shared_ptr<Expression>> arguments);
  TAVRIN_NODE_CLASS(Call);

  std::shared_ptr<Expression> getReceiver() const { return receiver_; }
  void setReceiver(std::shared_ptr<Expression> receiver) { receiver_ = std::move(receiver); }
  std::shared_ptr<MethodDeclaration> getMethod() const { return method_; }
  void setMethod(std::shared_ptr<MethodDeclaration> method) { method_ = std::move(method); }
  const std::vector<std::shared_ptr<Expression>>& getArguments() const { return arguments_; }
  void appendToArguments(std::shared_ptr<Expression> argument) { arguments_.push_back(std::move(argument)); }

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 protected:
  const Expression* spanChild(bool last) const override { return last ? nullptr : receiver_.get(); }

 private:
  std::shared_ptr<Expression> receiver_;
  std::shared_ptr<MethodDeclaration> method_;
  std::vector<std::shared_ptr<Expression>> arguments_;
};

// receiver[index].
class Indexing : public Expression, public std::enable_shared_from_this<Indexing> {
 public:
  Indexing() : Expression(NodeType::Indexing) {}
  Indexing(std::shared_ptr<Expression>&& receiver, std::shared_ptr<Expression>&& index)
      : Expression(NodeType::Indexing), receiver_(std::move(receiver)), index_(std::move(index)) {}
  static std::shared_ptr<Indexing> create(std::shared_ptr<Expression> receiver, std::shared_ptr<Expression> index);
  TAVRIN_NODE_CLASS(Indexing);

  std::shared_ptr<Expression> getReceiver() const { return receiver_; }
  std::shared_ptr<Expression> getIndex() const { return index_; }

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 protected:
  const Expression* spanChild(bool last) const override { return last ? nullptr : receiver_.get(); }

 private:
  std::shared_ptr<Expression> receiver_;
  std::shared_ptr<Expression> index_;
};

inline bool Expression::classof(const Node* n) {
  switch (n->getNodeType()) {
    case NodeType::Constant:
    case NodeType::BinaryOp:
    case NodeType::Unary:
    case NodeType::Array:
    case NodeType::MemberAccess:
    case NodeType::Call:
    case NodeType::Indexing:
    case NodeType::Initializer:
      return true;
    default:
      return false;
  }
}

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
