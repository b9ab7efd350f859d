/*
 * Computes the value of an expression tree as an Any, from literals and names up to native calls
 * and operator wrappers. Control enters at evalDynamic and passes to eval, which picks one
 * evaluator by node kind; these call eval again for their parts, write the value to out, and
 * return false when there is none. Names are resolved through currentDocument and thisObject,
 * which therefore have to be set for the expression before it is evaluated. New objects come from
 * createInstance, which shares one instance per const model. Along the way instancesMade and
 * objectsHanded count objects made and occasions on which existing objects may have been changed.
 */
#include <tavrin/ExpressionEvaluator.h>

#include <algorithm>
#include <charconv>
#include <exception>
#include <new>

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

// Tests the evaluated value, not the static type. The built-in operators check this before they
// call asReal, because a Bool or String can arrive where the analysis expected a number.
bool isNumber(const Any& value) { return value.isInt() || value.isReal(); }

// Whether the value is an object or a list holding one at any depth.
bool holdsObject(const Any& value) {
  // An object by itself answers at once, and a value that is neither object nor list cannot hold
  // one, so the list of pending work is built for lists alone.
  if (value.isObject()) return true;
  if (!value.isArray()) return false;
  // The lists still to be searched are kept here instead of recursing, so deep nesting costs no
  // native stack. The pointers stay valid because nothing changes the value during the search. For
  // [[1], [obj]] the outer list is popped, both inner ones are pushed, and [obj], popped first,
  // ends the search with true.
  std::vector<const Any::Array*> lists{&value.asArray()};
  while (!lists.empty()) {
    const Any::Array* list = lists.back();
    lists.pop_back();
    for (const Any& element : *list) {
      if (element.isObject()) return true;
      if (element.isArray()) lists.push_back(&element.asArray());
    }
  }
  return false;
}

// Two's-complement arithmetic on Int values: wraps modulo 2^64, never UB.
long wrapAdd(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) + static_cast<unsigned long>(b)); }
// Subtracting in unsigned makes the lowest Int minus 1 come out as the highest Int, where signed
// subtraction would be undefined.
long wrapSub(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) - static_cast<unsigned long>(b)); }
long wrapMul(long a, long b) { return static_cast<long>(static_cast<unsigned long>(a) * static_cast<unsigned long>(b)); }
// The lowest Int has no positive counterpart: negating -2^63 gives 2^63 in unsigned, which
// converts back to -2^63.
long wrapNeg(long a) { return static_cast<long>(0UL - static_cast<unsigned long>(a)); }

// The result of the wrapper registered under `key`; Undefined when there is
// none or it refused its operands (a refusal is the model's fault).
template <typename Table, typename... Operands>
Any callWrapper(const Table& table, const std::string& key, Operands&... operands) {
  // A missing key and a wrapper that threw both end as Undefined, which overloadResult then turns
  // into one diagnostic at the operator. The operands are passed as named values, so the wrapper's
  // by-value parameters receive copies.
  auto found = table.find(key);
  if (found == table.end()) return {};
  try {
    return found->second(operands...);
  } catch (const std::bad_alloc&) {
    // This handler has to stand before the one for std::exception, from which bad_alloc derives;
    // otherwise running out of memory would be taken for a refused operand.
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    SPDLOG_ERROR("Operator {} failed: {}", key, e.what());
    return {};
  }
}

// Removes an entry from a set when the scope ends, also on an exception.
struct EraseOnExit {
  // Held by reference, so the set must outlive the guard.
  std::unordered_set<const VarAssignment*>& set;
  const VarAssignment* key;
  ~EraseOnExit() { set.erase(key); }
};

}  // namespace

ExpressionEvaluator::ExpressionEvaluator(std::shared_ptr<EvaluatorContext> evaluatorContext,
                                         std::shared_ptr<tavrin::ErrorReporter> errorReporter)
    : evaluatorContext(std::move(evaluatorContext)), errorReporter(std::move(errorReporter)) {}

ExpressionEvaluator::~ExpressionEvaluator() = default;

