/*
 * Answers questions about an annotation's value straight from its literal tokens, without
 * evaluating anything. The queries look for a constant, and the numeric ones also for a number
 * under a unary operator. The is-queries return false on a value of another kind, while asString,
 * asReal and asInt throw, so callers test first or catch. The annotation also holds links to its
 * owners, which clone shares and unbind drops.
 */
#include <tavrin/Annotation.h>

#include <cctype>
#include <stdexcept>

#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Annotation)

namespace {

// Gives null for any other kind of node, so callers must test the result before reading its token.
const Constant* constantOf(const Expression* value) {
  return isa<Constant>(value) ? static_cast<const Constant*>(value) : nullptr;
}

// The number constant under a unary operator, or null.
const Constant* negatedNumber(const Expression* value) {
  if (!isa<Unary>(value)) return nullptr;
  auto* c = constantOf(static_cast<const Unary*>(value)->getOperand().get());
  return c && c->getToken().is(TokenType::Number) ? c : nullptr;
}

[[noreturn]] void notANumber() { throw std::runtime_error("token xxx was not a number"); }

}  // namespace

std::shared_ptr<Annotation> Annotation::create(Token identifier, std::shared_ptr<Expression> value) {
  auto node = makeNode<Annotation>();
  node->identifier_ = std::move(identifier);
  node->value_ = std::move(value);
  return node;
}

std::string Annotation::getSourceIdOrDefault() const {
  return sourceIdOfOwners(owningDocument_.get(), owningModel_.get(), owningDeclaration_.get());
}

bool Annotation::isTrue() const {
  auto* c = constantOf(value_.get());
  return c && c->getToken().is(TokenType::True);
}

bool Annotation::isFalse() const {
  auto* c = constantOf(value_.get());
  return c && c->getToken().is(TokenType::False);
}

bool Annotation::isString() const {
  auto* c = constantOf(value_.get());
  return c && c->getToken().isOneOf(TokenType::String, TokenType::MultiLineString);
}

// Only a plain string can match here; a triple-quoted one gives false even with equal text.
bool Annotation::isString(const std::string& text) const {
  auto* c = constantOf(value_.get());
  return c && c->getToken().is(TokenType::String) && c->asString() == text;
}

bool Annotation::isStringCaseInsensitive(const std::string& text) const {
  auto* c = constantOf(value_.get());
  if (!c || c->getToken().isNot(TokenType::String)) return false;
  const std::string& lexeme = c->getToken().lexeme;
  // The lexeme still has its two quotes, so "DIRECT" has 8 characters against 6 in the text, and
  // the loop reads it from index 1.
  if (lexeme.size() != text.size() + 2) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // std::tolower is undefined for negative values other than EOF, which a plain char can hold,
    // hence the unsigned char.
    auto a = static_cast<unsigned char>(lexeme[i + 1]);
    auto b = static_cast<unsigned char>(text[i]);
    if (std::tolower(a) != std::tolower(b)) return false;
  }
  return true;
}

bool Annotation::isNumber() const {
  auto* c = constantOf(value_.get());
  return (c && c->getToken().is(TokenType::Number)) || negatedNumber(value_.get());
}

std::string Annotation::asString() const {
  auto* c = constantOf(value_.get());
  if (!c) throw std::runtime_error("token xxx was not a string");
  return c->asString();
}

double Annotation::asReal() const {
  // The literal as a value reads it: too small for a double it is zero, too
  // large it is out of range (which the analysis has said at its place).
  auto read = [](const Constant& c) {
    // Tested before the general check, which would otherwise turn an out-of-range literal into the
    // "not a number" error.
    if (c.realRead() == Constant::NumberRead::OutOfRange) throw std::out_of_range("Real literal out of range");
    if (c.realRead() != Constant::NumberRead::Ok) notANumber();
    return c.realValue();
  };
  // The sign is not part of the number token: for -2.5 the constant reads 2.5 and is negated here.
  if (auto* n = negatedNumber(value_.get())) return -read(*n);
  auto* c = constantOf(value_.get());
  if (!c || c->getToken().isNot(TokenType::Number)) notANumber();
  return read(*c);
}

long Annotation::asInt() const {
  if (auto* n = negatedNumber(value_.get())) {
    if (!n->isInt()) notANumber();
    return -std::stol(n->getToken().lexeme, nullptr, 10);
  }
  auto* c = constantOf(value_.get());
  if (!c || c->getToken().isNot(TokenType::Number) || !c->isInt()) notANumber();
  // Base 10 is fixed, so leading zeros do not mean octal: 010 is 10. std::stol itself throws
  // std::out_of_range when the digits do not fit a long.
  return std::stol(c->getToken().lexeme, nullptr, 10);
}

// Strings keep their quotes, as the lexeme is returned unchanged. A unary value is joined without
// a space, whatever constant it stands over.
std::string Annotation::valueToString() const {
  if (auto* c = constantOf(value_.get())) return c->getToken().lexeme;
  if (isa<Unary>(value_.get())) {
    auto* u = static_cast<const Unary*>(value_.get());
    if (auto* c = constantOf(u->getOperand().get())) return u->getOperatorToken().lexeme + c->getToken().lexeme;
  }
  return {};
}

std::shared_ptr<Annotation> Annotation::clone() const {
  auto copy = create(identifier_, value_ ? value_->clone() : nullptr);
  copy->owningDocument_ = owningDocument_;
  copy->owningModel_ = owningModel_;
  copy->owningDeclaration_ = owningDeclaration_;
  return copy;
}

// The owner links are shared pointers, so an owner that also holds this annotation cannot be freed
// until they are dropped.
void Annotation::unbind() {
  owningDocument_.reset();
  owningModel_.reset();
  owningDeclaration_.reset();
  if (value_) value_->unbind();
}

}  // namespace tavrin
