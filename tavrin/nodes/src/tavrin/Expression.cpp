/*
 * Implements the expression nodes: where their source spans end, how number literals are read, and
 * how trees are copied and unbound. A span end is only a mark, followed down through children
 * until it reaches a token the node keeps or one in a separately allocated block. Each clone()
 * builds a new node from cloned parts through its factory and then copies the span marks, so those
 * marks resolve against the copy's own children. Arrays may start as a compact literal list that
 * turns into element nodes once, on first request, guarded for use from several threads.
 */
#include <tavrin/Expression.h>

#include <algorithm>
#include <atomic>
#include <cassert>
#include <charconv>
#include <mutex>
#include <new>
#include <string_view>
#include <system_error>

#include <tavrin/MethodDeclaration.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(Constant)
TAVRIN_DEFINE_ACCEPT(BinaryOp)
TAVRIN_DEFINE_ACCEPT(Unary)
TAVRIN_DEFINE_ACCEPT(Array)
TAVRIN_DEFINE_ACCEPT(Initializer)
TAVRIN_DEFINE_ACCEPT(Call)
TAVRIN_DEFINE_ACCEPT(Indexing)

// The tokens set for the span's ends, with the arena their block came from
// (null for the general heap).
struct Expression::SetTokens {
  // Kept in the block because the arena current at destruction may not be the one that supplied
  // the memory.
  NodeArena* arena;
  Token first;
  Token last;
};

// The block was built with placement new, so its destructor is called by hand and the memory goes
// back to where it came from. The arena pointer is read first, since it lives inside the block.
Expression::~Expression() {
  if (!set_) return;
  NodeArena* arena = set_->arena;
  set_->~SetTokens();
  if (arena)
    arena->deallocate(set_, sizeof(SetTokens));
  else
    ::operator delete(set_, sizeof(SetTokens));
}

Expression::SetTokens& Expression::setTokens() {
  if (!set_) {
    NodeArena* arena = NodeArena::current();
    void* memory = arena ? arena->allocate(sizeof(SetTokens), alignof(SetTokens)) : ::operator new(sizeof(SetTokens));
    set_ = ::new (memory) SetTokens{arena, {}, {}};
  }
  return *set_;
}

// Follows Child marks in a loop rather than by recursion, so a long operand chain costs no stack.
// For a + b * c with Child marks, the last end goes from the sum to the product to c, whose own
// token is returned. A Child mark needs a child that is not null.
Token Expression::spanEnd(bool last) const {
  const Expression* e = this;
  for (;;) {
    switch (e->end(last)) {
      case End::Child:
        e = e->spanChild(last);
        break;
      case End::Own: {
        const Token* own = e->ownSpanToken(last);
        return own ? *own : Token();
      }
      case End::Set:
        return last ? e->set_->last : e->set_->first;
      case End::None:
        return Token();
    }
  }
}

// One block serves both ends. The end not set here may hold a default or outdated token in it,
// which goes unread because its mark is not Set.
void Expression::setEnd(bool last, const Token& token) {
  SetTokens& set = setTokens();
  (last ? set.last : set.first) = token;
  end(last) = End::Set;
}

// Compares by identity, so the child must already be stored in this node; otherwise its token is
// copied. With a Child mark, later changes to the child's end show through here, while a copied
// token stays as it was.
void Expression::setEndFrom(bool last, const Expression& from) {
  if (&from == spanChild(last))
    end(last) = End::Child;
  else
    setEnd(last, from.spanEnd(last));
}

void Expression::copySpanTo(Expression& copy) const {
  copy.firstEnd_ = firstEnd_;
  copy.lastEnd_ = lastEnd_;
  if (set_) {
    SetTokens& set = copy.setTokens();
    set.first = set_->first;
    set.last = set_->last;
  }
}

// First and last token are the token itself.
std::shared_ptr<Constant> Constant::create(const Token& token) {
  auto node = makeNode<Constant>();
  node->token_ = token;
  node->setSpanOwn(true, true);
  // Other kinds of token keep both reads at Invalid.
  if (token.type == TokenType::Number) node->readNumber();
  return node;
}