// The entry for a whole expression. An absent or invalid expression gives Undefined, and so does a
// failed one: whatever a failing evaluator left in the value is cleared, so the caller has a
// single test for failure.
Any ExpressionEvaluator::evalDynamic(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type) {
  if (!expression || !expression->isValid()) return {};
  // The budget covers one outermost expression with all the variables it names, directly or
  // through other variables, so it is reset here and not in eval, which recurses.
  variableEvaluations = 0;
  // One value returned on every way out, so that it is made in the
  // caller's place rather than moved there.
  Any value;
  if (!eval(expression, type, value)) value = Any();
  return value;
}

// The type is what the surroundings expect, such as a parameter's or an attribute's type. Lists
// and initializers alone use it; the other kinds rely on the types stored in their own nodes.
// After false, out must not be used, and a diagnostic may or may not have been reported, depending
// on where the evaluation stopped.
bool ExpressionEvaluator::eval(const std::shared_ptr<Expression>& expression, const std::shared_ptr<Type>& type,
                               Any& out) {
  // Callers pass operands and receivers without testing them first, so an absent one ends here as
  // no value.
  if (!expression) return false;
  const Expression& node = *expression;
  switch (node.getNodeType()) {
    case NodeType::Constant:
      return evalConstant(static_cast<const Constant&>(node), out);
    case NodeType::BinaryOp:
      return evalBinaryOp(static_cast<const BinaryOp&>(node), out);
    case NodeType::MemberAccess:
      return evalMemberAccess(static_cast<const MemberAccess&>(node), out);
    case NodeType::Call:
      return evalCall(static_cast<const Call&>(node), out);
    case NodeType::Unary:
      return evalUnary(static_cast<const Unary&>(node), out);
    case NodeType::Array:
      return evalArray(static_cast<const Array&>(node), type, out);
    case NodeType::Indexing:
      return evalIndexing(static_cast<const Indexing&>(node), out);
    case NodeType::Initializer:
      return evalInitializer(static_cast<const Initializer&>(node), type, out);
    default:
      // A kind without an evaluation of its own gives no value.
      return false;
  }
}

// Returns false so that an evaluator can report and give up in one return statement.
bool ExpressionEvaluator::reportEvaluationError(ErrorCode code, const Token& token) {
  return reportEvaluationError(code, token.line, token.column);
}

bool ExpressionEvaluator::reportEvaluationError(ErrorCode code, std::size_t line, std::size_t column) {
  // The source is that of the current document, which evalDocumentVariable switches: a fault
  // inside a variable's value is placed in the document that declares the variable, not in the one
  // that names it.
  const std::string sourceId = currentDocument ? currentDocument->getSourceId() : std::string();
  report(Error::create(code, line, column, sourceId));
  return false;
}

// The origin is set before the error is handed over, since the pointer is moved into the reporter.
// Without a hook, or when the hook names no origin, the error goes out as it is.
void ExpressionEvaluator::report(std::shared_ptr<Error> error) {
  if (originOfFault)
    if (auto origin = originOfFault()) error->setOrigin(std::move(*origin));
  errorReporter->reportError(std::move(error));
}

// Null means the diagnostic has been reported already, so the caller has just to return false.
std::shared_ptr<Object> ExpressionEvaluator::requireObject(const Any& value, const Token& at) {
  if (value.isObject()) return value.asObject();
  reportEvaluationError(RuntimeError::NotInstantiated, at);
  return nullptr;
}

// Makes the object for a model, typed and linked to its owner. A const model has one instance for
// the life of this evaluator: the first request makes and records it, later ones return it, and
// the owner passed is ignored for it.
std::shared_ptr<Object> ExpressionEvaluator::createInstance(const std::shared_ptr<ModelDeclaration>& model,
                                                            const std::shared_ptr<Object>& owner) {
  const bool isConst = model->isConst();
  if (isConst) {
    auto found = singletonIndex.find(model.get());
    if (found != singletonIndex.end()) return found->second;
  }
  std::shared_ptr<Object> object;
  // The factory search is remembered per model, also when it found nothing (a null factory), so
  // the chain of base models is walked once per model and not once per instance.
  auto known = knownFactories.find(model.get());
  if (known == knownFactories.end()) {
    const auto factory = lookupExternalFactoryMethod(model);
    known = knownFactories.emplace(model.get(), KnownFactory{model, factory.value_or(nullptr)}).first;
  }
  // A model without a native class, and a factory that returns null, both get a plain Object, so
  // the code below can rely on having one.
  if (known->second.factory) object = known->second.factory();
  if (!object) object = std::make_shared<Object>();
  // Counts objects really made; returning a const model's existing instance does not reach this
  // line.
  ++instancesMade;
  object->type = model;
  if (!isConst) {
    object->owner = owner;
    return object;
  }
  // A const instance has no owner to derive a place from, so it is named after its model, with
  // dots where the factory keys use "::".
  object->setName(model->getNameWithNamespace("."));
  // The list keeps the instances in the order they were made and the index finds them by model
  // address. Both have to be filled together: without the index entry the next request would make
  // a second instance.
  singletons.emplace_back(model, object);
  singletonIndex.emplace(model.get(), object);
  return object;
}

