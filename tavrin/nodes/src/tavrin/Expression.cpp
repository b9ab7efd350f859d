#include <tavrin/Expression.h>

#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Constant)
TAVRIN_DEFINE_ACCEPT(BinaryOp)
TAVRIN_DEFINE_ACCEPT(Unary)
TAVRIN_DEFINE_ACCEPT(Array)
TAVRIN_DEFINE_ACCEPT(Initializer)
TAVRIN_DEFINE_ACCEPT(Call)
TAVRIN_DEFINE_ACCEPT(Indexing)

Token Expression::getFirstToken() const {
  if (first_) return *first_;
  const Token* own = ownEnd(false);
  return own ? *own : Token();
}

Token Expression::getLastToken() const {
  if (last_) return *last_;
  const Token* own = ownEnd(true);
  return own ? *own : Token();
}

std::shared_ptr<const Token> Expression::spanToken(const std::shared_ptr<Expression>& self, bool last) const {
  if (const auto& set = last ? last_ : first_) return set;
  const Token* own = ownEnd(last);
  return own ? std::shared_ptr<const Token>(self, own) : makeNode<Token>();
}

// First and last token are the token itself.
std::shared_ptr<Constant> Constant::create(const Token& token) {
  auto node = makeNode<Constant>();
  node->token_ = token;
  node->setSpanOwn(true, true);
  return node;
}

bool Constant::isInt() const { return token_.lexeme.find_first_of(".eE") == std::string::npos; }

std::string Constant::asString() const {
  std::size_t front = 0;
  std::size_t back = 0;
  switch (token_.type) {
    case TokenType::String:
      front = back = 1;
      break;
    case TokenType::AtString:
      front = 2;
      back = 1;
      break;
    case TokenType::MultiLineString:
      front = back = 3;
      break;
    default:
      return {};
  }
  const std::string& text = token_.lexeme;
  if (text.size() < front + back) return text.substr(front);  // throws when shorter than `front`
  return text.substr(front, text.size() - front - back);
}

void Constant::unbind() {
  boundNode_.reset();
  Expression::unbind();
}

std::shared_ptr<Expression> Constant::clone() const {
  auto copy = create(token_);
  copySpanTo(*copy);
  return copy;
}

bool Constant::isReference() const {
  auto type = getType();
  return token_.is(TokenType::Identifier) && type && type->isModelDeclaration();
}

std::shared_ptr<BinaryOp> BinaryOp::create(std::shared_ptr<Expression> lhs, std::shared_ptr<Expression> rhs,
                                           const Token& op) {
  auto node = makeNode<BinaryOp>();
  node->lhs_ = std::move(lhs);
  node->rhs_ = std::move(rhs);
  node->op_ = op;
  return node;
}

void BinaryOp::unbind() {
  overload_.reset();
  lhs_->unbind();
  rhs_->unbind();
  Expression::unbind();
}

std::shared_ptr<Expression> BinaryOp::clone() const {
  auto copy = create(lhs_->clone(), rhs_->clone(), op_);
  copySpanTo(*copy);
  return copy;
}

std::shared_ptr<Unary> Unary::create(const Token& op, std::shared_ptr<Expression> operand) {
  auto node = makeNode<Unary>();
  node->op_ = op;
  node->setSpanOwn(true, false);
  node->setLastTokenFrom(operand);
  node->operand_ = std::move(operand);
  return node;
}

void Unary::unbind() {
  overload_.reset();
  operand_->unbind();
  Expression::unbind();
}

std::shared_ptr<Expression> Unary::clone() const {
  auto copy = create(op_, operand_->clone());
  copySpanTo(*copy);
  return copy;
}

std::shared_ptr<Call> Call::create(std::shared_ptr<Expression> receiver,
                                   std::vector<std::shared_ptr<Expression>> arguments) {
  auto node = makeNode<Call>();
  node->receiver_ = std::move(receiver);
  node->arguments_ = std::move(arguments);
  return node;
}

void Call::unbind() {
  method_.reset();
  receiver_->unbind();
  for (auto& a : arguments_) a->unbind();
  Expression::unbind();
}

std::shared_ptr<Expression> Call::clone() const {
  std::vector<std::shared_ptr<Expression>> arguments;
  arguments.reserve(arguments_.size());
  for (const auto& a : arguments_) arguments.push_back(a->clone());
  auto copy = create(receiver_->clone(), std::move(arguments));
  copySpanTo(*copy);
  return copy;
}

std::shared_ptr<Indexing> Indexing::create(std::shared_ptr<Expression> receiver, std::shared_ptr<Expression> index) {
  return makeNode<Indexing>(std::move(receiver), std::move(index));
}

void Indexing::unbind() {
  receiver_->unbind();
  index_->unbind();
  Expression::unbind();
}

std::shared_ptr<Expression> Indexing::clone() const {
  auto copy = create(receiver_->clone(), index_->clone());
  copySpanTo(*copy);
  return copy;
}

}  // namespace tavrin
