#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <span>
#include <ostream>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>

namespace tavrin {

class Expression;

// NodeToStringVisitor writes a syntax tree back as model source text.
//
// Hand it to the root's accept() and read the text with str() (or from the
// stream it was built on). Nested blocks are indented by `indent` per level,
// every model declaration and every attribute block is followed by one empty
// line, and the body of a model lists traits, deletions, annotations and
// members in that order.
//
// The text parses back to the same tree: operands are parenthesised where
// the grammar's precedence would otherwise regroup them, and every name that
// is not a plain identifier (letters, digits and "_", not starting with a
// digit, not a keyword) is written between back quotes. Names that hold a
// back quote or a line break have no written form and cannot round-trip.
class NodeToStringVisitor : public NodeVisitor {
 public:
  // Writes into the visitor's own buffer, read with str().
  explicit NodeToStringVisitor(bool sortOutput = false, const char* indent = "    ");
  // Writes into `target` instead; str() then stays empty.
  explicit NodeToStringVisitor(std::ostream& target, const char* indent = "    ", bool sortOutput = false);

  void visitDocument(const std::shared_ptr<Document>& node) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& node) override;
  void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& node) override;
  void visitConstant(const std::shared_ptr<Constant>& node) override;
  void visitCall(const std::shared_ptr<Call>& node) override;
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& node) override;
  void visitArray(const std::shared_ptr<Array>& node) override;
  void visitUnary(const std::shared_ptr<Unary>& node) override;
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& node) override;
  void visitPrimitiveType(const std::shared_ptr<PrimitiveType>& node) override;
  void visitParameter(const std::shared_ptr<Parameter>& node) override;
  void visitIndexing(const std::shared_ptr<Indexing>& node) override;
  void visitOperatorOverload(const std::shared_ptr<OperatorOverload>& node) override;
  void visitAnnotation(const std::shared_ptr<Annotation>& node) override;
  void visitImport(const std::shared_ptr<Import>& node) override;
  void visitInitializer(const std::shared_ptr<Initializer>& node) override;
  void visitDeletion(const std::shared_ptr<Deletion>& node) override;

  // The text written so far into the visitor's own buffer.
  std::string str() const { return buffer.str(); }
  void setSortOutput(bool sort) { sortOutput = sort; }

  // Writes a dotted name path: "." before every identifier but the first,
  // array brackets directly.
  void printSegments(std::span<const Token> segments);
  // The source form of one token: identifiers back-quoted where needed,
  // every other token as its text.
  static std::string tokenToString(const Token& token);

  // Copies of the list ordered by nodeToSortKey (byte-wise, bytes taken as
  // signed); equal keys keep their order.
  static std::vector<std::shared_ptr<VarAssignment>> sortMembers(
      const std::vector<std::shared_ptr<VarAssignment>>& members);
  static std::vector<std::shared_ptr<Node>> sortMembers(const std::vector<std::shared_ptr<Node>>& members);

 private:
  void write(std::string_view text);
  void endLine();
  void openBlock();
  void closeBlock();
  // Writes an expression, in parentheses when `parenthesise` is set.
  void writeExpression(const std::shared_ptr<Expression>& expression, bool parenthesise);
  // Writes the receiver of a call, member access or index.
  void writeReceiver(const std::shared_ptr<Expression>& receiver, bool beforeDot);
  void writeList(const std::vector<std::shared_ptr<Expression>>& list);
  template <typename Signature>
  void writeSignature(const Signature& node);
  // Visits the members of a document, model or block, sorted when asked.
  template <typename T>
  void visitMembers(const std::vector<std::shared_ptr<T>>& members);

  bool sortOutput;
  std::ostringstream buffer;
  int level = 0;
  bool atLineStart = false;
  std::ostream out;
  const char* indent;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