// The nearest model with a factory wins, starting with the model itself. If Car has none but its
// base Vehicle has, a Car is built by Vehicle's factory, while createInstance still sets its type
// to Car.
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

// Gives an object returned by a native the declared return type as its model. One that already has
// a type keeps it, since a native may return an object made earlier or one of a more derived
// model. A return type that is no model changes nothing.
void ExpressionEvaluator::addReflectionData(const Any& value, const std::shared_ptr<Type>& type) {
  if (!value.isObject() || !type) return;
  auto object = value.asObject();
  if (object->getType()) return;
  if (auto model = dynCast<ModelDeclaration>(type)) object->type = std::move(model);
}

// --- Constants ---------------------------------------------------------------

bool ExpressionEvaluator::evalConstant(const Constant& node, Any& out) {
  const Token& token = node.getToken();
  switch (token.type) {
    case TokenType::Number:
      return evalNumber(node, token, out);
    case TokenType::String:
    case TokenType::MultiLineString:
      out = Any(node.asString());
      return true;
    case TokenType::True:
      out = Any(true);
      return true;
    case TokenType::False:
      out = Any(false);
      return true;
    case TokenType::Identifier:
      return evalIdentifier(node, token, out);
    default:
      SPDLOG_ERROR("Corrupt constant node");
      return false;
  }
}

// The node's type, not the look of the lexeme, decides whether the Real or the Int reading is
// used. A number typed as neither has no value, and nothing is reported.
bool ExpressionEvaluator::evalNumber(const Constant& node, const Token& token, Any& out) {
  const auto kind = primitiveOf(node.getType());
  if (!kind) return false;
  // The lexeme was read when the node was made (leading digits, the rest
  // ignored); a number beyond the range of its type is a diagnostic.
  using Read = Constant::NumberRead;
  if (*kind == PrimitiveTypeType::Real) {
    if (node.realRead() == Read::OutOfRange) return reportEvaluationError(RuntimeError::RealOutOfBounds, token);
    if (node.realRead() != Read::Ok) return reportEvaluationError(SyntaxError::InvalidExpression, token);
    out = Any(node.realValue());
    return true;
  }
  if (*kind == PrimitiveTypeType::Int) {
    if (node.intRead() == Read::OutOfRange) return reportEvaluationError(RuntimeError::IntOutOfBounds, token);
    if (node.intRead() != Read::Ok) return reportEvaluationError(SyntaxError::InvalidExpression, token);
    out = Any(static_cast<long>(node.intValue()));
    return true;
  }
  return false;
}

// Resolves a bare name in a fixed order: this, then the current document's variables and models,
// then the attributes of thisObject. A document name therefore hides an attribute of the same
// name.
bool ExpressionEvaluator::evalIdentifier(const Constant& node, const Token& token, Any& out) {
  // A name typed as a method stands for the object it would be called on, which is the current
  // one.
  if (token.lexeme == "this" || isa<MethodDeclaration>(node.getType())) {
    out = Any(thisObject);
    return true;
  }

  if (auto found = currentDocument ? currentDocument->nsLookupConstOrVar(token.lexeme) : nullptr) {
    if (found->isVarAssignment()) {
      const auto& variable = static_cast<const VarAssignment&>(*found);
      if (!variable.getValue()) return false;
      return evalDocumentVariable(variable, token, out);
    }
    // A const model's name gives its shared instance; another model's name gives a new instance
    // without an owner each time it is evaluated.
    if (auto model = found->asModelDeclaration()) {
      out = Any(createInstance(model, nullptr));
      return true;
    }
  }
  if (!thisObject) return reportEvaluationError(RuntimeError::NotInstantiated, token);
  out = thisObject->getDynamic(token.lexeme);
  // Undefined is reported here instead of being passed on, so a successful lookup hands its user a
  // defined value.
  if (out.isUndefined()) return reportEvaluationError(RuntimeError::NotInstantiated, token);
  return true;
}

