/*
 * Builds source text by recursive descent, with one method for each kind of phrase, each drawing
 * its choices from a single shared random engine. Control runs from whole documents to top-level
 * members, then to indented blocks and the expressions in them. A depth argument bounds the
 * recursion, and a column argument keeps nested lines deeper than their header. A seed repeats a
 * text only with the same compiler and standard library, since both the distribution's algorithm
 * and the order in which operands of + draw numbers are left to them.
 */
#pragma once

// Random documents that follow the grammar, for the fuzz tests of the parser
// and of the whole load.

#include <initializer_list>
#include <random>
#include <string>

namespace tavrin::test {

// Random documents that follow the grammar, so that deep and wide valid
// trees reach the writer.
class Generator {
 public:
  explicit Generator(std::mt19937& rng) : rng_(rng) {}

  std::string document() {
    std::string text;
    for (int i = pick(1, 4); i > 0; --i) text += member();
    return text;
  }

 private:
  // Both ends are included, so pick(0, 4) == 0 holds one time in five. Needs lo <= hi.
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  // The list must not be empty, or the upper bound would be -1. Repeating an entry raises its
  // odds.
  const char* oneOf(std::initializer_list<const char*> list) { return list.begin()[pick(0, int(list.size()) - 1)]; }

  std::string name() { return oneOf({"a", "b", "Body", "x_1", "`2nd`", "`a-b`", "`fn`", "this", "`x.y`"}); }
  std::string path() {
    std::string p = name();
    for (int i = pick(0, 2); i > 0; --i) p += "." + name();
    return p;
  }
  std::string type() { return path() + (pick(0, 4) == 0 ? "[]" : ""); }

  std::string expr(int depth) {
    // Recursive calls pass a larger depth, so past 4 only a leaf is left and the text stays
    // finite.
    if (depth > 4) return atom();
    switch (pick(0, 9)) {
      case 0:
      case 1:
        return expr(depth + 1) + " " + oneOf({"+", "-", "*", "/"}) + " " + expr(depth + 1);
      case 2:
        return "-" + expr(depth + 1);
      case 3:
        return "(" + expr(depth + 1) + ")";
      case 4:
        return receiver(depth + 1) + "." + name();
      case 5:
        return receiver(depth + 1) + "(" + list(depth) + ")";
      case 6:
        return receiver(depth + 1) + "[" + expr(depth + 1) + "]";
      case 7:
        // Wrapped in std::string so that == compares characters and not pointers.
        return std::string(oneOf({"[", "{"})) == "[" ? "[" + list(depth) + "]" : "{" + list(depth) + "}";
      default:
        return atom();
    }
  }
  // What a postfix form may follow without brackets: a number such as "1."
  // would swallow a following dot.
  std::string receiver(int depth) {
    // Ends in a name and not in atom(), which could give a number.
    if (depth > 4) return name();
    switch (pick(0, 3)) {
      case 0:
        return "(" + expr(depth + 1) + ")";
      case 1:
        return receiver(depth + 1) + "." + name();
      case 2:
        return receiver(depth + 1) + "(" + list(depth) + ")";
      default:
        return name();
    }
  }
  std::string list(int depth) {
    std::string out;
    // No expression is empty, so out is empty only before the first item, and a count of 0 gives
    // "()", "[]" or "{}".
    for (int i = pick(0, 3); i > 0; --i) out += (out.empty() ? "" : ", ") + expr(depth + 1);
    return out;
  }
  std::string atom() {
    return pick(0, 1) ? name() : oneOf({"1", "2.5", ".5", "1e-3", "1.", "\"s\"", "@\"p/q\"", "true", "false", "\"\"\"m\"\"\""});
  }
  std::string literal() { return oneOf({"1", "-2.5", "\"s\"", "true", "false", "\"\"\"d\"\"\""}); }

  // Column counts from 1, so column 3 pads with two spaces. At least one line is written, so a
  // header ending in a colon has something below it.
  std::string block(int column, int depth) {
    std::string text;
    std::string pad(column - 1, ' ');
    for (int i = pick(1, 4); i > 0; --i) {
      switch (pick(0, 6)) {
        case 0:
          text += pad + "." + name() + ": " + literal() + "\n";
          break;
        case 1:
          // Nesting stops at depth 3, where this case writes a line without a block instead. The
          // nested column is at least one larger, for example 3 to 4, which is what puts the lines
          // inside their header.
          if (depth < 3) {
            text += pad + path() + (pick(0, 1) ? " is " + type() : "") + ":\n" + block(column + pick(1, 4), depth + 1);
            break;
          }
          [[fallthrough]];
        case 2:
          text += pad + path() + " " + oneOf({"is", "becomes"}) + " " + type() + "\n";
          break;
        default:
          text += pad + path() + (pick(0, 2) == 0 ? " is " + type() : "") + ": " + expr(0) + "\n";
      }
    }
    return text;
  }

  std::string member() {
    switch (pick(0, 5)) {
      case 0:
        return "import \"f\"" + (pick(0, 1) ? " as " + path() : std::string()) + "\n";
      case 1:
        return std::string("operator ") + oneOf({"+", "-", "*", "/"}) + "(a: " + type() + ")" +
               (pick(0, 1) ? " -> " + type() : "") + "\n";
      case 2:
        return name() + " is " + type() + ": " + expr(0) + "\n";
      default: {
        std::string head = std::string(oneOf({"", "", "const ", "trait "})) + name();
        if (pick(0, 1)) head += " is " + std::string(pick(0, 3) == 0 ? "external " : "") + path();
        std::string body;
        if (pick(0, 1)) body += "  with " + path() + "\n";
        if (pick(0, 3) == 0) body += "  delete " + path() + "\n";
        // Column 3 matches the two spaces written before with, delete and fn, so they all stand at
        // one level.
        body += block(3, 0);
        if (pick(0, 1)) body += std::string("  ") + (pick(0, 1) ? "static " : "") + "fn " + name() + "(a: " + type() + ")\n";
        return head + ":\n" + body;
      }
    }
  }

  // Held by reference: the engine must outlive the generator, and successive documents continue
  // its sequence.
  std::mt19937& rng_;
};

}  // namespace tavrin::test
