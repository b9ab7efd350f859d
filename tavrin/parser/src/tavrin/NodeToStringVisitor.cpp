/*
 * Turns a syntax tree back into source text by walking it with a visitor. Visit methods call
 * accept on child nodes and send their text through write(), which shares the nesting level and
 * the line-start flag with endLine(), openBlock() and closeBlock(), so indentation is decided in
 * one place. Statement-like nodes end their own line, while expressions and parameters leave that
 * to the node around them. Brackets are not stored in the tree but worked out from operator
 * precedence. With sorting on, members are written in key order and the tree itself stays
 * unchanged.
 */
#include <tavrin/NodeToStringVisitor.h>

#include <algorithm>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/Import.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>
#include <tavrin/VarDeclaration.h>

namespace tavrin {
namespace {

// Binding strength of an expression as the grammar reads it: sums, then
// products, then unary minus, then postfix forms and primaries.
enum Precedence { kSum = 1, kProduct = 2, kUnary = 3, kPostfix = 4 };

// Whatever is neither binary nor unary, such as constants, calls and array literals, counts as
// postfix and never needs brackets for its strength.
int precedence(const Expression& e) {
  if (e.isBinaryOp())
    return static_cast<const BinaryOp&>(e).getOperatorToken().isOneOf(TokenType::Star, TokenType::Slash) ? kProduct
                                                                                                       : kSum;
  if (e.isUnary()) return kUnary;
  return kPostfix;
}

// A number the lexer would extend over a following ".": "1.b" lexes as the
// number "1." and a name, ".5.b" as ".5." and a name. A number already
// holding an exponent or a point after its first character ends before the
// dot; any other needs brackets as the receiver of a member access.
bool absorbsFollowingDot(const Expression& e) {
  if (!e.isConstant()) return false;
  Token token = static_cast<const Constant&>(e).getToken();
  // The search starts at index 1, so a leading point does not count. "1" and ".5" find nothing and
  // get brackets, as in (1).b, while "1.5" and "1e3" are left as they are.
  return token.is(TokenType::Number) && token.lexeme.find_first_of(".eE", 1) == std::string::npos;
}

// Kinds not listed here, methods among them, get an empty key. They therefore sort ahead of named
// members and keep their order among themselves.
std::string nodeToSortKey(const std::shared_ptr<Node>& node) {
  switch (node->getNodeType()) {
    case NodeType::ModelDeclaration:
      return static_cast<const ModelDeclaration&>(*node).getName();
    case NodeType::VarDeclaration:
      return static_cast<const VarDeclaration&>(*node).getName();
    case NodeType::VarAssignment:
      return static_cast<const VarAssignment&>(*node).targetSegmentsAsString();
    case NodeType::OperatorOverload:
      return static_cast<const OperatorOverload&>(*node).getOpToken().lexeme;
    default:
      return {};
  }
}

// Byte-wise order with every byte read as a signed 8-bit value.
bool signedLess(const std::string& a, const std::string& b) {
  // Bytes from 0x80 up become negative and sort before ASCII: 0xC3 reads as -61 and precedes "a",
  // which is 97. The explicit cast gives the same order on platforms where plain char is unsigned.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<signed char>(x) < static_cast<signed char>(y);
  });
}

template <typename T>
std::vector<std::shared_ptr<T>> sortedByKey(const std::vector<std::shared_ptr<T>>& list) {
  std::vector<std::shared_ptr<T>> copy = list;
  // The sort must be stable, because equal keys do occur: methods share the empty key, and one
  // target may be assigned on several lines whose order should be kept.
  std::stable_sort(copy.begin(), copy.end(),
                   [](const auto& a, const auto& b) { return signedLess(nodeToSortKey(a), nodeToSortKey(b)); });
  return copy;
}

}  // namespace

NodeToStringVisitor::NodeToStringVisitor(bool sortOutput, const char* indent)
    : sortOutput(sortOutput), out(buffer.rdbuf()), indent(indent) {}

// out is a separate stream over the target's buffer, so the target's formatting flags play no
// part. That buffer has to outlive the visitor.
NodeToStringVisitor::NodeToStringVisitor(std::ostream& target, const char* indent, bool sortOutput)
    : sortOutput(sortOutput), out(target.rdbuf()), indent(indent) {}

// Indentation is delayed until text arrives, so an empty line carries no trailing spaces. It is
// written once per call at most: line breaks inside text are not followed by an indent.
void NodeToStringVisitor::write(std::string_view text) {
  if (atLineStart) {
    for (int i = 0; i < level; ++i) out << indent;
    atLineStart = false;
  }
  out << text;
}

void NodeToStringVisitor::endLine() {
  out << '\n';
  atLineStart = true;
}

void NodeToStringVisitor::openBlock() {
  ++level;
  atLineStart = true;
  endLine();
}