// Evaluates the variable afresh at each use; no result is kept. The token is where the variable
// was named, and the limit and cycle diagnostics point there, while faults inside the value carry
// their own places.
bool ExpressionEvaluator::evalDocumentVariable(const VarAssignment& variable, const Token& at, Any& out) {
  // Each variable named evaluates its value in place, so a long chain of
  // variables nests that deep; past the limit the native stack would end.
  // Naming a variable twice in its value doubles the work at each level; a
  // budget per expression keeps such chains from running for hours.
  if (variablesInProgress.size() >= kMaxVariableNesting || ++variableEvaluations > kMaxVariableEvaluations)
    return reportEvaluationError(SyntaxError::InvalidExpression, at);
  // A variable met again while its own value is being worked out is a cycle. With a = b and b = a,
  // evaluating a inserts a, then b, and the second attempt to insert a fails and is reported.
  if (!variablesInProgress.insert(&variable).second) {
    report(CircularDependency::create(at.line, at.column, currentDocument ? currentDocument->getSourceId() : "",
                                      variable.completeTargetSegmentsAsString()));
    return false;
  }
  // Placed after the cycle check on purpose: a guard made before it would, on a cycle, remove the
  // entry that belongs to the outer evaluation still running.
  EraseOnExit guard{variablesInProgress, &variable};
  // Names in the value belong to the document declaring the variable, so that document is current
  // while the value is evaluated, and the user's document is put back afterwards. A variable
  // without an owning document is evaluated in the current one.
  auto saved = currentDocument;
  if (auto own = variable.getOwningDocument()) currentDocument = std::move(own);
  const bool ok = eval(variable.getValue(), variable.getType(), out);
  currentDocument = std::move(saved);
  return ok;
}

// --- Member access, calls, initializers --------------------------------------

bool ExpressionEvaluator::evalMemberAccess(const MemberAccess& node, Any& out) {
  // A flat access is first tried as one qualified name, because its first part may be a namespace
  // that has no value of its own. If the document knows no such variable or model, the access is
  // read as an attribute of the receiver below.
  if (currentDocument && node.isFlat()) {
    if (auto found = currentDocument->nsLookupConstOrVar(node.toFlatString(false, false))) {
      if (found->isVarAssignment()) {
        const auto& variable = static_cast<const VarAssignment&>(*found);
        if (variable.getValue() && variable.getMembers().empty())
          return evalDocumentVariable(variable, node.getLastToken(), out);
        SPDLOG_ERROR("Corrupt var declaration node");
        return false;
      }
      if (auto model = found->asModelDeclaration()) {
        if (model->isConst()) {
          out = Any(createInstance(model, nullptr));
          return true;
        }
        SPDLOG_ERROR("Member access with non-const model member not supported");
        return false;
      }
    }
  }
  // Chains resolve from the inside out: for a.b.c the receiver a.b is evaluated first by the same
  // route, then c is read from the object it gave.
  Any receiver;
  if (!eval(node.getReceiver(), nullptr, receiver)) return false;
  if (!receiver.isObject()) return reportEvaluationError(RuntimeError::NotInstantiated, node.getLastToken());
  out = receiver.asObject()->getDynamic(node.getMemberToken().lexeme);
  if (out.isUndefined()) return reportEvaluationError(RuntimeError::NotInstantiated, node.getLastToken());
  return true;
}

