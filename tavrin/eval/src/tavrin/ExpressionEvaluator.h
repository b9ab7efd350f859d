#pragma once

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tavrin/Any.h>
#include <tavrin/ErrorCodes.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/Token.h>
#include <tavrin/TypeNodes.h>

namespace tavrin {
class ErrorReporter;
}

namespace tavrin::Core {

class Object;

// ExpressionEvaluator computes the value of one analysed expression. Each
// visit evaluates its sub-expressions through the same evaluator and leaves
// exactly one value on the value stack, or sets `failed` and leaves none; one
// failure ends the whole expression. It makes the objects of models (through
// registered factories, or plain objects), keeps the one instance of each
// const model, calls registered natives and reports evaluation diagnostics.
//
// User input never throws out of an evaluation: wrong-kind operands, member
// access on a value that holds no object, out-of-range literals and cyclic
// document-level variables each end as a diagnostic.
class ExpressionEvaluator : private NodeVisitor {
 public:
  ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                      std::shared_ptr<tavrin::ErrorReporter> errorReporter);
  ~ExpressionEvaluator() override;

  // The value of the expression against the expected type (may be null);
  // Undefined when it cannot be computed or the node was invalidated.
  Any evalDynamic(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type);

  // The object of the model, never null: the one instance of a const model,
  // else the object of the nearest registered factory up the base chain (or
  // a plain Object), owned by `owner` when the model is not const.
  std::shared_ptr<Object> createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                         std::shared_ptr<Object> owner);

  // The factory registered for the model or the nearest model it extends.
  std::optional<EvaluatorContext::FactoryFunction> lookupExternalFactoryMethod(
      const std::shared_ptr<ModelDeclaration>& model);

  // Gives an object that a native returned its declared model, when it has none.
  void addReflectionData(const Any& value, const std::shared_ptr<Type>& type);

  // Const-model instances in the order they were made.
  const std::vector<std::pair<std::shared_ptr<ModelDeclaration>, std::shared_ptr<Object>>>& getSingletons() const {
    return singletons;
  }

  // The object "this" and bare member names refer to; set per attribute.
  std::shared_ptr<Object> thisObject;
  // Document of the attribute being evaluated: source id of diagnostics and
  // scope of name lookups.
  std::shared_ptr<Document> currentDocument;

 private:
  void visitConstant(const std::shared_ptr<Constant>& node) override;
  void visitCall(const std::shared_ptr<Call>& node) override;
  void visitMemberAccess(const std::shared_ptr<MemberAccess>& node) override;
  void visitArray(const std::shared_ptr<Array>& node) override;
  void visitUnary(const std::shared_ptr<Unary>& node) override;
  void visitBinaryOp(const std::shared_ptr<BinaryOp>& node) override;
  void visitIndexing(const std::shared_ptr<Indexing>& node) override;
  void visitInitializer(const std::shared_ptr<Initializer>& node) override;

  // Evaluates a sub-expression against an expected type into `out`; false
  // when it failed (the caller then returns at once).
  bool evalSub(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type, Any& out);
  void push(Any value) { valueStack.push_back(std::move(value)); }
  void fail() { failed = true; }
  // Reports a plain diagnostic at the token in the current document and fails.
  void reportEvaluationError(ErrorCode code, const Token& token);

  // `token` is the node's token, read once by visitConstant.
  void visitNumber(const std::shared_ptr<Constant>& node, const Token& token);
  void visitIdentifier(const std::shared_ptr<Constant>& node, const Token& token);
  // Evaluates a document-level variable with its declared type in its own
  // document; a variable met again while it is being evaluated is a cycle.
  void evalDocumentVariable(const std::shared_ptr<VarAssignment>& variable, const Token& at);
  // The object a value holds; reports 30002 at `at` and fails otherwise.
  std::shared_ptr<Object> requireObject(const Any& value, const Token& at);
  void builtInBinary(const std::shared_ptr<BinaryOp>& node, const std::shared_ptr<Expression>& lhs,
                     const std::shared_ptr<Expression>& rhs, PrimitiveTypeType left, PrimitiveTypeType right);
  void overloadBinary(const std::shared_ptr<BinaryOp>& node);
  void builtInUnary(const std::shared_ptr<Unary>& node);
  void overloadUnary(const std::shared_ptr<Unary>& node);
  // Pushes a wrapper's result with its declared model, or reports 30006 at
  // the operator when there is none.
  void pushOverloadResult(Any result, const std::shared_ptr<OperatorOverload>& overload, const Token& at);

  // How many models a factory lookup walks up the base chain at most.
  static constexpr size_t kMaxBaseWalk = 1024;
  // How many document-level variables may be evaluated inside one another.
  static constexpr size_t kMaxVariableNesting = 256;
  // How many document-level variables one expression may evaluate in all.
  static constexpr size_t kMaxVariableEvaluations = size_t{1} << 18;

  std::vector<Any> valueStack;
  std::shared_ptr<EvaluatorContext> evaluatorContext;
  // The type each open sub-expression is evaluated for: the caller's own
  // pointer, which lives as long as that evaluation.
  std::vector<const std::shared_ptr<Type>*> expectedTypeStack;
  // Insertion-ordered: registration after evaluation walks them in this order.
  std::vector<std::pair<std::shared_ptr<ModelDeclaration>, std::shared_ptr<Object>>> singletons;
  std::unordered_map<const ModelDeclaration*, std::shared_ptr<Object>> singletonIndex;
  std::shared_ptr<tavrin::ErrorReporter> errorReporter;
  // Document-level variables whose value is being evaluated right now.
  std::unordered_set<const VarAssignment*> variablesInProgress;
  size_t variableEvaluations = 0;
  bool failed = false;
};

}  // namespace tavrin::Core
