#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/Token.h>

namespace tavrin {

class Expression;
class MethodDeclaration;
class Type;

// The elements of a list literal that are all plain literals, held as texts
// and positions rather than as a node each: number literals, each maybe just
// after a minus ("1", "-2.5"), or calls of one dotted name whose arguments
// are such numbers ("Math.Vec3.from_xyz(1, -2, 3.5)"), as the indices and
// vertices of a mesh written into a model are. A node per number costs some
// fifteen times the bytes the number is written in; here a number costs its
// text and a few bytes.
//
// A number keeps its text, its position and whether a minus stands right
// before it; a call keeps the position of its first token (the segments of
// its name stand side by side on that line) and of its closing parenthesis.
// The parser makes such a list of a long list literal whose elements allow
// it; `elementNode` makes of an element the very nodes the parser makes of
// its text. The analysis binds the list as a whole (`bind`) where that binds
// each element as its nodes would be bound, and the evaluation gives each
// element the value and the diagnostics its nodes would give.
class LiteralList {
 public:
  using Position = Token::Position;

  struct Number {
    std::string_view text;
    Position line;
    Position column;  // of its first digit; a minus stands just before it
    bool negated;
    // An Int literal: the text holds none of ".eE".
    bool isInt;
  };
  struct CallSite {
    Position line;  // of the name's first segment
    Position column;
    Position closeLine;  // of the closing parenthesis
    Position closeColumn;
  };
  // What the analysis found for the elements: the types of Int and Real
  // literals, and for calls the static method they call.
  struct Binding {
    std::shared_ptr<Type> intType;
    std::shared_ptr<Type> realType;
    std::shared_ptr<MethodDeclaration> method;
  };

  // A list of numbers.
  LiteralList() = default;
  // A list of calls of the dotted name `segments`, each with `arity`
  // numbers (at least one) for arguments.
  LiteralList(std::vector<std::string> segments, std::size_t arity);

  bool ofCalls() const { return !segments_.empty(); }
  const std::vector<std::string>& segments() const { return segments_; }
  // Numbers per element: 1 for a list of numbers.
  std::size_t arity() const { return arity_; }
  // Elements.
  std::size_t size() const { return arity_ == 0 ? 0 : columns_.size() / arity_; }
  bool empty() const { return columns_.empty(); }
  std::size_t numberCount() const { return columns_.size(); }

  // A number as the parser read it: its token, and whether a minus stands
  // just before it.
  struct Written {
    const Token* number;
    bool negated;
  };
  // Appends an element: its numbers (`arity` of them) and, in a list of
  // calls, where the call stands. False, the list unchanged, when the texts
  // would pass 4 GiB.
  bool addElement(std::span<const Written> numbers, const CallSite* call = nullptr);
  // Gives back the memory the lists hold beyond their size.
  void shrink();

  // The number at `index`, reading its line from the lines table; `cursor`
  // (0 at first) makes a walk in order cost no search.
  Number number(std::size_t index) const;
  Number number(std::size_t index, std::size_t& cursor) const;
  const CallSite& call(std::size_t element) const { return calls_[element]; }
  // The column of the name's segment `segment` in the call at `element`.
  Position segmentColumn(std::size_t element, std::size_t segment) const;

  // Whether a number at argument place `place` (0 in a list of numbers) is
  // an Int literal, and whether one is a Real literal.
  bool holdsInt(std::size_t place) const;
  bool holdsReal(std::size_t place) const;

  void bind(Binding binding) { binding_ = std::make_shared<Binding>(std::move(binding)); }
  // What `bind` gave; null before the analysis and after unbind.
  const Binding* binding() const { return binding_.get(); }
  void unbind() { binding_.reset(); }

  // The element's nodes as the parser makes them of its text, bound as the
  // analysis binds them when the list is bound.
  std::shared_ptr<Expression> elementNode(std::size_t element) const;
  // The elements from `from` up to `to` as written, each after ", " but the
  // list's first: the list's text, a piece at a time.
  void write(std::string& out, std::size_t from, std::size_t to) const;

  // A copy without the binding, as clones are.
  LiteralList unboundCopy() const;

 private:
  std::shared_ptr<Expression> numberNode(const Number& number) const;
  void addNumber(const Token& number, bool negated);
  // The entry of lines_ that holds the number at `index`.
  std::size_t lineEntryOf(std::size_t index) const;

  std::vector<std::string> segments_;
  std::size_t arity_ = 1;
  // The texts of the numbers one after the other, and where each ends.
  std::string texts_;
  std::vector<std::uint32_t> ends_;
  // Per number: the column, whether a minus is before it and whether it is
  // an Int literal.
  std::vector<Position> columns_;
  std::vector<bool> negated_;
  std::vector<bool> ints_;
  // The line of every number from `first` on, up to the next entry.
  struct LineStart {
    std::uint32_t first;
    Position line;
  };
  std::vector<LineStart> lines_;
  std::vector<CallSite> calls_;
  // Per argument place: bit 0 an Int literal was seen there, bit 1 a Real.
  std::vector<std::uint8_t> kinds_;
  std::shared_ptr<Binding> binding_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
