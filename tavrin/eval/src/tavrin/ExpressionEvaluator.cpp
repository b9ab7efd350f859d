#include <tavrin/ExpressionEvaluator.h>

#include <charconv>
#include <exception>

#include <spdlog/spdlog.h>

#include <tavrin/CodedErrors.h>
#include <tavrin/Document.h>
#include <tavrin/Error.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/MethodDeclaration.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Object.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::Core {

namespace {

std::optional<PrimitiveTypeType> primitiveOf(const std::shared_ptr<Type>& type) {
  // Read through the pointer: no second owner for a test made per operand.
  if (isa<PrimitiveType>(type)) return static_cast<const PrimitiveType*>(type.get())->getTypeType();
  return std::nullopt;
}

bool isNumber(const Any& value) { return value.isInt() || value.isReal(); }

// Two's-complement arithmetic on Int values: wraps modulo 2^64, never UB.
long wrapAdd(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b)); }
long wrapSub(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b)); }
long wrapMul(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) * static_cast<unsigned long>(b)); }
long wrapNeg(long a) { return static_cast<long>(0UL - static_cast<unsigned long>(a)); }

// The result of the wrapper registered under `key`; Undefined when there is
// none or it refused its operands (a refusal is the model's fault).
template <typename Table, typename... Operands>
Any callWrapper(const Table& table, const std::string& key, Operands&... operands) {
  auto found = table.find(key);
  if (found == table.end()) return {};
  try {
    return found->second(operands...);
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Operator {} failed: {}", key, e.what());
    return {};
  }
}

// Removes an entry from a set when the scope ends, also on an exception.
struct EraseOnExit {
  std::unordered_set<const VarAssignment*>& set;
  const VarAssignment* key;
  ~EraseOnExit() { set.erase(key); }
};

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                                         std::shared_ptr<tavrin::ErrorReporter> errorReporter)
    : evaluatorContext(std::move(evaluatorContext)), errorReporter(std::move(errorReporter)) {}

ExpressionEvaluator::~ExpressionEvaluator() = default;

Any ExpressionEvaluator::evalDynamic(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type) {
  if (!expression || !expression->isValid()) return {};
  failed = false;
  variableEvaluations = 0;
  expectedTypeStack.clear();
  valueStack.clear();
  Any value;
  if (!evalSub(expression, type, value)) return {};
  return value;
}

bool ExpressionEvaluator::evalSub(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type,
                                  Any& out) {
  if (!expression) {
    fail();
    return false;
  }
  const size_t depth = valueStack.size();
  expectedTypeStack.push_back(&type);
  expression->accept(*this);
  expectedTypeStack.pop_back();
  // A kind without a visit of its own pushes nothing: that is a failure too.
  if (!failed && valueStack.size() != depth + 1) fail();
  if (failed) return false;
  out = std::move(valueStack.back());
  valueStack.pop_back();
  return true;
}

void ExpressionEvaluator::reportEvaluationError(ErrorCode code, const Token& token) {
  errorReporter->reportError(
      Error::create(code, token.line, token.column, currentDocument ? currentDocument->getSourceId() : std::string()));
  fail();
}

std::shared_ptr<Object> ExpressionEvaluator::requireObject(const Any& value, const Token& at) {
  if (value.isObject()) return value.asObject();
  reportEvaluationError(RuntimeError::NotInstantiated, at);
  return nullptr;
}

std::shared_ptr<Object> ExpressionEvaluator::createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                                            std::shared_ptr<Object> owner) {
  const bool isConst = model->isConst();
  if (isConst) {
    auto found = singletonIndex.find(model.get());
    if (found != singletonIndex.end()) return found->second;
  }
  std::shared_ptr<Object> object;
  if (auto factory = lookupExternalFactoryMethod(model)) object = (*factory)();
  if (!object) object = std::make_shared<Object>();
  object->type = model;
  if (!isConst) {
    object->owner = owner;
    return object;
  }
  object->setName(model->getNameWithNamespace("."));
  singletons.emplace_back(model, object);
  singletonIndex.emplace(model.get(), object);
  return object;
}

std::optional<EvaluatorContext::FactoryFunction> ExpressionEvaluator::lookupExternalFactoryMethod(
    const std::shared_ptr<ModelDeclaration>& model) {
  const auto& factories = evaluatorContext->factories;
  // A cyclic base chain (A is B, B is A) only repeats the same models, so a
  // bounded walk answers as a walk that stops at the first repeat would.
  size_t steps = 0;
  for (auto current = model; current && steps < kMaxBaseWalk; current = current->getExtends(), ++steps) {
    auto found = factories.find(current->getNameWithNamespace("::"));
    if (found != factories.end()) return found->second;
  }
  return std::nullopt;
}