namespace {

// Whether a number literal that lies outside the range of double is too
// small to be told from zero rather than too large: the power of ten of its
// first significant digit is negative. The lexeme is digits with an optional
// point, then an optional exponent ("e", an optional "-", digits), as the
// lexer makes it.
[[gnu::cold, gnu::noinline]] bool underflows(std::string_view lexeme) {
  // Example: "0.001e-400" has its point at 1 and first significant digit at 4, giving -3, then
  // -403 with the exponent: too small. "123e400" gives 2, then 402: too large.
  const std::size_t exponentAt = lexeme.find_first_of("eE");
  const std::string_view mantissa = lexeme.substr(0, exponentAt);
  const std::size_t point = std::min(mantissa.find('.'), mantissa.size());
  const std::size_t digit = mantissa.find_first_of("123456789");
  // A mantissa of zeros is zero whatever its exponent.
  if (digit == std::string_view::npos) return true;
  // The power of ten of that digit, then the exponent added (saturated: its
  // sign is all that matters past the range of double).
  long long power = digit < point ? static_cast<long long>(point - digit) - 1 : -static_cast<long long>(digit - point);
  if (exponentAt != std::string_view::npos) {
    std::string_view exponent = lexeme.substr(exponentAt + 1);
    const bool negative = !exponent.empty() && exponent.front() == '-';
    if (negative) exponent.remove_prefix(1);
    long long value = 0;
    // The cap is applied at each digit, so the product stays far below the limit of long long
    // however long the exponent is.
    for (char c : exponent) value = std::min(value * 10 + (c - '0'), 1000000000LL);
    power += negative ? -value : value;
  }
  return power < 0;
}

}  // namespace

Constant::NumberRead Constant::readStatus(std::errc ec) {
  if (ec == std::errc()) return NumberRead::Ok;
  return ec == std::errc::result_out_of_range ? NumberRead::OutOfRange : NumberRead::Invalid;
}

Constant::NumberRead Constant::readReal(std::string_view text, double& value) {
  const NumberRead read = readStatus(std::from_chars(text.data(), text.data() + text.size(), value).ec);
  // Too small for a double it reads as the nearest one, zero (its sign comes
  // from a minus in front); too large it stays out of range.
  if (read == NumberRead::OutOfRange && underflows(text)) {
    // from_chars leaves the value untouched when out of range, so zero must be stored here.
    value = 0;
    return NumberRead::Ok;
  }
  return read;
}

Constant::NumberRead Constant::readInt(std::string_view text, long long& value) {
  return readStatus(std::from_chars(text.data(), text.data() + text.size(), value, 10).ec);
}

