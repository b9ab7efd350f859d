#include <tavrin/BindExpressionTypesVisitor.h>

#include <utility>

#include <tavrin/AnalysisContext.h>
#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

std::shared_ptr<PrimitiveType> asPrimitive(const std::shared_ptr<Type>& type) {
  return type ? type->asPrimitiveType() : nullptr;
}

bool isNumeric(PrimitiveTypeType kind) { return kind == PrimitiveTypeType::Real || kind == PrimitiveTypeType::Int; }

// What a name found in a lookup cache stands for: an attribute's declared
// type, or the model itself.
std::shared_ptr<Type> typeOfDeclaration(const std::shared_ptr<Node>& node) {
  if (auto model = node->asModelDeclaration()) return model;
  auto assignment = node->asVarAssignment();
  if (!assignment) return nullptr;
  if (auto type = assignment->getResolvedType()) return type;
  // A top-level variable written without a type stands for its value.
  auto value = assignment->getValue();
  return value && value->isValid() ? value->getType() : nullptr;
}

}  // namespace

BindExpressionTypesVisitor::BindExpressionTypesVisitor(std::shared_ptr<Analysis::AnalysisContext> analysisContext,
                                                       std::shared_ptr<ErrorReporter> errorReporter)
    : errorReporter(std::move(errorReporter)), analysisContext(std::move(analysisContext)) {
  boolType = PrimitiveType::create(PrimitiveTypeType::Bool);
  realType = PrimitiveType::create(PrimitiveTypeType::Real);
  stringType = PrimitiveType::create(PrimitiveTypeType::String);
  intType = PrimitiveType::create(PrimitiveTypeType::Int);
}

void BindExpressionTypesVisitor::bind(std::shared_ptr<Document> document) { document->accept(*this); }
void BindExpressionTypesVisitor::bind(std::shared_ptr<ModelDeclaration> model) { model->accept(*this); }
void BindExpressionTypesVisitor::bind(std::shared_ptr<VarAssignment> assignment) { assignment->accept(*this); }

void BindExpressionTypesVisitor::reportError(std::shared_ptr<Error>&& error) {
  analysisContext->errorReporter->reportError(std::move(error));
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const Token& first, const Token& /*last*/) {
  const std::string sourceId = currentDocument ? currentDocument->getSourceId() : std::string();
  if (code == SemanticError::VariableNotFound) {
    reportError(VariableNotFound::create(first.line, first.column, sourceId, first.lexeme));
  } else if (code == SemanticError::MemberNotFound) {
    reportError(MemberNotFound::create(first, sourceId));
  } else {
    reportError(Error::create(code, first.line, first.column, sourceId));
  }
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const std::vector<Token>& tokens) {
  reportError(code, Analysis::firstOf(tokens), Analysis::lastOf(tokens));
}

void BindExpressionTypesVisitor::reportError(unsigned long code, const Token& token) {
  reportError(code, token, token);
}

void BindExpressionTypesVisitor::reportError(unsigned long code, unsigned long line, unsigned long column) {
  reportError(Error::create(code, line, column, currentDocument ? currentDocument->getSourceId() : std::string()));
}

void BindExpressionTypesVisitor::enter(const std::shared_ptr<Node>& node) {
  if (currentPath) {
    currentPath->appendNode(node);
  } else {
    currentPath = TopologicalPath::fromNode(node);
  }
}

std::shared_ptr<Node> BindExpressionTypesVisitor::thisNode(std::shared_ptr<Type>* type) {
  if (!currentPath) return nullptr;
  // The last step of the path `this` denotes, read in place.
  const std::size_t length = currentPath->thisPathLength();
  if (length == 0) return nullptr;
  const PathNode& last = currentPath->getPath()[length - 1];
  if (type) *type = last.getType();
  return last.getNode();
}

std::shared_ptr<ModelDeclaration> BindExpressionTypesVisitor::thisModel() {
  std::shared_ptr<Type> type;
  thisNode(&type);
  return type ? type->asModelDeclaration() : nullptr;
}

void BindExpressionTypesVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) {
    if (member->isModelDeclaration() || member->isVarAssignment()) member->accept(*this);
  }
}

void BindExpressionTypesVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  if (model->isTrait()) return;
  // `this` in a member denotes the model that declares it, whichever model
  // derives from it, so a second walk would bind every node alike: each
  // model is bound once, when it is first met (as itself or as the base of a
  // model before it). This also ends a cyclic base chain.
  // The base is bound next, on the path through this model, and so on down
  // the chain; a loop rather than nested calls, as chains have no depth
  // limit.
  std::size_t entered = 0;
  for (auto current = model; current && !current->isTrait() && boundModels.insert(current.get()).second;) {
    if (auto document = current->getOwningDocument()) currentDocument = document;
    enter(current);
    ++entered;
    for (const auto& annotation : current->getAnnotations()) annotation->accept(*this);
    for (const auto& trait : current->getTraits()) trait->accept(*this);
    for (const auto& member : current->getMembers()) member->accept(*this);
    auto base = current->getExtends();
    current = base && base->isValid() ? base : nullptr;
  }
  for (; entered > 0; --entered) currentPath->pop();
}

void BindExpressionTypesVisitor::visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) {
  if (auto parent = trait->getParent()) parent->accept(*this);
  for (const auto& member : trait->getMembers()) member->accept(*this);
}

void BindExpressionTypesVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (!assignment->isValid()) return;
  if (auto document = assignment->getOwningDocument()) currentDocument = std::move(document);
  enter(assignment);
  for (const auto& annotation : assignment->getAnnotations()) annotation->accept(*this);
  for (const auto& member : assignment->getMembers()) member->accept(*this);
  if (auto value = assignment->getValue()) {
    value->accept(*this);
    checkValue(assignment);
  }
  currentPath->pop();
}

void BindExpressionTypesVisitor::checkValue(const std::shared_ptr<VarAssignment>& assignment) {
  auto value = assignment->getValue();
  auto declared = assignment->getResolvedType();
  auto type = value->getType();
  if (declared && type && value->isValid() && (!type->isAssignableTo(declared) || assignment->isExtended())) {
    reportError(SemanticError::TypeMismatch, value->getFirstToken());
    value->setValid(false);
  }
  if (!value->isValid() && !assignment->hasType()) assignment->setValid(false);
}

void BindExpressionTypesVisitor::visitAnnotation(const std::shared_ptr<Annotation>& annotation) {
  if (!annotation->isValid()) return;
  auto value = annotation->getValue();
  if (!value) return;
  value->accept(*this);
  // An annotation's number is read by whoever reads the annotation, long
  // after the load's diagnostics: one too large for a double is said here,
  // at its literal, as it is in a value.
  const Expression* number = value.get();
  if (isa<Unary>(number)) number = static_cast<const Unary*>(number)->getOperand().get();
  if (isa<Constant>(number)) {
    auto* constant = static_cast<const Constant*>(number);
    if (constant->getToken().is(TokenType::Number) && constant->realRead() == Constant::NumberRead::OutOfRange) {
      reportError(RuntimeError::RealOutOfBounds, constant->getToken());
      annotation->setValid(false);
    }
  }
}

void BindExpressionTypesVisitor::visitConstant(const std::shared_ptr<Constant>& constant) {
  if (!constant->isValid()) return;
  const Token& token = constant->getToken();
  switch (token.type) {
    case TokenType::Number:
      constant->setType(token.lexeme.find_first_of(".eE") != std::string::npos ? realType : intType);
      return;
    case TokenType::String:
    case TokenType::MultiLineString:
      constant->setType(stringType);
      return;
    case TokenType::True:
    case TokenType::False:
      constant->setType(boolType);
      return;
    case TokenType::Identifier:
      bindIdentifier(constant);
      return;
    default:
      // A path string stays untyped: its value is only known when evaluated.
      return;
  }
}

