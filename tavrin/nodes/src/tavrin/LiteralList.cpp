/*
 * Stores long lists of number literals, or of calls taking only numbers, in parallel arrays
 * indexed by number, and turns elements back into syntax nodes or text on request. Appending goes
 * through addElement, which keeps the arrays in step; a number's element is its index divided by
 * the arity, its argument place the remainder. Reading joins a slice of the shared text with a
 * line from a table of line changes, and a cursor carried between reads spares the search. A
 * binding, if set, adds types and the called method to the nodes built.
 */
#include <tavrin/LiteralList.h>

#include <algorithm>
#include <limits>

#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>

namespace tavrin {

namespace {

// Whether a number literal's text holds none of ".eE" (read a byte at a
// time: a search for any of a set costs a call per byte).
bool isIntText(std::string_view text) {
  for (char c : text)
    if (c == '.' || c == 'e' || c == 'E') return false;
  return true;
}

}  // namespace

LiteralList::LiteralList(std::vector<std::string> segments, std::size_t arity)
    : segments_(std::move(segments)), arity_(arity) {}

bool LiteralList::addElement(std::span<const Written> numbers, const CallSite* call) {
  // The total is checked before anything is appended, so a refusal leaves no half-added element.
  // The limit comes from ends_, which holds 32-bit offsets into texts_.
  std::size_t bytes = texts_.size();
  for (const Written& n : numbers) bytes += n.number->lexeme.size();
  if (bytes > std::numeric_limits<std::uint32_t>::max()) return false;
  for (const Written& n : numbers) addNumber(*n.number, n.negated);
  if (call) calls_.push_back(*call);
  return true;
}

void LiteralList::addNumber(const Token& number, bool negated) {
  const std::string& text = number.lexeme;
  const auto index = static_cast<std::uint32_t>(columns_.size());
  if (lines_.empty() || lines_.back().line != number.line) lines_.push_back({index, number.line});
  texts_ += text;
  ends_.push_back(static_cast<std::uint32_t>(texts_.size()));
  columns_.push_back(number.column);
  negated_.push_back(negated);
  const bool isInt = isIntText(text);
  ints_.push_back(isInt);
  // With arity 3, index 4 falls on place 1. This holds only if each earlier element brought
  // exactly arity_ numbers.
  const std::size_t place = index % arity_;
  if (kinds_.size() <= place) kinds_.resize(place + 1);
  kinds_[place] |= isInt ? 1 : 2;
}

void LiteralList::shrink() {
  texts_.shrink_to_fit();
  ends_.shrink_to_fit();
  columns_.shrink_to_fit();
  negated_.shrink_to_fit();
  ints_.shrink_to_fit();
  lines_.shrink_to_fit();
  calls_.shrink_to_fit();
}

// The cursor only moves forward, so it must not start beyond the entry that holds index. The text
// returned is a view into texts_, which adding an element may invalidate.
LiteralList::Number LiteralList::number(std::size_t index, std::size_t& cursor) const {
  while (cursor + 1 < lines_.size() && lines_[cursor + 1].first <= index) ++cursor;
  // Texts "1" and "2.5" end at 1 and 4, so number 1 is the three characters from offset 1.
  const std::uint32_t begin = index == 0 ? 0 : ends_[index - 1];
  return {std::string_view(texts_).substr(begin, ends_[index] - begin), lines_[cursor].line, columns_[index],
          negated_[index], ints_[index]};
}

std::size_t LiteralList::lineEntryOf(std::size_t index) const {
  // Finds the first entry starting after index and steps back one: with entries starting at 0 and
  // 2, index 1 gives entry 0. The first entry starts at 0, so the subtraction cannot wrap unless
  // the list is empty.
  auto after = std::upper_bound(lines_.begin(), lines_.end(), index,
                                [](std::size_t i, const LineStart& start) { return i < start.first; });
  return static_cast<std::size_t>(after - lines_.begin()) - 1;
}

LiteralList::Number LiteralList::number(std::size_t index) const {
  std::size_t cursor = lineEntryOf(index);
  return number(index, cursor);
}

LiteralList::Position LiteralList::segmentColumn(std::size_t element, std::size_t segment) const {
  std::size_t column = calls_[element].column;
  // The added 1 is the dot: for Math.Vec3.from_xyz at column 5, segment 2 stands at 5 + 5 + 5 =
  // 15.
  for (std::size_t k = 0; k < segment; ++k) column += segments_[k].size() + 1;
  return Token::position(column);
}

bool LiteralList::holdsInt(std::size_t place) const { return place < kinds_.size() && (kinds_[place] & 1) != 0; }
bool LiteralList::holdsReal(std::size_t place) const { return place < kinds_.size() && (kinds_[place] & 2) != 0; }

std::shared_ptr<Expression> LiteralList::numberNode(const Number& number) const {
  auto constant = Constant::create(Token(TokenType::Number, std::string(number.text), number.line, number.column));
  if (binding_) constant->setType(number.isInt ? binding_->intType : binding_->realType);
  if (!number.negated) return constant;
  auto negated = Unary::create(Token(TokenType::Minus, "-", number.line, number.column - 1), constant);
  if (binding_) negated->setType(constant->getType());
  return negated;
}

std::shared_ptr<Expression> LiteralList::elementNode(std::size_t element) const {
  if (!ofCalls()) return numberNode(number(element));
  // As the parser reads "a.b.c(...)": the name a chain of member accesses
  // on an identifier, each ending with its own member token.
  const CallSite& site = calls_[element];
  std::shared_ptr<Expression> receiver =
      Constant::create(Token(TokenType::Identifier, segments_[0], site.line, site.column));
  for (std::size_t k = 1; k < segments_.size(); ++k) {
    auto access = MemberAccess::create(
        receiver, Token(TokenType::Identifier, segments_[k], site.line, segmentColumn(element, k)));
    // Has to come before the move below, while receiver is still the inner part of the name.
    access->setFirstTokenFrom(receiver);
    access->setLastTokenOwn();
    receiver = std::move(access);
  }
  std::vector<std::shared_ptr<Expression>> arguments;
  arguments.reserve(arity_);
  const std::size_t first = element * arity_;
  std::size_t cursor = lineEntryOf(first);
  for (std::size_t p = 0; p < arity_; ++p) arguments.push_back(numberNode(number(first + p, cursor)));
  auto call = Call::create(receiver, std::move(arguments));
  call->setFirstTokenFrom(receiver);
  call->setLastToken(Token(TokenType::RightParen, ")", site.closeLine, site.closeColumn));
  if (binding_ && binding_->method) {
    // As a static call binds: the call to the method and its result, the
    // name to the method.
    call->setType(binding_->method->getReturnType());
    call->setMethod(binding_->method);
    receiver->setType(binding_->method);
  }
  return call;
}

void LiteralList::write(std::string& out, std::size_t from, std::size_t to) const {
  // An empty list has no line entry to find, so an empty range must leave before the lookup.
  if (from >= to) return;
  std::size_t cursor = lineEntryOf(from * arity_);
  auto putNumber = [&](std::size_t index) {
    const Number n = number(index, cursor);
    if (n.negated) out += '-';
    out += n.text;
  };
  for (std::size_t element = from; element < to; ++element) {
    // Tests the place in the list, not in the range, so writing 0 to 2 and then 2 to 4 gives the
    // same text as 0 to 4.
    if (element > 0) out += ", ";
    if (!ofCalls()) {
      putNumber(element);
      continue;
    }
    for (std::size_t k = 0; k < segments_.size(); ++k) {
      if (k > 0) out += '.';
      out += writtenName(segments_[k]);
    }
    out += '(';
    for (std::size_t p = 0; p < arity_; ++p) {
      if (p > 0) out += ", ";
      putNumber(element * arity_ + p);
    }
    out += ')';
  }
}

LiteralList LiteralList::unboundCopy() const {
  LiteralList copy = *this;
  // The copy shares the Binding object at first; resetting its pointer leaves this list bound.
  copy.binding_.reset();
  return copy;
}

}  // namespace tavrin
