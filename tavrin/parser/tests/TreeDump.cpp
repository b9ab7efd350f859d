/*
 * Renders syntax trees and diagnostics as short strings that tests can compare. Dumper is a
 * visitor that appends to a single string, so the order of the text is the order of the visit;
 * node() dispatches to the right visit method and turns a null child into a visible marker.
 * dumpTree runs a fresh Dumper for each tree, and parse combines it with dumpErrors for one source
 * text. isWritable and print serve the way back, from a tree to source text.
 */
#include "TreeDump.h"

#include <cctype>

#include <fmt/format.h>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Parser.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::test {
namespace {

// A lexeme is set between bars when it is empty, starts with a digit, holds a character other than
// a letter, digit or underscore, or is spelled like a listed keyword. So q r gives |q r| and is
// gives |is|, while x_1 stays bare.
std::string name(const Token& t) {
  static const char* const keywords[] = {"is",       "becomes", "fn",    "static", "true",  "false", "operator",
                                         "const",    "external", "import", "as",     "trait", "with",  "delete"};
  // The casts matter where char is signed: the cctype functions are undefined for negative values,
  // which the bytes of non-ASCII text would be.
  bool plain = !t.lexeme.empty() && !std::isdigit(static_cast<unsigned char>(t.lexeme[0]));
  for (char c : t.lexeme) plain = plain && (std::isalnum(static_cast<unsigned char>(c)) || c == '_');
  for (const char* k : keywords) plain = plain && t.lexeme != k;
  return plain ? t.lexeme : "|" + t.lexeme + "|";
}

std::string token(const Token& t) { return t.is(TokenType::Identifier) ? name(t) : t.lexeme; }

// The dot goes only before an identifier that is not the first token; other tokens join directly.
// The tokens a, [, 0, ], b thus give a[0].b.
std::string segments(std::span<const Token> list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0 && list[i].is(TokenType::Identifier)) out += '.';
    out += token(list[i]);
  }
  return out;
}

class Dumper : public NodeVisitor {
 public:
  std::string out;

  void node(const std::shared_ptr<Node>& n) {
    if (!n) {
      out += "<null>";
      return;
    }
    n->accept(*this);
  }
  // The separator comes before every element, so an empty list adds nothing, not even a blank.
  template <typename List>
  void each(const List& list, const char* before = " ") {
    for (const auto& n : list) {
      out += before;
      node(n);
    }
  }