// Writes no line break of its own, since the last entry of the block has already ended its line.
// What follows starts at the outer level.
void NodeToStringVisitor::closeBlock() {
  --level;
  atLineStart = true;
}

std::string NodeToStringVisitor::tokenToString(const Token& token) {
  if (token.isNot(TokenType::Identifier)) return token.lexeme;
  return writtenName(token.lexeme);
}

void NodeToStringVisitor::printSegments(std::span<const Token> segments) {
  for (size_t i = 0; i < segments.size(); ++i) {
    // Only an identifier gets a dot in front. A segment of another token type is attached directly
    // to the one before it.
    if (i > 0 && segments[i].is(TokenType::Identifier)) write(".");
    write(tokenToString(segments[i]));
  }
}

std::vector<std::shared_ptr<VarAssignment>> NodeToStringVisitor::sortMembers(
    const std::vector<std::shared_ptr<VarAssignment>>& members) {
  return sortedByKey(members);
}

std::vector<std::shared_ptr<Node>> NodeToStringVisitor::sortMembers(const std::vector<std::shared_ptr<Node>>& members) {
  return sortedByKey(members);
}

template <typename T>
void NodeToStringVisitor::visitMembers(const std::vector<std::shared_ptr<T>>& members) {
  if (!sortOutput) {
    for (const auto& member : members) member->accept(*this);
    return;
  }
  for (const auto& member : sortMembers(members)) member->accept(*this);
}

void NodeToStringVisitor::visitDocument(const std::shared_ptr<Document>& node) { visitMembers(node->getMembers()); }

void NodeToStringVisitor::visitImport(const std::shared_ptr<Import>& node) {
  write("import ");
  write(tokenToString(node->getPathToken()));
  if (!node->getTypeSegments().empty()) {
    write(" as ");
    printSegments(node->getTypeSegments());
  }
  if (node->getAnnotations().empty()) {
    endLine();
    return;
  }
  write(":");
  openBlock();
  for (const auto& annotation : node->getAnnotations()) annotation->accept(*this);
  closeBlock();
}

void NodeToStringVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& node) {
  Token qualifier = node->getQualifierToken();
  if (qualifier.is(TokenType::Const))
    write("const ");
  else if (qualifier.is(TokenType::Trait))
    write("trait ");
  write(tokenToString(node->getNameToken()));
  if (!node->getExtendsSegments().empty()) {
    write(" is ");
    if (node->isExternal()) write("external ");
    printSegments(node->getExtendsSegments());
  }
  if (!node->getTraits().empty() || !node->getDeletions().empty() || !node->getAnnotations().empty() ||
      !node->getMembers().empty())
    write(":");
  // The block is opened even when the model is empty; only the colon depends on content. The
  // endLine() after the block then leaves a blank line behind the model, so a bare M prints as its
  // name and one empty line.
  openBlock();
  for (const auto& trait : node->getTraits()) {
    write("with ");
    printSegments(trait->getTraitSegments());
    endLine();
  }
  for (const auto& deletion : node->getDeletions()) deletion->accept(*this);
  for (const auto& annotation : node->getAnnotations()) annotation->accept(*this);
  visitMembers(node->getMembers());
  closeBlock();
  endLine();
}

void NodeToStringVisitor::visitDeletion(const std::shared_ptr<Deletion>& node) {
  write("delete ");
  printSegments(node->getTargetSegments());
  endLine();
}

void NodeToStringVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& node) {
  printSegments(node->getTargetSegments());
  if (!node->getTypeSegments().empty()) {
    Token modifier = node->getTypeModifier();
    write(" ");
    // A builder that left the modifier out still gets a line that parses.
    write(modifier.lexeme.empty() ? std::string_view("is") : std::string_view(modifier.lexeme));
    write(" ");
    printSegments(node->getTypeSegments());
  }
  if (!node->getAnnotations().empty() || !node->getMembers().empty()) {
    write(":");
    openBlock();
    for (const auto& annotation : node->getAnnotations()) annotation->accept(*this);
    visitMembers(node->getMembers());
    closeBlock();
  }
  if (auto value = node->getValue()) {
    write(": ");
    value->accept(*this);
  }
  endLine();
}

// Shared by methods and operators, and it ends the line for both, so the callers must not. A
// result looks like (a: Real, b: Int) -> Real, and the arrow is left out when no return type was
// written.
template <typename Signature>
void NodeToStringVisitor::writeSignature(const Signature& node) {
  write("(");
  bool first = true;
  for (const auto& parameter : node.getParameters()) {
    if (!first) write(", ");
    first = false;
    parameter->accept(*this);
  }
  write(")");
  if (!node.getReturnTypeSegments().empty()) {
    write(" -> ");
    printSegments(node.getReturnTypeSegments());
  }
  endLine();
}

void NodeToStringVisitor::visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>& node) {
  if (node->isStatic()) write("static ");
  write("fn ");
  write(tokenToString(node->getNameToken()));
  writeSignature(*node);
}