void ExpressionEvaluator::addReflectionData(const Any& value, const std::shared_ptr<Type>& type) {
  if (!value.isObject() || !type) return;
  auto object = value.asObject();
  if (object->getType()) return;
  if (auto model = dynCast<ModelDeclaration>(type)) object->type = std::move(model);
}

// --- Constants ---------------------------------------------------------------

void ExpressionEvaluator::visitConstant(const std::shared_ptr<Constant>& node) {
  const Token& token = node->getToken();
  switch (token.type) {
    case TokenType::Number:
      visitNumber(node, token);
      return;
    case TokenType::String:
    case TokenType::MultiLineString:
      push(Any(node->asString()));
      return;
    case TokenType::True:
      push(Any(true));
      return;
    case TokenType::False:
      push(Any(false));
      return;
    case TokenType::Identifier:
      visitIdentifier(node, token);
      return;
    default:
      SPDLOG_ERROR("Corrupt constant node");
      fail();
  }
}

void ExpressionEvaluator::visitNumber(const std::shared_ptr<Constant>& node, const Token& token) {
  const auto kind = primitiveOf(node->getType());
  if (!kind) return fail();
  const char* first = token.lexeme.data();
  const char* last = first + token.lexeme.size();
  // Leading digits are read and the rest ignored, as the standard string
  // conversions do; a number beyond the range of its type is a diagnostic.
  if (*kind == PrimitiveTypeType::Real) {
    double value = 0;
    auto [end, ec] = std::from_chars(first, last, value);
    if (ec == std::errc::result_out_of_range) return reportEvaluationError(RuntimeError::IntOutOfBounds, token);
    if (ec != std::errc()) return reportEvaluationError(SyntaxError::InvalidExpression, token);
    return push(Any(value));
  }
  if (*kind == PrimitiveTypeType::Int) {
    long long value = 0;
    auto [end, ec] = std::from_chars(first, last, value, 10);
    if (ec == std::errc::result_out_of_range) return reportEvaluationError(RuntimeError::IntOutOfBounds, token);
    if (ec != std::errc()) return reportEvaluationError(SyntaxError::InvalidExpression, token);
    return push(Any(static_cast<long>(value)));
  }
  fail();
}

void ExpressionEvaluator::visitIdentifier(const std::shared_ptr<Constant>& node, const Token& token) {
  if (token.lexeme == "this" || isa<MethodDeclaration>(node->getType())) return push(Any(thisObject));

  if (auto found = currentDocument ? currentDocument->nsLookupConstOrVar(token.lexeme) : nullptr) {
    if (auto variable = found->asVarAssignment()) {
      if (!variable->getValue()) return fail();
      return evalDocumentVariable(variable, token);
    }
    if (auto model = found->asModelDeclaration()) return push(Any(createInstance(model, nullptr)));
  }
  if (!thisObject) return reportEvaluationError(RuntimeError::NotInstantiated, token);
  Any value = thisObject->getDynamic(token.lexeme);
  if (value.isUndefined()) return reportEvaluationError(RuntimeError::NotInstantiated, token);
  push(std::move(value));
}

void ExpressionEvaluator::evalDocumentVariable(const std::shared_ptr<VarAssignment>& variable, const Token& at) {
  // Each variable named evaluates its value in place, so a long chain of
  // variables nests that deep; past the limit the native stack would end.
  // Naming a variable twice in its value doubles the work at each level; a
  // budget per expression keeps such chains from running for hours.
  if (variablesInProgress.size() >= kMaxVariableNesting || ++variableEvaluations > kMaxVariableEvaluations)
    return reportEvaluationError(SyntaxError::InvalidExpression, at);
  if (!variablesInProgress.insert(variable.get()).second) {
    errorReporter->reportError(CircularDependency::create(at.line, at.column,
                                                          currentDocument ? currentDocument->getSourceId() : "",
                                                          variable->completeTargetSegmentsAsString()));
    return fail();
  }
  EraseOnExit guard{variablesInProgress, variable.get()};
  auto saved = currentDocument;
  if (auto own = variable->getOwningDocument()) currentDocument = own;
  Any value;
  const bool ok = evalSub(variable->getValue(), variable->getType(), value);
  currentDocument = std::move(saved);
  if (ok) push(std::move(value));
}

// --- Member access, calls, initializers --------------------------------------

void ExpressionEvaluator::visitMemberAccess(const std::shared_ptr<MemberAccess>& node) {
  if (currentDocument && node->isFlat()) {
    if (auto found = currentDocument->nsLookupConstOrVar(node->toFlatString(false, false))) {
      if (auto variable = found->asVarAssignment()) {
        if (variable->getValue() && variable->getMembers().empty())
          return evalDocumentVariable(variable, node->getLastToken());
        SPDLOG_ERROR("Corrupt var declaration node");
        return fail();
      }
      if (auto model = found->asModelDeclaration()) {
        if (model->isConst()) return push(Any(createInstance(model, nullptr)));
        SPDLOG_ERROR("Member access with non-const model member not supported");
        return fail();
      }
    }
  }
  Any receiver;
  if (!evalSub(node->getReceiver(), nullptr, receiver)) return;
  auto object = requireObject(receiver, node->getLastToken());
  if (!object) return;
  Any value = object->getDynamic(node->getMemberToken().lexeme);
  if (value.isUndefined()) return reportEvaluationError(RuntimeError::NotInstantiated, node->getLastToken());
  push(std::move(value));
}