// Evaluates all arguments, left to right, before the object to call is looked for; the first that
// fails ends the call. Every way of not getting a result from the native, be it not registered,
// throwing or returning Undefined, ends in the one MissingImplementation diagnostic.
bool ExpressionEvaluator::evalCall(const Call& node, Any& out) {
  auto method = node.getMethod();
  if (!method) return false;
  const auto& arguments = node.getArguments();
  const auto& parameters = method->getParameters();
  // Parameter types are passed down when the counts agree. Otherwise no argument can be matched
  // with its parameter, and an initializer among them has no model to build.
  const bool typed = arguments.size() == parameters.size();
  std::vector<Any> values(arguments.size());
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (!eval(arguments[i], typed ? parameters[i]->getType() : nullptr, values[i])) return false;
  }

  auto receiver = node.getReceiver();
  // The node's receiver is the callee as written, so for obj.f(1) it is the member access and its
  // own receiver is obj. The token is copied up front as the place for the diagnostics below.
  const Token at = receiver ? receiver->getLastToken() : node.getFirstToken();
  Any result;
  try {
    if (method->isStatic()) {
      auto owner = method->getOwningModel();
      if (!owner) {
        SPDLOG_ERROR("Missing owning model on method declaration {}", method->getName());
        return false;
      }
      const auto& table = evaluatorContext->staticMethods;
      auto found = table.find(owner->getNameWithNamespace("::") + "::" + method->getName());
      if (found != table.end()) {
        // A static method can reach the model's objects through its arguments, so the call counts
        // when one of them holds an object, at any depth of nested lists.
        if (std::any_of(values.begin(), values.end(), holdsObject)) ++objectsHanded;
        result = found->second(values);
      }
    } else {
      std::shared_ptr<Object> object;
      // A bare name, as in f(1), is a call on the current object; the name itself is not
      // evaluated.
      if (receiver && receiver->isConstant() &&
          static_cast<const Constant&>(*receiver).getToken().is(TokenType::Identifier)) {
        object = thisObject;
        if (!object) return reportEvaluationError(RuntimeError::NotInstantiated, at);
      } else if (receiver && receiver->isMemberAccess()) {
        Any target;
        if (!eval(static_cast<const MemberAccess&>(*receiver).getReceiver(), nullptr, target)) return false;
        object = requireObject(target, at);
        if (!object) return false;
      } else {
        SPDLOG_ERROR("Corrupt call");
        return false;
      }
      // An instance method is handed its own object whatever the arguments are. The count goes up
      // before the call, so it also stands when the native changes the object and then throws.
      ++objectsHanded;
      result = object->callDynamic(method->getName(), values);
    }
  } catch (const std::bad_alloc&) {
    throw;  // no fault of the model: the load cannot go on
  } catch (const std::exception& e) {
    // A native refusing its arguments is the model's fault, not the program's.
    SPDLOG_ERROR("Native call {} failed: {}", method->getName(), e.what());
    result = Any();
  }
  if (result.isUndefined()) return reportEvaluationError(RuntimeError::MissingImplementation, at);
  addReflectionData(result, method->getReturnType());
  out = std::move(result);
  return true;
}

// Builds an object from a positional initializer: element i becomes attribute i in the order
// findAttributesInOrder gives, so {1, 2, 3} fills x, y and z if they are listed that way. The
// model comes from the expected type, and without one there is no value.
bool ExpressionEvaluator::evalInitializer(const Initializer& node, const std::shared_ptr<Type>& type, Any& out) {
  auto model = dynCast<ModelDeclaration>(type);
  if (!model) return false;
  if (!model->isInitializable()) {
    const Token first = node.getFirstToken();
    report(ModelNotInitializable::create(first.line, first.column, model->getName(), model->getSourceIdOrDefault()));
    return false;
  }
  const auto attributes = model->findAttributesInOrder();
  const auto& elements = node.getElements();
  // Checked before createInstance, so that a mismatch makes no object.
  if (attributes.size() != elements.size()) return false;
  auto object = createInstance(model, nullptr);
  // A const model's initialiser fills its one instance, made before.
  if (model->isConst()) ++objectsHanded;
  for (size_t i = 0; i < elements.size(); ++i) {
    Any value;
    // thisObject is left as it was, so names in the elements refer to the object around the
    // initializer, not to the one being filled.
    if (!eval(elements[i], attributes[i]->getType(), value)) return false;
    const auto& targets = attributes[i]->getTargetSegments();
    if (!targets.empty()) object->setDynamic(targets.front().lexeme, std::move(value));
  }
  out = Any(std::move(object));
  return true;
}

