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

#include "GrammarGenerator.h"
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
    // Long enough to be held as literal lists (the first left open, for what
    // follows to end it).
    "[1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7, 1, -2.5, 3e-4, -0, 7",
    "[a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4), a.b(1, -2), a.b(3.5, 4)]",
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