  void visitDocument(const std::shared_ptr<Document>& n) override {
    // Empty for the first member only, which puts newlines between members and none at the end. A
    // document without members dumps as an empty string.
    const char* separator = "";
    for (const auto& m : n->getMembers()) {
      out += separator;
      node(m);
      separator = "\n";
    }
  }
  void visitImport(const std::shared_ptr<Import>& n) override {
    out += "(import " + n->getPathToken().lexeme;
    if (!n->getTypeSegments().empty()) out += " as " + segments(n->getTypeSegments());
    each(n->getAnnotations());
    out += ")";
  }
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& n) override {
    out += "(model ";
    if (n->isConst()) out += "const ";
    if (n->isTrait()) out += "trait ";
    out += name(n->getNameToken());
    if (!n->getExtendsSegments().empty())
      out += std::string(" is ") + (n->isExternal() ? "external " : "") + segments(n->getExtendsSegments());
    // Traits and deletions are written from their segments without going through node(), so a null
    // entry would be dereferenced here, not shown as a marker.
    for (const auto& t : n->getTraits()) out += " (with " + segments(t->getTraitSegments()) + ")";
    for (const auto& d : n->getDeletions()) out += " (delete " + segments(d->getTargetSegments()) + ")";
    each(n->getAnnotations());
    each(n->getMembers());
    out += ")";
  }
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& n) override {
    out += "(set " + segments(n->getTargetSegments());
    if (n->getTypeModifier().isNot(TokenType::None)) out += " " + n->getTypeModifier().lexeme;
    if (!n->getTypeSegments().empty()) out += " " + segments(n->getTypeSegments());
    each(n->getAnnotations());
    each(n->getMembers());
    // A missing value is left out here, whereas an annotation without one shows the null marker. A
    // plain x: 1 dumps as (set x = 1).
    if (n->getValue()) {
      out += " = ";
      node(n->getValue());
    }
    out += ")";
  }
  // Shared by methods and operators. It writes the closing parenthesis of the form its caller has
  // opened, so callers must not add their own: f(a: Real) -> Real ends up as (fn f (a Real) ->
  // Real).
  template <typename Signature>
  void signature(const Signature& n) {
    for (const auto& p : n.getParameters()) out += " (" + name(p->getNameToken()) + " " + segments(p->getTypeSegments()) + ")";
    if (!n.getReturnTypeSegments().empty()) out += " -> " + segments(n.getReturnTypeSegments());
    out += ")";
  }
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& n) override {
    out += std::string("(fn ") + (n->isStatic() ? "static " : "") + name(n->getNameToken());
    signature(*n);
  }
  void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& n) override {
    out += "(operator " + n->getOpToken().lexeme;
    signature(*n);
  }
  void visitAnnotation(const std::shared_ptr<Annotation>& n) override {
    out += "(." + name(n->getIdentifier()) + " ";
    node(n->getValue());
    out += ")";
  }
  void visitConstant(const std::shared_ptr<Constant>& n) override { out += token(n->getToken()); }
  // Each operation gets its own parentheses, so the dump shows how operands were grouped and two
  // parses that differ only in precedence compare unequal.
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& n) override {
    out += "(" + n->getOpStr() + " ";
    node(n->getLhs());
    out += " ";
    node(n->getRhs());
    out += ")";
  }
  void visitUnary(const std::shared_ptr<Unary>& n) override {
    out += "(neg ";
    node(n->getOperand());
    out += ")";
  }
  void visitCall(const std::shared_ptr<Call>& n) override {
    out += "(call ";
    node(n->getReceiver());
    each(n->getArguments());
    out += ")";
  }
  // A member access in an expression dumps as (. a b), which keeps it apart from a dotted path of
  // segments, written a.b.
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& n) override {
    out += "(. ";
    node(n->getReceiver());
    out += " " + name(n->getMemberToken()) + ")";
  }
  void visitIndexing(const std::shared_ptr<Indexing>& n) override {
    out += "(at ";
    node(n->getReceiver());
    out += " ";
    node(n->getIndex());
    out += ")";
  }
  void visitArray(const std::shared_ptr<Array>& n) override { list(n->getElements(), "[", "]"); }
  void visitInitializer(const std::shared_ptr<Initializer>& n) override { list(n->getElements(), "{", "}"); }

  // Unlike each(), this puts blanks between elements only, so an empty array is [] and two
  // elements give [1 2]. The bracket style is what tells an array from an initializer.
  void list(const std::vector<std::shared_ptr<Expression>>& elements, const char* open, const char* close) {
    out += open;
    for (size_t i = 0; i < elements.size(); ++i) {
      if (i > 0) out += " ";
      node(elements[i]);
    }
    out += close;
  }
};

}  // namespace

std::string dumpTree(const std::shared_ptr<Node>& node) {
  Dumper d;
  d.node(node);
  return d.out;
}

std::string dumpErrors(const ErrorReporter& reporter) {
  std::string out;
  for (const auto& e : reporter) {
    if (!out.empty()) out += ' ';
    out += fmt::format("{}@{}:{}", e->getErrorCode(), e->getLine(), e->getColumn());
  }
  return out;
}

ParseResult parse(const std::string& source, const std::string& sourceId) {
  ErrorReporter reporter;
  // The parse has to finish before dumpErrors reads the reporter, which it fills. The reporter is
  // local, so diagnostics do not carry over between calls.
  auto document = Parser::parseDocument(source, sourceId, reporter);
  return {dumpTree(document), dumpErrors(reporter)};
}

namespace {

// One of a value, a type, members or annotations is enough for the assignment itself. The check
// then descends, so a bare target at any depth makes the whole assignment unwritable.
bool isWritable(const VarAssignment& a) {
  if (!a.getValue() && a.getTypeSegments().empty() && a.getMembers().empty() && a.getAnnotations().empty())
    return false;
  for (const auto& m : a.getMembers())
    if (!isWritable(*m)) return false;
  return true;
}

}  // namespace

bool isWritable(const Document& document) {
  for (const auto& member : document.getMembers()) {
    if (auto a = dynCast<VarAssignment>(member)) {
      // Stricter than for assignments inside a model: at the top level a type or members do not
      // make up for a missing value.
      if (!a->getValue()) return false;
    } else if (auto m = dynCast<ModelDeclaration>(member)) {
      for (const auto& inner : m->getMembers())
        if (auto ia = dynCast<VarAssignment>(inner); ia && !isWritable(*ia)) return false;
    }
  }
  return true;
}

// The node must not be null, unlike for dumpTree, since it is dereferenced at once.
std::string print(const std::shared_ptr<Node>& node) {
  NodeToStringVisitor writer;
  node->accept(writer);
  return writer.str();
}

}  // namespace tavrin::test