// --- Arrays, operators, indexing ----------------------------------------------

bool ExpressionEvaluator::evalArray(const Array& node, const std::shared_ptr<Type>& type, Any& out) {
  // A compact list of literals carries what it needs in its own binding, so the expected type is
  // not consulted for it.
  if (const LiteralList* literals = node.getLiterals()) return evalLiterals(*literals, out);
  std::shared_ptr<Type> elementType;
  // Each level of nesting strips one array level from the type: for a list of lists, the inner
  // lists are evaluated with the inner list type. If the expected type is no array, the elements
  // are evaluated without one.
  if (auto arrayType = dynCast<ArrayType>(type)) elementType = arrayType->getTypeOfArray();
  const auto& elements = node.getElements();
  // Sized in advance, so that each element is evaluated straight into its slot.
  Any::Array values(elements.size());
  for (size_t i = 0; i < elements.size(); ++i) {
    if (!eval(elements[i], elementType, values[i])) return false;
  }
  out = Any(std::move(values));
  return true;
}

bool ExpressionEvaluator::evalLiteralNumber(const LiteralList::Number& number, Any& out) {
  // As a number node and the minus before it evaluate.
  using Read = Constant::NumberRead;
  // The sign is kept apart from the text and applied after reading, so the range check sees the
  // number without its minus: text 5 marked as negated is read as 5 and stored as -5.
  if (number.isInt) {
    long long value = 0;
    const Read read = Constant::readInt(number.text, value);
    if (read == Read::OutOfRange) return reportEvaluationError(RuntimeError::IntOutOfBounds, number.line, number.column);
    if (read != Read::Ok) return reportEvaluationError(SyntaxError::InvalidExpression, number.line, number.column);
    const long written = static_cast<long>(value);
    out = Any(number.negated ? wrapNeg(written) : written);
    return true;
  }
  double value = 0;
  const Read read = Constant::readReal(number.text, value);
  if (read == Read::OutOfRange) return reportEvaluationError(RuntimeError::RealOutOfBounds, number.line, number.column);
  if (read != Read::Ok) return reportEvaluationError(SyntaxError::InvalidExpression, number.line, number.column);
  out = Any(number.negated ? -value : value);
  return true;
}

bool ExpressionEvaluator::evalLiterals(const LiteralList& literals, Any& out) {
  // Unbound, as its elements would be: no value and nothing said.
  const LiteralList::Binding* bound = literals.binding();
  if (!bound) return false;
  Any::Array values(literals.size());
  // One cursor is carried through the whole list, and the numbers are asked for in rising order;
  // keep that order when changing the loops.
  std::size_t cursor = 0;
  if (!literals.ofCalls()) {
    for (std::size_t i = 0; i < values.size(); ++i)
      if (!evalLiteralNumber(literals.number(i, cursor), values[i])) return false;
    out = Any(std::move(values));
    return true;
  }
  // Every element calls the one static method, as evalCall calls it.
  const auto& method = bound->method;
  auto owner = method->getOwningModel();
  if (!owner) {
    SPDLOG_ERROR("Missing owning model on method declaration {}", method->getName());
    return false;
  }
  const auto& table = evaluatorContext->staticMethods;
  // Looked up once for all elements. A missing method is not reported here but inside the loop,
  // after the first element's numbers were read: a bad number is therefore reported first, and an
  // empty list of calls succeeds.
  const auto found = table.find(owner->getNameWithNamespace("::") + "::" + method->getName());
  // The last segment of the callee's name gives the column for a failed call, matching the last
  // receiver token that evalCall reports. This relies on a list of calls having at least one
  // segment.
  const std::size_t last = literals.segments().size() - 1;
  // Reused for every element: each slot is overwritten before the call, and the native takes the
  // vector by value, so it cannot disturb the next one. The arguments are plain numbers, which is
  // why objectsHanded is not touched.
  std::vector<Any> arguments(literals.arity());
  for (std::size_t element = 0; element < values.size(); ++element) {
    // Numbers lie in one run, arity per element: with three arguments, element 2 reads numbers 6,
    // 7 and 8.
    for (std::size_t p = 0; p < arguments.size(); ++p)
      if (!evalLiteralNumber(literals.number(element * arguments.size() + p, cursor), arguments[p])) return false;
    Any result;
    try {
      if (found != table.end()) result = found->second(arguments);
    } catch (const std::bad_alloc&) {
      throw;  // no fault of the model: the load cannot go on
    } catch (const std::exception& e) {
      SPDLOG_ERROR("Native call {} failed: {}", method->getName(), e.what());
      result = Any();
    }
    if (result.isUndefined())
      return reportEvaluationError(RuntimeError::MissingImplementation, literals.call(element).line,
                                   literals.segmentColumn(element, last));
    addReflectionData(result, method->getReturnType());
    values[element] = std::move(result);
  }
  out = Any(std::move(values));
  return true;
}