// Both reads are made for every number: "2.5" gives the real 2.5 and the integer 2, both Ok. An Ok
// integer read therefore doesn't show that the literal is an integer; isInt() does.
void Constant::readNumber() {
  realRead_ = readReal(token_.lexeme, real_);
  intRead_ = readInt(token_.lexeme, int_);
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
  // Without this case the unsigned subtraction below would wrap. A triple-quoted lexeme of 4
  // characters yields its last one.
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

// False until a type is bound, even for a name that will turn out to be a model.
bool Constant::isReference() const {
  auto type = getType();
  return token_.is(TokenType::Identifier) && type && type->isModelDeclaration();
}

std::shared_ptr<BinaryOp> BinaryOp::create(std::shared_ptr<Expression> lhs, std::shared_ptr<Expression> rhs,
                                           const Token& op) {
  auto node = makeNode<BinaryOp>();
  // The operator's text is not stored, so a lexeme differing from the spelling would be lost in
  // getOperatorToken().
  assert(op.lexeme == tokenSpelling(op.type));
  node->lhs_ = std::move(lhs);
  node->rhs_ = std::move(rhs);
  node->opType_ = op.type;
  node->opLine_ = op.line;
  node->opColumn_ = op.column;
  // Both span ends are still unset here; the caller sets them, or clone() copies them.
  return node;
}

Token BinaryOp::getOperatorToken() const {
  return Token(opType_, std::string(tokenSpelling(opType_)), opLine_, opColumn_);
}

void BinaryOp::unbind() {
  overload_.reset();
  lhs_->unbind();
  rhs_->unbind();
  Expression::unbind();
}

std::shared_ptr<Expression> BinaryOp::clone() const {
  auto copy = create(lhs_->clone(), rhs_->clone(), getOperatorToken());
  copySpanTo(*copy);
  return copy;
}

std::shared_ptr<Unary> Unary::create(const Token& op, std::shared_ptr<Expression> operand) {
  auto node = makeNode<Unary>();
  node->op_ = op;
  node->operand_ = std::move(operand);
  // Must come before the next call, as it resets the last end. The operand is stored earlier
  // still, so that the last end is marked as the child's instead of copied.
  node->setSpanOwn(true, false);
  node->setLastTokenFrom(node->operand_);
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

// Only arrays made from literals allocate this. `nodes` turns true once elements_ is filled and
// never goes back.
struct Array::Literals {
  LiteralList list;
  std::once_flag made;
  std::atomic<bool> nodes{false};
};

// Constructor and destructor are defined here because the unique_ptr member needs Literals to be
// complete.
Array::Array() : ElementList(NodeType::Array) {}
Array::~Array() = default;

std::shared_ptr<Array> Array::ofLiterals(LiteralList literals, const Token& first, const Token& last) {
  auto node = make({}, first, last);
  node->literals_ = std::make_unique<Literals>();
  node->literals_->list = std::move(literals);
  return node;
}

// The acquire load pairs with the release store in makeElementNodes(): a thread that sees true
// also sees the filled elements_.
const LiteralList* Array::getLiterals() const {
  return literals_ && !literals_->nodes.load(std::memory_order_acquire) ? &literals_->list : nullptr;
}

LiteralList* Array::getLiterals() {
  return literals_ && !literals_->nodes.load(std::memory_order_acquire) ? &literals_->list : nullptr;
}

void Array::makeElementNodes() const {
  std::call_once(literals_->made, [this] {
    const LiteralList& list = literals_->list;
    std::vector<std::shared_ptr<Expression>> nodes;
    nodes.reserve(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) nodes.push_back(list.elementNode(i));
    // Made once and never changed by the others who ask, which read it only
    // after `nodes` says it is there.
    const_cast<Array*>(this)->elements_ = std::move(nodes);
    literals_->nodes.store(true, std::memory_order_release);
  });
}

const std::vector<std::shared_ptr<Expression>>& Array::getElements() const {
  if (literals_ && !literals_->nodes.load(std::memory_order_acquire)) makeElementNodes();
  return elements_;
}

void Array::appendToElements(std::shared_ptr<Expression> element) {
  // Called for its effect: the literals must become nodes first, or a later conversion would
  // overwrite elements_ and lose the appended element.
  getElements();
  elements_.push_back(std::move(element));
}

std::size_t Array::size() const {
  const LiteralList* literals = getLiterals();
  return literals ? literals->size() : elements_.size();
}

// An unbound literal list gives false, whereas an array of nodes with no elements gives true.
bool Array::elementsAssignableTo(const std::shared_ptr<Type>& target) const {
  if (const LiteralList* literals = getLiterals()) {
    const LiteralList::Binding* bound = literals->binding();
    if (!bound) return false;
    if (literals->ofCalls()) {
      // All calls in the list share one method, so a single return type answers for every element.
      auto type = bound->method ? bound->method->getReturnType() : nullptr;
      return type && type->isAssignableTo(target);
    }
    // A number type is checked only if the list holds such numbers, so a list of integers ignores
    // realType.
    return (!literals->holdsInt(0) || bound->intType->isAssignableTo(target)) &&
           (!literals->holdsReal(0) || bound->realType->isAssignableTo(target));
  }
  for (const auto& e : elements_) {
    auto type = e->getType();
    if (!type || !type->isAssignableTo(target)) return false;
  }
  return true;
}

void Array::unbind() {
  // The list outlives its conversion to nodes, so both forms are unbound.
  if (literals_) literals_->list.unbind();
  ElementList::unbind();
}

std::shared_ptr<Expression> Array::clone() const {
  const LiteralList* literals = getLiterals();
  if (!literals) return cloneList();
  // The default tokens are placeholders, replaced by copySpanTo() below. Copying the list this way
  // makes no element nodes in either array.
  auto copy = ofLiterals(literals->unboundCopy(), Token(), Token());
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
