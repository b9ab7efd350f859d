// Random input through the parser and the writer, bounded in time so that
// it fits the sanitizer run. Every input must parse without crash or hang,
// and every tree the grammar can write must print to text that parses back
// to the same tree, also when the input had errors.

#include <gtest/gtest.h>

#include <chrono>
#include <random>
#include <string>

#include <tavrin/Document.h>
#include <tavrin/Parser.h>

#include "TreeDump.h"

namespace tavrin::test {
namespace {

using Clock = std::chrono::steady_clock;

// Parses, prints, parses again; returns whether the round trip was checked.
bool checkRoundTrip(const std::string& text) {
  ErrorReporter reporter;
  auto document = Parser::parseDocument(text, "fuzz/m.tavrin", reporter);
  EXPECT_NE(document, nullptr);
  std::string printed = print(document);
  ErrorReporter again;
  auto reparsed = Parser::parseDocument(printed, "fuzz/m.tavrin", again);
  if (!isWritable(*document)) return false;
  EXPECT_EQ(dumpTree(reparsed), dumpTree(document)) << "input:\n" << text << "\nprinted:\n" << printed;
  return true;
}

// Pieces of source text, weighted towards what builds members.
const char* const kPieces[] = {
    "M",      "x",     "y",      "a.b",      "is",     "becomes",  ":",       ": ",        ".",
    ",",      "(",     ")",      "[",        "]",      "{",        "}",       "+",         "-",
    "*",      "/",     "->",     "1",        "2.5",    "1e-3",     ".5",      "\"s\"",     "\"\"\"m\nl\"\"\"",
    "@\"p\"", "`q r`", "``",     "true",     "false",  "fn",       "static",  "with",      "delete",
    "const",  "trait", "import", "as",       "operator", "external", "#c",    "\t",        "\r",
    "\x01",   "\xc3",  "@",      "\"",       "`",      "1.",       "x:",      "M is B:",   ".a: 1",
    "fn f(a: T) -> R",  "x is T: 1",         "[1, 2]",
};

std::string soup(std::mt19937& rng) {
  std::uniform_int_distribution<size_t> piece(0, std::size(kPieces) - 1);
  std::uniform_int_distribution<int> length(1, 80);
  std::uniform_int_distribution<int> layout(0, 9);
  std::uniform_int_distribution<int> indent(0, 8);
  std::string text;
  for (int i = length(rng); i > 0; --i) {
    text += kPieces[piece(rng)];
    int l = layout(rng);
    if (l < 5)
      text += ' ';
    else if (l < 8)
      text += "\n" + std::string(indent(rng), ' ');
  }
  return text;
}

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
  int pick(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng_); }
  const char* oneOf(std::initializer_list<const char*> list) { return list.begin()[pick(0, int(list.size()) - 1)]; }

  std::string name() { return oneOf({"a", "b", "Body", "x_1", "`2nd`", "`a-b`", "`fn`", "this", "`x.y`"}); }
  std::string path() {
    std::string p = name();
    for (int i = pick(0, 2); i > 0; --i) p += "." + name();
    return p;
  }
  std::string type() { return path() + (pick(0, 4) == 0 ? "[]" : ""); }

  std::string expr(int depth) {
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
        return std::string(oneOf({"[", "{"})) == "[" ? "[" + list(depth) + "]" : "{" + list(depth) + "}";
      default:
        return atom();
    }
  }
  // What a postfix form may follow without brackets: a number such as "1."
  // would swallow a following dot.
  std::string receiver(int depth) {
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
    for (int i = pick(0, 3); i > 0; --i) out += (out.empty() ? "" : ", ") + expr(depth + 1);
    return out;
  }
  std::string atom() {
    return pick(0, 1) ? name() : oneOf({"1", "2.5", ".5", "1e-3", "1.", "\"s\"", "@\"p/q\"", "true", "false", "\"\"\"m\"\"\""});
  }
  std::string literal() { return oneOf({"1", "-2.5", "\"s\"", "true", "false", "\"\"\"d\"\"\""}); }

  std::string block(int column, int depth) {
    std::string text;
    std::string pad(column - 1, ' ');
    for (int i = pick(1, 4); i > 0; --i) {
      switch (pick(0, 6)) {
        case 0:
          text += pad + "." + name() + ": " + literal() + "\n";
          break;
        case 1:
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
        body += block(3, 0);
        if (pick(0, 1)) body += std::string("  ") + (pick(0, 1) ? "static " : "") + "fn " + name() + "(a: " + type() + ")\n";
        return head + ":\n" + body;
      }
    }
  }

  std::mt19937& rng_;
};

TEST(ParserFuzz, TokenSoup) {
  std::mt19937 rng(20261212);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  int runs = 0, checked = 0;
  while (runs < 100000 && Clock::now() < deadline) {
    checked += checkRoundTrip(soup(rng));
    ++runs;
  }
  EXPECT_GT(checked, 100);
  RecordProperty("runs", runs);
  RecordProperty("checked", checked);
}

TEST(ParserFuzz, GeneratedDocuments) {
  std::mt19937 rng(4711);
  Generator generate(rng);
  auto deadline = Clock::now() + std::chrono::seconds(2);
  int runs = 0;
  while (runs < 20000 && Clock::now() < deadline) {
    std::string text = generate.document();
    ErrorReporter reporter;
    Parser::parseDocument(text, "fuzz/m.tavrin", reporter);
    ASSERT_EQ(dumpErrors(reporter), "") << text;
    ASSERT_TRUE(checkRoundTrip(text)) << text;
    ++runs;
  }
  RecordProperty("runs", runs);
}

}  // namespace
}  // namespace tavrin::test