bool ExpressionEvaluator::evalUnary(const Unary& node, Any& out) {
  auto operand = node.getOperand();
  if (operand) {
    const auto& operandType = operand->getType();
    // The operand's static type chooses the route: primitives are negated here, and anything else
    // needs an overload from a bundle.
    if (primitiveOf(operandType)) return builtInUnary(node, operand, operandType, out);
  }
  return overloadUnary(node, out);
}

// The node's type decides the kind of the result and the value is then checked against it. An Int
// value is accepted for a Real result and becomes Real; a Real value for an Int result is a type
// mismatch.
bool ExpressionEvaluator::builtInUnary(const Unary& node, const std::shared_ptr<Expression>& operand,
                                       const std::shared_ptr<Type>& operandType, Any& out) {
  Any value;
  if (!eval(operand, operandType, value)) return false;
  const auto kind = primitiveOf(node.getType());
  if (kind == PrimitiveTypeType::Real) {
    if (!isNumber(value)) return reportEvaluationError(SemanticError::TypeMismatch, node.getOperatorToken());
    out = Any(-value.asReal());
    return true;
  }
  if (kind == PrimitiveTypeType::Int) {
    if (!value.isInt()) return reportEvaluationError(SemanticError::TypeMismatch, node.getOperatorToken());
    out = Any(wrapNeg(value.asInt()));
    return true;
  }
  return false;
}

bool ExpressionEvaluator::overloadUnary(const Unary& node, Any& out) {
  auto overload = node.getOverloadedOperator();
  if (!overload || overload->getParameters().size() != 1) return false;
  Any value;
  // The operand is evaluated with the parameter's type, so an initializer used as an operand
  // learns its model from the overload.
  if (!eval(node.getOperand(), overload->getParameters()[0]->getType(), value)) return false;
  if (holdsObject(value)) ++objectsHanded;
  return overloadResult(callWrapper(evaluatorContext->unaryOperators, overload->toKey(), value), *overload,
                        node.getOperatorToken(), out);
}

bool ExpressionEvaluator::evalBinaryOp(const BinaryOp& node, Any& out) {
  auto lhs = node.getLhs();
  auto rhs = node.getRhs();
  if (lhs && rhs) {
    const auto& lhsType = lhs->getType();
    const auto& rhsType = rhs->getType();
    auto left = primitiveOf(lhsType);
    auto right = primitiveOf(rhsType);
    // Both operands have to be primitive for the built-in route; one model or list among them
    // sends the whole operation to an overload.
    if (left && right) return builtInBinary(node, lhs, lhsType, rhs, rhsType, *left, *right, out);
  }
  return overloadBinary(node, out);
}

