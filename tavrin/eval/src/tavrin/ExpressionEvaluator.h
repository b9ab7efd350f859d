#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include <tavrin/Any.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorCodes.h>
#include <tavrin/EvaluatorContext.h>
#include <tavrin/LiteralList.h>
#include <tavrin/Node.h>
#include <tavrin/Token.h>
#include <tavrin/TypeNodes.h>

namespace tavrin {
class ErrorReporter;
}

namespace tavrin::Core {

class Object;

// ExpressionEvaluator computes the value of one analysed expression. Each
// kind of expression is evaluated by a function of its own, picked by the
// node's kind, which writes the value into the caller's slot or returns
// false; one failure ends the whole expression. It makes the objects of
// models (through registered factories, or plain objects), keeps the one
// instance of each const model, calls registered natives and reports
// evaluation diagnostics.
//
// User input never throws out of an evaluation: wrong-kind operands, member
// access on a value that holds no object, out-of-range literals and cyclic
// document-level variables each end as a diagnostic.
class ExpressionEvaluator {
 public:
  ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                      std::shared_ptr<tavrin::ErrorReporter> errorReporter);
  ~ExpressionEvaluator();

  // The value of the expression against the expected type (may be null);
  // Undefined when it cannot be computed or the node was invalidated.
  Any evalDynamic(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type);

  // The object of the model, never null: the one instance of a const model,
  // else the object of the nearest registered factory up the base chain (or
  // a plain Object), owned by `owner` when the model is not const.
  std::shared_ptr<Object> createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                         const std::shared_ptr<Object>& owner);

  // The factory registered for the model or the nearest model it extends.
  std::optional<EvaluatorContext::FactoryFunction> lookupExternalFactoryMethod(
      const std::shared_ptr<ModelDeclaration>& model);

  // Gives an object that a native returned its declared model, when it has none.
  void addReflectionData(const Any& value, const std::shared_ptr<Type>& type);

  // Const-model instances in the order they were made.
  const std::vector<std::pair<std::shared_ptr<ModelDeclaration>, std::shared_ptr<Object>>>& getSingletons() const {
    return singletons;
  }

  // How many times an evaluation may have changed an object made before:
  // native code (a method, a static function or an operator wrapper) was
  // handed an object, itself or inside a list, or an initialiser filled a
  // const model's one instance. Nothing else changes such objects. The
  // evaluator compares it around an evaluation to tell whether what it
  // found before still holds.
  std::uint64_t getObjectsHanded() const { return objectsHanded; }
  // How many objects createInstance made (const-model instances met again
  // not counted): what the walks after an evaluation visit, about.
  std::size_t getInstancesMade() const { return instancesMade; }

  // The object "this" and bare member names refer to; set per attribute.
  std::shared_ptr<Object> thisObject;
  // Document of the attribute being evaluated: source id of diagnostics and
  // scope of name lookups.
  std::shared_ptr<Document> currentDocument;
  // Where a diagnostic about to be reported comes from in the user's source,
  // if it lies elsewhere (see Error::setOrigin); asked only when one is
  // reported. Set by the model evaluator, which knows the attribute.
  std::function<std::optional<ErrorOrigin>()> originOfFault;
  // Reports a diagnostic of the evaluation, naming the place it comes from
  // when there is one.
  void report(std::shared_ptr<Error> error);

 private:
  // Evaluates an expression against an expected type (may be null) into
  // `out`; false when it failed (the caller then returns at once).
  bool eval(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type, Any& out);
  bool evalConstant(const Constant& node, Any& out);
  bool evalCall(const Call& node, Any& out);
  bool evalMemberAccess(const MemberAccess& node, Any& out);
  bool evalArray(const Array& node, const std::shared_ptr<Type>& type, Any& out);
  bool evalUnary(const Unary& node, Any& out);
  bool evalBinaryOp(const BinaryOp& node, Any& out);
  bool evalIndexing(const Indexing& node, Any& out);
  bool evalInitializer(const Initializer& node, const std::shared_ptr<Type>& type, Any& out);
  // A list of plain literals, element by element as its nodes would be.
  bool evalLiterals(const LiteralList& literals, Any& out);
  bool evalLiteralNumber(const LiteralList::Number& number, Any& out);

  // Reports a plain diagnostic at the token (the position) in the current
  // document; false.
  bool reportEvaluationError(ErrorCode code, const Token& token);
  bool reportEvaluationError(ErrorCode code, std::size_t line, std::size_t column);

  // `token` is the node's token, read once by evalConstant.
  bool evalNumber(const Constant& node, const Token& token, Any& out);
  bool evalIdentifier(const Constant& node, const Token& token, Any& out);
  // Evaluates a document-level variable with its declared type in its own
  // document; a variable met again while it is being evaluated is a cycle.
  bool evalDocumentVariable(const VarAssignment& variable, const Token& at, Any& out);
  // The object a value holds; reports 30002 at `at` and gives null otherwise.
  std::shared_ptr<Object> requireObject(const Any& value, const Token& at);
  bool builtInBinary(const BinaryOp& node, const std::shared_ptr<Expression>& lhs, const std::shared_ptr<Type>& lhsType,
                     const std::shared_ptr<Expression>& rhs, const std::shared_ptr<Type>& rhsType,
                     PrimitiveTypeType left, PrimitiveTypeType right, Any& out);
  bool overloadBinary(const BinaryOp& node, Any& out);
  bool builtInUnary(const Unary& node, const std::shared_ptr<Expression>& operand,
                    const std::shared_ptr<Type>& operandType, Any& out);
  bool overloadUnary(const Unary& node, Any& out);
  // The wrapper's result with its declared model, or 30006 reported at the
  // operator when there is none.
  bool overloadResult(Any&& result, const OperatorOverload& overload, const Token& at, Any& out);

  // How many models a factory lookup walks up the base chain at most.
  static constexpr size_t kMaxBaseWalk = 1024;
  // How many document-level variables may be evaluated inside one another.
  static constexpr size_t kMaxVariableNesting = 256;
  // How many document-level variables one expression may evaluate in all.
  static constexpr size_t kMaxVariableEvaluations = size_t{1} << 18;

  std::shared_ptr<EvaluatorContext> evaluatorContext;
  // Insertion-ordered: registration after evaluation walks them in this order.
  std::vector<std::pair<std::shared_ptr<ModelDeclaration>, std::shared_ptr<Object>>> singletons;
  std::unordered_map<const ModelDeclaration*, std::shared_ptr<Object>> singletonIndex;
  // The factory found for each model met (null for none), so that making the
  // many instances of one model names and hashes its base chain once. The
  // model is held so that its address stays its own while it is a key.
  struct KnownFactory {
    std::shared_ptr<ModelDeclaration> model;
    EvaluatorContext::FactoryFunction factory;
  };
  std::unordered_map<const ModelDeclaration*, KnownFactory> knownFactories;
  std::shared_ptr<tavrin::ErrorReporter> errorReporter;
  // Document-level variables whose value is being evaluated right now.
  std::unordered_set<const VarAssignment*> variablesInProgress;
  size_t variableEvaluations = 0;
  std::uint64_t objectsHanded = 0;
  std::size_t instancesMade = 0;
};

}  // namespace tavrin::Core
