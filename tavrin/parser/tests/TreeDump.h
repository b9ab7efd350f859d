#pragma once

// Test helpers: a one-line dump of a syntax tree, independent of the source
// writer, used both as the golden form of parse results and as the
// structural equality of the round-trip tests; and a parse helper that
// returns the dump together with the diagnostics as "code@line:col".

#include <memory>
#include <string>

#include <tavrin/ErrorReporter.h>

namespace tavrin {
class Document;
class Node;
}

namespace tavrin::test {

// Members and expressions as S-expressions. Positions are left out; token
// kinds show through the spelling: names bare (or |quoted| when they are
// not plain identifiers), strings with their quotes, numbers as written.
std::string dumpTree(const std::shared_ptr<Node>& node);

// "code@line:col" of every diagnostic, joined with blanks, in report order.
std::string dumpErrors(const ErrorReporter& reporter);

struct ParseResult {
  std::string tree;
  std::string errors;
};

ParseResult parse(const std::string& source, const std::string& sourceId = "test.tavrin");

// False for the two shapes that error recovery can leave and no text can
// express: a top-level assignment whose value failed, and an attribute line
// holding nothing but its target. Every other tree round-trips.
bool isWritable(const Document& document);

// Source text of a tree, through the source writer.
std::string print(const std::shared_ptr<Node>& node);

}  // namespace tavrin::test