// Both operands are evaluated before the operator is looked at, left first, and a failing left
// operand keeps the right one from being evaluated.
bool ExpressionEvaluator::builtInBinary(const BinaryOp& node, const std::shared_ptr<Expression>& lhs,
                                        const std::shared_ptr<Type>& lhsType, const std::shared_ptr<Expression>& rhs,
                                        const std::shared_ptr<Type>& rhsType, PrimitiveTypeType left,
                                        PrimitiveTypeType right, Any& out) {
  Any l, r;
  if (!eval(lhs, lhsType, l)) return false;
  if (!eval(rhs, rhsType, r)) return false;
  const Token op = node.getOperatorToken();
  // Bool and String operands can reach here (the analysis types two of them
  // with their common type); they have no arithmetic.
  if (!isNumber(l) || !isNumber(r)) return reportEvaluationError(SemanticError::TypeMismatch, op);

  // Division gives a Real even for two Ints: 7 / 2 is 3.5. The zero test comes before the division
  // and also catches an Int 0 and -0.0; the diagnostic points at the divisor, not at the operator.
  if (op.type == TokenType::Slash) {
    const double divisor = r.asReal();
    if (divisor == 0.0) return reportEvaluationError(RuntimeError::DivisionByZero, rhs->getFirstToken());
    out = Any(l.asReal() / divisor);
    return true;
  }
  // Int arithmetic needs both the static types and the values to be Int, so the result fits the
  // type the analysis gave. 2 * 3 stays the Int 6, while 2 * 1.5 goes through doubles to 3.0.
  // Without this branch, Ints beyond 2^53 would lose digits.
  if (left == PrimitiveTypeType::Int && right == PrimitiveTypeType::Int && l.isInt() && r.isInt()) {
    const long a = l.asInt(), b = r.asInt();
    if (op.type == TokenType::Plus) return (out = Any(wrapAdd(a, b)), true);
    if (op.type == TokenType::Minus) return (out = Any(wrapSub(a, b)), true);
    if (op.type == TokenType::Star) return (out = Any(wrapMul(a, b)), true);
  } else {
    const double a = l.asReal(), b = r.asReal();
    if (op.type == TokenType::Plus) return (out = Any(a + b), true);
    if (op.type == TokenType::Minus) return (out = Any(a - b), true);
    if (op.type == TokenType::Star) return (out = Any(a * b), true);
  }
  SPDLOG_ERROR("Unknown operator {}", node.getOpStr());
  return false;
}

bool ExpressionEvaluator::overloadBinary(const BinaryOp& node, Any& out) {
  auto overload = node.getOverloadedOperator();
  if (!overload || overload->getParameters().size() != 2) return false;
  const auto& parameters = overload->getParameters();
  Any l, r;
  if (!eval(node.getLhs(), parameters[0]->getType(), l)) return false;
  if (!eval(node.getRhs(), parameters[1]->getType(), r)) return false;
  // Counted before the wrapper runs, so that the count holds even if the wrapper throws.
  if (holdsObject(l) || holdsObject(r)) ++objectsHanded;
  return overloadResult(callWrapper(evaluatorContext->binaryOperators, overload->toKey(), l, r), *overload,
                        node.getOperatorToken(), out);
}

// The common end of both overload routes. The declared return type is attached before the value is
// moved out, because the result is empty for this method's purposes afterwards.
bool ExpressionEvaluator::overloadResult(Any&& result, const OperatorOverload& overload, const Token& at, Any& out) {
  if (result.isUndefined()) return reportEvaluationError(RuntimeError::MissingImplementation, at);
  addReflectionData(result, overload.getReturnType());
  out = std::move(result);
  return true;
}

bool ExpressionEvaluator::evalIndexing(const Indexing& node, Any& out) {
  auto receiver = node.getReceiver();
  auto index = node.getIndex();
  Any array, position;
  if (!eval(receiver, receiver ? receiver->getType() : nullptr, array)) return false;
  if (!eval(index, index ? index->getType() : nullptr, position)) return false;
  // A receiver that is no list, or a position that is no Int, gives no value without a diagnostic.
  if (!array.isArray() || !position.isInt()) return false;
  const auto& elements = array.asArray();
  // A negative position turns into a huge unsigned number, so the single comparison below rejects
  // both ends: -1 becomes 2^64 - 1, which no list reaches. An empty list rejects every position.
  const auto i = static_cast<unsigned long>(position.asInt());
  // The index expression can be used without a null test here, since evaluating an absent one has
  // already returned false.
  if (i >= elements.size()) return reportEvaluationError(RuntimeError::IndexOutOfBounds, index->getFirstToken());
  // The list is a local value of this method, so the element is copied out of it.
  out = elements[i];
  return true;
}

}  // namespace tavrin::Core
