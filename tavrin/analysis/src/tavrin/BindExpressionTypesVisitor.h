#pragma once

#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>

namespace tavrin {

class Error;
class ErrorReporter;
class LiteralList;

namespace Analysis {
struct AnalysisContext;
}

// BindExpressionTypesVisitor is the last pass over the documents. It types
// every expression bottom-up, binds names to the declarations they denote
// and operator expressions on model types to their overloads, binds calls to
// their methods, and checks each value against its attribute's type.
//
// An expression that cannot be typed is marked invalid, together with every
// expression built on it, so that evaluation never meets it as a live node.
// Each model is walked once, its base chain on the way, so a failure is
// reported once and a deep chain is not walked again for every derived model.
class BindExpressionTypesVisitor : private NodeVisitor {
 public:
  BindExpressionTypesVisitor(std::shared_ptr<Analysis::AnalysisContext> analysisContext,
                             std::shared_ptr<ErrorReporter> errorReporter);
  ~BindExpressionTypesVisitor() override = default;

  void bind(std::shared_ptr<Document> document);
  void bind(std::shared_ptr<ModelDeclaration> model);
  void bind(std::shared_ptr<VarAssignment> assignment);

  void reportError(std::shared_ptr<Error>&& error);
  void reportError(unsigned long code, const Token& first, const Token& last);
  void reportError(unsigned long code, const std::vector<Token>& tokens);
  void reportError(unsigned long code, const Token& token);
  void reportError(unsigned long code, unsigned long line, unsigned long column);

 private:
  void visitDocument(const std::shared_ptr<Document>& document) override;
  void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) override;
  void visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) override;
  void visitConstant(const std::shared_ptr<Constant>& constant) override;
  void visitCall(const std::shared_ptr<Call>& call) override;
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& access) override;
  void visitArray(const std::shared_ptr<Array>& array) override;
  void visitUnary(const std::shared_ptr<Unary>& unary) override;
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) override;
  void visitIndexing(const std::shared_ptr<Indexing>& indexing) override;
  void visitAnnotation(const std::shared_ptr<Annotation>& annotation) override;
  void visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) override;
  void visitInitializer(const std::shared_ptr<Initializer>& initializer) override;

  // Enters a model or assignment on the current path.
  void enter(const std::shared_ptr<Node>& node);
  void checkValue(const std::shared_ptr<VarAssignment>& assignment);
  // Binds a list of plain literals as a whole; false when its elements are
  // to be bound one by one.
  bool bindLiterals(LiteralList& literals);
  // Types each expression; false when one of them ends invalid.
  bool acceptAll(const std::vector<std::shared_ptr<Expression>>& expressions);
  // The type and node that `this` denotes at the current position.
  std::shared_ptr<Node> thisNode(std::shared_ptr<Type>* type);
  // The model `this` denotes, or null.
  std::shared_ptr<ModelDeclaration> thisModel();
  void bindIdentifier(const std::shared_ptr<Constant>& constant);
  // When `token` begins the dotted name being typed (flatChain) and names a
  // namespace rather than a value: reports the first segment of the name
  // that names nothing (20004 at it) and returns true.
  bool reportMissingSegment(const Token& token);
  bool bindStaticCall(const std::shared_ptr<Call>& call);
  void bindMethod(const std::shared_ptr<Call>& call);
  void bindMethodOfObject(const std::shared_ptr<Call>& call, const std::shared_ptr<MemberAccess>& callee);
  void bindMethodOfThis(const std::shared_ptr<Call>& call, const std::shared_ptr<Constant>& callee);
  void checkArgumentCount(const std::shared_ptr<Call>& call);
  void typeArguments(const std::shared_ptr<Call>& call);
  void invalidateCallee(const std::shared_ptr<Call>& call);

  std::shared_ptr<ErrorReporter> errorReporter;
  std::shared_ptr<Analysis::AnalysisContext> analysisContext;
  std::shared_ptr<Document> currentDocument;
  std::shared_ptr<TopologicalPath> currentPath;
  // The outermost dotted name (a flat member access) whose receiver is
  // being typed; null outside one.
  const MemberAccess* flatChain = nullptr;
  std::unordered_set<const ModelDeclaration*> boundModels;
  std::shared_ptr<PrimitiveType> realType;
  std::shared_ptr<PrimitiveType> stringType;
  std::shared_ptr<PrimitiveType> boolType;
  std::shared_ptr<PrimitiveType> intType;
};

}  // namespace tavrin