void NodeToStringVisitor::visitOperatorOverload(const std::shared_ptr<OperatorOverload>& node) {
  write("operator ");
  write(node->getOpToken().lexeme);
  writeSignature(*node);
}

void NodeToStringVisitor::visitParameter(const std::shared_ptr<Parameter>& node) {
  write(tokenToString(node->getNameToken()));
  write(": ");
  printSegments(node->getTypeSegments());
}

void NodeToStringVisitor::visitAnnotation(const std::shared_ptr<Annotation>& node) {
  write(".");
  write(tokenToString(node->getIdentifier()));
  write(": ");
  node->getValue()->accept(*this);
  endLine();
}

void NodeToStringVisitor::visitConstant(const std::shared_ptr<Constant>& node) {
  write(tokenToString(node->getToken()));
}

void NodeToStringVisitor::writeExpression(const std::shared_ptr<Expression>& expression, bool parenthesise) {
  if (parenthesise) write("(");
  expression->accept(*this);
  if (parenthesise) write(")");
}

void NodeToStringVisitor::writeReceiver(const std::shared_ptr<Expression>& receiver, bool beforeDot) {
  // A sum, product or unary receiver needs brackets, as in (a + b).c or (-a)[0], or the postfix
  // part would bind to its last operand. The number check applies only before a dot, since "(" and
  // "[" cannot extend a number.
  writeExpression(receiver, precedence(*receiver) < kPostfix || (beforeDot && absorbsFollowingDot(*receiver)));
}

void NodeToStringVisitor::writeList(const std::vector<std::shared_ptr<Expression>>& list) {
  for (size_t i = 0; i < list.size(); ++i) {
    if (i > 0) write(", ");
    list[i]->accept(*this);
  }
}

void NodeToStringVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& node) {
  writeReceiver(node->getReceiver(), true);
  write(".");
  write(tokenToString(node->getMemberToken()));
}

void NodeToStringVisitor::visitCall(const std::shared_ptr<Call>& node) {
  writeReceiver(node->getReceiver(), false);
  write("(");
  writeList(node->getArguments());
  write(")");
}

void NodeToStringVisitor::visitIndexing(const std::shared_ptr<Indexing>& node) {
  writeReceiver(node->getReceiver(), false);
  write("[");
  node->getIndex()->accept(*this);
  write("]");
}

void NodeToStringVisitor::visitArray(const std::shared_ptr<Array>& node) {
  write("[");
  if (const LiteralList* literals = node->getLiterals()) {
    // A piece at a time: a list of a mesh's numbers runs to megabytes.
    constexpr std::size_t kPiece = 4096;
    std::string piece;
    // With 5000 literals the ranges are 0 to 4096 and 4096 to 5000; an empty list skips the loop
    // and prints []. Nothing is written between pieces here, so the separator at a boundary is
    // left to LiteralList::write.
    for (std::size_t from = 0; from < literals->size(); from += kPiece) {
      piece.clear();
      literals->write(piece, from, std::min(literals->size(), from + kPiece));
      write(piece);
    }
  } else {
    writeList(node->getElements());
  }
  write("]");
}

void NodeToStringVisitor::visitInitializer(const std::shared_ptr<Initializer>& node) {
  write("{");
  writeList(node->getElements());
  write("}");
}

void NodeToStringVisitor::visitUnary(const std::shared_ptr<Unary>& node) {
  write(node->getOpStr());
  auto operand = node->getOperand();
  // Sums and products get brackets, so the minus in -(a * b) still covers the whole product, while
  // -a.b needs none.
  writeExpression(operand, precedence(*operand) < kUnary);
}

// Operators group to the left: the right operand needs brackets already at
// equal precedence, (a - (b - c)), the left one only below it.
void NodeToStringVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& node) {
  // In (a + b) * c the left side has strength 1 against 2 and gets brackets; in a * b + c it has 2
  // against 1 and gets none. Even a + (b + c) keeps its brackets, so reading the text back gives
  // the same grouping. A null operand is skipped, but the operator is still written.
  int own = precedence(*node);
  if (auto lhs = node->getLhs()) writeExpression(lhs, precedence(*lhs) < own);
  write(" ");
  write(node->getOpStr());
  write(" ");
  if (auto rhs = node->getRhs()) writeExpression(rhs, precedence(*rhs) <= own);
}

void NodeToStringVisitor::visitPrimitiveType(const std::shared_ptr<PrimitiveType>& node) {
  switch (node->getTypeType()) {
    case PrimitiveTypeType::Real:
      write("Real");
      break;
    case PrimitiveTypeType::Int:
      write("Int");
      break;
    case PrimitiveTypeType::Bool:
      write("Bool");
      break;
    case PrimitiveTypeType::String:
      write("String");
      break;
    default:
      write("<Unknown primitive type>");
  }
}

}  // namespace tavrin