void ExpressionEvaluator::visitCall(const std::shared_ptr<Call>& node) {
  auto method = node->getMethod();
  if (!method) return fail();
  const auto& arguments = node->getArguments();
  const auto& parameters = method->getParameters();
  const bool typed = arguments.size() == parameters.size();
  std::vector<Any> values;
  values.reserve(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    Any value;
    if (!evalSub(arguments[i], typed ? parameters[i]->getType() : nullptr, value)) return;
    values.push_back(std::move(value));
  }

  auto receiver = node->getReceiver();
  const Token at = receiver ? receiver->getLastToken() : node->getFirstToken();
  Any result;
  try {
    if (method->isStatic()) {
      auto owner = method->getOwningModel();
      if (!owner) {
        SPDLOG_ERROR("Missing owning model on method declaration {}", method->getName());
        return fail();
      }
      const auto& table = evaluatorContext->staticMethods;
      auto found = table.find(owner->getNameWithNamespace("::") + "::" + method->getName());
      if (found != table.end()) result = found->second(values);
    } else {
      std::shared_ptr<Object> object;
      if (receiver && receiver->isConstant() && receiver->asConstant()->getToken().is(TokenType::Identifier)) {
        object = thisObject;
        if (!object) return reportEvaluationError(RuntimeError::NotInstantiated, at);
      } else if (auto access = receiver ? receiver->asMemberAccess() : nullptr) {
        Any target;
        if (!evalSub(access->getReceiver(), nullptr, target)) return;
        object = requireObject(target, at);
        if (!object) return;
      } else {
        SPDLOG_ERROR("Corrupt call");
        return fail();
      }
      result = object->callDynamic(method->getName(), values);
    }
  } catch (const std::exception& e) {
    // A native refusing its arguments is the model's fault, not the program's.
    SPDLOG_ERROR("Native call {} failed: {}", method->getName(), e.what());
    result = Any();
  }
  if (result.isUndefined()) return reportEvaluationError(RuntimeError::MissingImplementation, at);
  addReflectionData(result, method->getReturnType());
  push(std::move(result));
}

void ExpressionEvaluator::visitInitializer(const std::shared_ptr<Initializer>& node) {
  auto model = expectedTypeStack.empty() ? nullptr : dynCast<ModelDeclaration>(*expectedTypeStack.back());
  if (!model) return fail();
  if (!model->isInitializable()) {
    const Token first = node->getFirstToken();
    errorReporter->reportError(
        ModelNotInitializable::create(first.line, first.column, model->getName(), model->getSourceIdOrDefault()));
    return fail();
  }
  const auto attributes = model->findAttributesInOrder();
  const auto& elements = node->getElements();
  if (attributes.size() != elements.size()) return fail();
  auto object = createInstance(model, nullptr);
  for (size_t i = 0; i < elements.size(); ++i) {
    Any value;
    if (!evalSub(elements[i], attributes[i]->getType(), value)) return;
    const auto& targets = attributes[i]->getTargetSegments();
    if (!targets.empty()) object->setDynamic(targets.front().lexeme, std::move(value));
  }
  push(Any(std::move(object)));
}

// --- Arrays, operators, indexing ----------------------------------------------

void ExpressionEvaluator::visitArray(const std::shared_ptr<Array>& node) {
  std::shared_ptr<Type> elementType;
  if (!expectedTypeStack.empty())
    if (auto arrayType = dynCast<ArrayType>(*expectedTypeStack.back())) elementType = arrayType->getTypeOfArray();
  Any::Array values;
  values.reserve(node->getElements().size());
  for (const auto& element : node->getElements()) {
    Any value;
    if (!evalSub(element, elementType, value)) return;
    values.push_back(std::move(value));
  }
  push(Any(std::move(values)));
}

void ExpressionEvaluator::visitUnary(const std::shared_ptr<Unary>& node) {
  auto operand = node->getOperand();
  if (operand && primitiveOf(operand->getType())) return builtInUnary(node);
  overloadUnary(node);
}

