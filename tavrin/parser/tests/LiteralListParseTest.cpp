// Lists of plain literals as the parser holds them: without a node per
// element, yet written, cloned and turned into nodes as the list of nodes the
// same text makes, every token at its place.

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <string>

#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Parser.h>
#include <tavrin/VarAssignment.h>

#include "TreeDump.h"

namespace tavrin::test {
namespace {

std::string at(const Token& token) { return fmt::format("{}@{}:{}", token.lexeme, token.line, token.column); }

// Every token an expression keeps and the ends of its span, with their places.
std::string places(const Expression& e) {
  std::string out = "<" + at(e.getFirstToken()) + " ";
  if (auto* c = dynamic_cast<const Constant*>(&e)) {
    out += at(c->getToken());
  } else if (auto* u = dynamic_cast<const Unary*>(&e)) {
    out += at(u->getOperatorToken()) + places(*u->getOperand());
  } else if (auto* m = dynamic_cast<const MemberAccess*>(&e)) {
    out += places(*m->getReceiver()) + at(m->getMemberToken());
  } else if (auto* call = dynamic_cast<const Call*>(&e)) {
    out += places(*call->getReceiver()) + "(";
    for (const auto& argument : call->getArguments()) out += places(*argument);
    out += ")";
  } else if (auto* a = dynamic_cast<const Array*>(&e)) {
    for (const auto& element : a->getElements()) out += places(*element);
  }
  return out + " " + at(e.getLastToken()) + ">";
}

std::shared_ptr<Array> listOf(const std::shared_ptr<Document>& document) {
  auto model = document->getMembers().at(0)->asModelDeclaration();
  return dynCast<Array>(model->getMembers().at(0)->asVarAssignment()->getValue());
}

TEST(LiteralListParse, WritesClonesAndMakesNodesAsTheText) {
  // Each list after a first element, then the same after a first element
  // that makes it a list of nodes throughout (on a line of its own, so that
  // the others keep their places).
  struct Case {
    const char* first;
    const char* rest;
    bool literals;
  } cases[] = {
      {"0", "1, -2.5, 3e-4, -0, .5, 2., 007,\n          -1e999", true},
      {"Math.Vec3.from_xyz(0, 0, 0)", "Math.Vec3.from_xyz(1, -2, 3.5), Math.Vec3.from_xyz(-0.25, 1e3,\n    4)", true},
      {"a.`fn`(0)", "a.`fn`(1), a.`fn`(-2)", true},
      {"P.f(0)", "P.f(1), P.f(2), 3", false},
      {"0", "1, P.f(2)", false},
  };
  for (const auto& c : cases) {
    ErrorReporter reporter;
    // A short list stays a list of nodes.
    EXPECT_FALSE(listOf(Parser::parseDocument("M:\n    xs: [" + std::string(c.first) + "]\n", "m.tavrin", reporter))
                     ->getLiterals());
    // Long enough to be held as literals: a short list is read as nodes.
    std::string list = c.rest;
    for (int i = 0; i < 40; ++i) list += std::string(", ") + c.first;
    const std::string text = "M:\n    xs: [" + std::string(c.first) + ",\n        " + list + "]\n";
    const std::string nodeText = "M:\n    xs: [(" + std::string(c.first) + "),\n        " + list + "]\n";
    auto document = Parser::parseDocument(text, "m.tavrin", reporter);
    auto nodes = Parser::parseDocument(nodeText, "m.tavrin", reporter);
    ASSERT_EQ(reporter.getErrorCount(), 0u) << list;
    auto array = listOf(document);
    auto nodeArray = listOf(nodes);
    ASSERT_FALSE(nodeArray->getLiterals());
    const bool plain = c.literals;
    EXPECT_EQ(array->getLiterals() != nullptr, plain) << list;

    const std::string written = print(document);
    EXPECT_NE(written.find(list.substr(0, list.find('\n'))), std::string::npos) << written;
    EXPECT_NE(written.find(list.substr(list.size() - 40) + "]"), std::string::npos) << written;
    auto clone = cast<Array>(array->clone());
    EXPECT_EQ(clone->getLiterals() != nullptr, plain);
    EXPECT_EQ(clone->size(), array->size());

    // Made into nodes: the nodes the text makes as a list of nodes.
    ASSERT_EQ(array->getElements().size(), nodeArray->getElements().size()) << list;
    EXPECT_FALSE(array->getLiterals());
    for (std::size_t i = 1; i < nodeArray->getElements().size(); ++i)
      EXPECT_EQ(places(*array->getElements()[i]), places(*nodeArray->getElements()[i])) << list;
    EXPECT_EQ(at(array->getFirstToken()), "[@2:9");
    EXPECT_EQ(at(array->getLastToken()), at(nodeArray->getLastToken()));
    EXPECT_EQ(print(document), written);
    EXPECT_EQ(dumpTree(clone), dumpTree(array));
  }
}

}  // namespace
}  // namespace tavrin::test