void BindExpressionTypesVisitor::bindIdentifier(const std::shared_ptr<Constant>& constant) {
  const Token& token = constant->getToken();
  if (token.lexeme == "this") {
    std::shared_ptr<Type> type;
    if (auto node = thisNode(&type); node && type) {
      constant->setType(type);
      constant->setBoundNode(node);
    }
  } else if (auto node = currentDocument ? currentDocument->nsLookupConstOrVar(token.lexeme) : nullptr) {
    constant->setType(typeOfDeclaration(node));
    constant->setBoundNode(node);
  } else if (auto model = thisModel()) {
    if (auto declaring = model->lookupDeclarationFromName(token.lexeme)) {
      constant->setType(declaring->getType());
      constant->setBoundNode(declaring);
    }
  }
  if (constant->getType()) return;
  if (!reportMissingSegment(token)) reportError(SemanticError::VariableNotFound, token);
  constant->setValid(false);
}

bool BindExpressionTypesVisitor::reportMissingSegment(const Token& token) {
  if (!flatChain || !currentDocument) return false;
  std::vector<Token> segments;
  flatChain->flattenTokensInto(segments, false);
  if (segments.empty() || segments.front().line != token.line || segments.front().column != token.column)
    return false;
  // The leading segments that name a namespace, then the first one after
  // them: when the name up to it names nothing either, it is where the name
  // goes wrong (Physics3D.Chargs.World at Chargs), as a member missing
  // further on is reported at that member.
  std::size_t namespaced = 0;
  while (namespaced + 1 < segments.size() && analysisContext->isNamespace(*currentDocument, segments, namespaced + 1))
    ++namespaced;
  if (namespaced == 0) return false;
  std::string name;
  for (std::size_t i = 0; i <= namespaced; ++i) name += (i ? "." : "") + segments[i].lexeme;
  if (currentDocument->nsLookup(name)) return false;
  reportError(SemanticError::MemberNotFound, segments[namespaced]);
  return true;
}

void BindExpressionTypesVisitor::visitUnary(const std::shared_ptr<Unary>& unary) {
  if (!unary->isValid()) return;
  auto operand = unary->getOperand();
  if (operand) operand->accept(*this);
  auto type = operand && operand->isValid() ? operand->getType() : nullptr;
  if (!type) {
    // An invalid operand was reported already; a valid one without a type
    // (a call of a method that returns nothing) is a mismatch of its own.
    if (operand && operand->isValid()) reportError(SemanticError::TypeMismatch, unary->getFirstToken());
    unary->setValid(false);
    return;
  }
  if (auto primitive = asPrimitive(type)) {
    if (isNumeric(primitive->getTypeType())) {
      unary->setType(type);
      return;
    }
  } else if (auto overload = analysisContext->findUnaryOperator(unary->getOperatorToken().type, type)) {
    unary->setType(overload->getReturnType());
    unary->setOverloadedOperator(overload);
    return;
  }
  reportError(SemanticError::TypeMismatch, unary->getFirstToken());
  unary->setValid(false);
}

void BindExpressionTypesVisitor::visitBinaryOp(const std::shared_ptr<BinaryOp>& operation) {
  if (!operation->isValid()) return;
  auto lhs = operation->getLhs();
  auto rhs = operation->getRhs();
  if (lhs) lhs->accept(*this);
  if (rhs) rhs->accept(*this);
  if ((lhs && !lhs->isValid()) || (rhs && !rhs->isValid())) {
    operation->setValid(false);
    return;
  }
  if (!lhs || !rhs) return;
  auto lhsType = lhs->getType();
  auto rhsType = rhs->getType();
  if (!lhsType || !rhsType) {
    // An operand without a type (a call of a method that returns nothing)
    // cannot be computed with.
    reportError(SemanticError::TypeMismatch, operation->getFirstToken());
    operation->setValid(false);
    return;
  }
  if (isa<PrimitiveType>(lhsType) && isa<PrimitiveType>(rhsType)) {
    // Read through the pointers: no further owner for a test per operation.
    const auto l = static_cast<const PrimitiveType&>(*lhsType).getTypeType();
    const auto r = static_cast<const PrimitiveType&>(*rhsType).getTypeType();
    if (operation->getOperatorToken().is(TokenType::Slash)) {
      operation->setType(analysisContext->realType);
    } else if (l == r) {
      operation->setType(std::move(lhsType));
    } else if (l == PrimitiveTypeType::Int && r == PrimitiveTypeType::Real) {
      operation->setType(std::move(rhsType));
    } else if (l == PrimitiveTypeType::Real && r == PrimitiveTypeType::Int) {
      operation->setType(std::move(lhsType));
    }
  } else if (auto overload =
                 analysisContext->findBinaryOperator(operation->getOperatorToken().type, lhsType, rhsType)) {
    operation->setType(overload->getReturnType());
    operation->setOverloadedOperator(overload);
  }
  if (operation->getType() || operation->getOverloadedOperator()) return;
  reportError(SemanticError::TypeMismatch, operation->getFirstToken());
  operation->setValid(false);
}