void ExpressionEvaluator::builtInUnary(const std::shared_ptr<Unary>& node) {
  auto operand = node->getOperand();
  Any value;
  if (!evalSub(operand, operand->getType(), value)) return;
  const auto kind = primitiveOf(node->getType());
  if (kind == PrimitiveTypeType::Real) {
    if (!isNumber(value)) return reportEvaluationError(SemanticError::TypeMismatch, node->getOperatorToken());
    return push(Any(-value.asReal()));
  }
  if (kind == PrimitiveTypeType::Int) {
    if (!value.isInt()) return reportEvaluationError(SemanticError::TypeMismatch, node->getOperatorToken());
    return push(Any(wrapNeg(value.asInt())));
  }
  fail();
}

void ExpressionEvaluator::overloadUnary(const std::shared_ptr<Unary>& node) {
  auto overload = node->getOverloadedOperator();
  if (!overload || overload->getParameters().size() != 1) return fail();
  Any value;
  if (!evalSub(node->getOperand(), overload->getParameters()[0]->getType(), value)) return;
  pushOverloadResult(callWrapper(evaluatorContext->unaryOperators, overload->toKey(), value), overload,
                     node->getOperatorToken());
}

void ExpressionEvaluator::visitBinaryOp(const std::shared_ptr<BinaryOp>& node) {
  auto lhs = node->getLhs();
  auto rhs = node->getRhs();
  auto left = lhs ? primitiveOf(lhs->getType()) : std::nullopt;
  auto right = rhs ? primitiveOf(rhs->getType()) : std::nullopt;
  if (left && right) return builtInBinary(node, lhs, rhs, *left, *right);
  overloadBinary(node);
}

void ExpressionEvaluator::builtInBinary(const std::shared_ptr<BinaryOp>& node, const std::shared_ptr<Expression>& lhs,
                                        const std::shared_ptr<Expression>& rhs, PrimitiveTypeType left,
                                        PrimitiveTypeType right) {
  Any l, r;
  if (!evalSub(lhs, lhs->getType(), l)) return;
  if (!evalSub(rhs, rhs->getType(), r)) return;
  // Bool and String operands can reach here (the analysis types two of them
  // with their common type); they have no arithmetic.
  if (!isNumber(l) || !isNumber(r)) return reportEvaluationError(SemanticError::TypeMismatch, node->getOperatorToken());

  const TokenType op = node->getOperatorToken().type;
  if (op == TokenType::Slash) {
    const double divisor = r.asReal();
    if (divisor == 0.0) return reportEvaluationError(RuntimeError::DivisionByZero, rhs->getFirstToken());
    return push(Any(l.asReal() / divisor));
  }
  if (left == PrimitiveTypeType::Int && right == PrimitiveTypeType::Int && l.isInt() && r.isInt()) {
    const long a = l.asInt(), b = r.asInt();
    if (op == TokenType::Plus) return push(Any(wrapAdd(a, b)));
    if (op == TokenType::Minus) return push(Any(wrapSub(a, b)));
    if (op == TokenType::Star) return push(Any(wrapMul(a, b)));
  } else {
    const double a = l.asReal(), b = r.asReal();
    if (op == TokenType::Plus) return push(Any(a + b));
    if (op == TokenType::Minus) return push(Any(a - b));
    if (op == TokenType::Star) return push(Any(a * b));
  }
  SPDLOG_ERROR("Unknown operator {}", node->getOpStr());
  fail();
}

void ExpressionEvaluator::overloadBinary(const std::shared_ptr<BinaryOp>& node) {
  auto overload = node->getOverloadedOperator();
  if (!overload || overload->getParameters().size() != 2) return fail();
  const auto& parameters = overload->getParameters();
  Any l, r;
  if (!evalSub(node->getLhs(), parameters[0]->getType(), l)) return;
  if (!evalSub(node->getRhs(), parameters[1]->getType(), r)) return;
  pushOverloadResult(callWrapper(evaluatorContext->binaryOperators, overload->toKey(), l, r), overload,
                     node->getOperatorToken());
}

void ExpressionEvaluator::pushOverloadResult(Any result, const std::shared_ptr<OperatorOverload>& overload,
                                             const Token& at) {
  if (result.isUndefined()) return reportEvaluationError(RuntimeError::MissingImplementation, at);
  addReflectionData(result, overload->getReturnType());
  push(std::move(result));
}

void ExpressionEvaluator::visitIndexing(const std::shared_ptr<Indexing>& node) {
  auto receiver = node->getReceiver();
  auto index = node->getIndex();
  Any array, position;
  if (!evalSub(receiver, receiver ? receiver->getType() : nullptr, array)) return;
  if (!evalSub(index, index ? index->getType() : nullptr, position)) return;
  if (!array.isArray() || !position.isInt()) return fail();
  const auto& elements = array.asArray();
  const auto i = static_cast<unsigned long>(position.asInt());
  if (i >= elements.size()) return reportEvaluationError(RuntimeError::IndexOutOfBounds, index->getFirstToken());
  push(elements[i]);
}

}  // namespace tavrin::Core