void BindExpressionTypesVisitor::visitIndexing(const std::shared_ptr<Indexing>& indexing) {
  if (!indexing->isValid()) return;
  auto receiver = indexing->getReceiver();
  auto index = indexing->getIndex();
  if (receiver) receiver->accept(*this);
  if (index) index->accept(*this);
  if (!receiver || !receiver->isValid() || (index && !index->isValid())) {
    indexing->setValid(false);
    return;
  }
  auto type = receiver->getType();
  auto array = type ? type->asArrayType() : nullptr;
  bool fine = true;
  if (array && !array->isAnonymousArray()) {
    indexing->setType(array->getTypeOfArray());
  } else {
    reportError(SemanticError::TypeMismatch, receiver->getFirstToken());
    fine = false;
  }
  if (auto indexType = index ? asPrimitive(index->getType()) : nullptr;
      index && !(indexType && indexType->getTypeType() == PrimitiveTypeType::Int)) {
    reportError(SemanticError::TypeMismatch, index->getFirstToken());
    fine = false;
  }
  if (!fine) indexing->setValid(false);
}

bool BindExpressionTypesVisitor::acceptAll(const std::vector<std::shared_ptr<Expression>>& expressions) {
  bool valid = true;
  for (const auto& expression : expressions) {
    expression->accept(*this);
    valid = valid && expression->isValid();
  }
  return valid;
}

void BindExpressionTypesVisitor::visitArray(const std::shared_ptr<Array>& array) {
  if (!array->isValid()) return;
  if (LiteralList* literals = array->getLiterals(); literals && bindLiterals(*literals)) {
    array->setType(ArrayType::create(array));
    return;
  }
  // Bound element by element, as written (a list of literals makes its
  // nodes here).
  const auto& elements = array->getElements();
  if (elements.empty()) {
    array->setType(ArrayType::empty());
    return;
  }
  const bool fine = acceptAll(elements);
  array->setType(ArrayType::create(array));
  if (!fine) array->setValid(false);
}

bool BindExpressionTypesVisitor::bindLiterals(LiteralList& literals) {
  if (!literals.ofCalls()) {
    // A number literal is typed by its text alone.
    literals.bind({intType, realType, nullptr});
    return true;
  }
  // The elements differ only in their numbers and positions: one of them
  // bound as a call stands for all of them when it binds cleanly, as a
  // static method that takes every one of their numbers. Its diagnostics, if
  // any, are said by the elements themselves.
  auto call = cast<Call>(literals.elementNode(0));
  const auto reporter = std::exchange(analysisContext->errorReporter, std::make_shared<ErrorReporter>());
  call->accept(*this);
  const bool clean = analysisContext->errorReporter->getErrorCount() == 0;
  analysisContext->errorReporter = reporter;
  auto method = call->getMethod();
  if (!clean || !call->isValid() || !method || !method->isStatic() ||
      method->getParameters().size() != literals.arity())
    return false;
  for (std::size_t place = 0; place < literals.arity(); ++place) {
    auto declared = method->getParameters()[place]->getType();
    if (declared && ((literals.holdsInt(place) && !intType->isAssignableTo(declared)) ||
                     (literals.holdsReal(place) && !realType->isAssignableTo(declared))))
      return false;
  }
  literals.bind({intType, realType, method});
  return true;
}

void BindExpressionTypesVisitor::visitInitializer(const std::shared_ptr<Initializer>& initializer) {
  if (!initializer->isValid()) return;
  initializer->setType(InitializerType::create(initializer));
  if (!acceptAll(initializer->getElements())) initializer->setValid(false);
}

}  // namespace tavrin
