// Member access and call typing of BindExpressionTypesVisitor.
#include <tavrin/BindExpressionTypesVisitor.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/analysis/QuotedNames.h>
#include <tavrin/analysis/SyntaxTree.h>

#include <string>

#include <tavrin/CodedErrors.h>

namespace tavrin {

namespace {

// Null for an expression without a type as well as for one whose type is not a model.
std::shared_ptr<ModelDeclaration> asModel(const std::shared_ptr<Type>& type) {
  return type ? type->asModelDeclaration() : nullptr;
}

// The model is dereferenced at once, so callers must rule out null first.
std::shared_ptr<MethodDeclaration> findMethod(const std::shared_ptr<ModelDeclaration>& model, const std::string& name) {
  auto member = model->findFirstMemberOfType(name, NodeType::MethodDeclaration);
  return member ? member->asMethodDeclaration() : nullptr;
}

}  // namespace

// Tries three readings in turn: the whole dotted text as one global name, then the member in the
// receiver's model type, then the path as a nested declaration. The first that yields a type wins,
// and an access left without one is reported and marked invalid.
void BindExpressionTypesVisitor::visitMemberAccess(const std::shared_ptr<MemberAccess>& access) {
  if (!access->isValid()) return;
  // The whole dotted text may name a top-level variable or a const model.
  if (access->isFlat() && currentDocument) {
    if (auto node = currentDocument->nsLookupConstOrVar(access->toFlatString(false, false))) {
      if (auto model = node->asModelDeclaration()) {
        access->setType(model);
      } else if (auto assignment = node->asVarAssignment()) {
        // An assignment without a type leaves the access untyped, so the readings below still get
        // their turn.
        access->setType(assignment->getType());
      }
    }
  }
  if (access->getType()) return;

  auto receiver = access->getReceiver();
  if (!receiver) {
    access->setValid(false);
    return;
  }
  {
    // A name not found at the start of the outermost dotted name is looked
    // at as a namespace (see reportMissingSegment).
    const MemberAccess* outer = flatChain;
    // Only the outermost flat access sets this; receivers visited inside it find it set and leave
    // it alone. It is a raw pointer to a node, so the old value is put back as soon as the visit
    // ends.
    if (!outer && access->isFlat()) flatChain = access.get();
    receiver->accept(*this);
    flatChain = outer;
  }
  const Token member = access->getMemberToken();
  auto receiverType = asModel(receiver->getType());
  if (!receiverType) {
    // An invalid receiver gets no second diagnostic here.
    if (receiver->isValid()) reportError(SemanticError::MemberNotFound, member);
    access->setValid(false);
    return;
  }
  // This comes before the test of the receiver's validity: a receiver that has a model type but is
  // invalid still gives its member a type. Validity only decides whether a failed lookup stays
  // silent.
  if (auto declaring = receiverType->findFirstMemberWithType(member.lexeme)) {
    access->setType(declaring->getType());
    access->setMember(declaring);
    return;
  }
  if (!receiver->isValid()) {
    access->setValid(false);
    return;
  }
  if (access->isFlat()) {
    // A nested declaration path such as a.b.c, declared as a whole.
    std::vector<Token> tokens;
    access->flattenTokensInto(tokens, true);
    // Index of the final segment: with three tokens it is 2.
    const unsigned long last = tokens.size() - 1;
    std::shared_ptr<VarAssignment> declaring;
    // The path is first read from the model that `this` denotes, starting at segment 0.
    if (auto model = thisModel(); model && !tokens.empty()) {
      declaring = model->lookupDeclarationFromSegments(tokens, 0, last);
    }
    if (!declaring) {
      // A receiver that is itself a dotted access searches along its own chain. A plain one stands
      // for segment 0, so its model is searched from segment 1.
      if (auto chain = receiver->asMemberAccess()) {
        declaring = chain->lookupDeclarationFromSegments(tokens, last);
      } else if (!tokens.empty() && last >= 1) {
        declaring = receiverType->lookupDeclarationFromSegments(tokens, 1, last);
      }
    }
    if (declaring) {
      access->setType(declaring->getType());
      access->setMember(declaring);
    }
  }
  if (access->getType()) return;
  // The hint walks the model's members: a reporter that keeps no more
  // diagnostics is spared it.
  if (std::string held = analysisContext->errorReporter->isFull()
                             ? std::string()
                             : Analysis::quotedSpelling(receiverType, member.lexeme);
      !held.empty())
    reportError(NotFoundQuoted::create(SemanticError::MemberNotFound, ErrorSpan::ofToken(member),
                                       currentDocument ? currentDocument->getSourceId() : std::string(),
                                       member.lexeme, std::move(held)));
  else
    reportError(SemanticError::MemberNotFound, member);
  access->setValid(false);
}

// Each step runs only while the call is still valid, so the first failure ends the binding. The
// static reading goes first; its return value is not needed, because the outcome shows in the
// call's validity, type and method.
void BindExpressionTypesVisitor::visitCall(const std::shared_ptr<Call>& call) {
  if (!call->isValid() || !call->getReceiver()) return;
  bindStaticCall(call);
  auto receiver = call->getReceiver();
  if (call->isValid() && !receiver->isMemberAccess() && !receiver->isConstant()) {
    reportError(SyntaxError::InvalidExpression, receiver->getFirstToken());
    invalidateCallee(call);
  }
  // A bound method with no return type leaves the call untyped; it is not
  // bound a second time.
  if (call->isValid() && !call->getType() && !call->getMethod()) bindMethod(call);
  // A wrong count also skips the typing of the arguments, so mistakes inside them are not reported
  // in this visit.
  if (call->isValid() && call->getMethod()) checkArgumentCount(call);
  if (call->isValid()) typeArguments(call);
}

// For callees that cannot be called at all. Where merely the method's name is not found, the
// binders mark the call alone and leave the callee valid.
void BindExpressionTypesVisitor::invalidateCallee(const std::shared_ptr<Call>& call) {
  call->getReceiver()->setValid(false);
  call->setValid(false);
}

// Reads the callee as a model's name followed by a static method. False covers two cases: the
// callee names no model, which is no error and leaves the call to bindMethod, or the method was
// reported as missing, which invalidates the call.
bool BindExpressionTypesVisitor::bindStaticCall(const std::shared_ptr<Call>& call) {
  auto callee = call->getReceiver()->asMemberAccess();
  if (!callee || !callee->isFlat() || !currentDocument) return false;
  auto node = currentDocument->nsLookup(callee->toFlatString(true, false));
  auto model = node ? node->asModelDeclaration() : nullptr;
  if (!model) return false;
  const Token member = callee->getMemberToken();
  auto method = findMethod(model, member.lexeme);
  // Once the name denotes a model there is no fallback: a method that exists but is not static is
  // reported just like a missing one.
  if (!method || !method->isStatic()) {
    reportError(MethodNotFound::create(member, callee->toFlatString(false, false),
                                       currentDocument->getSourceId()));
    call->setValid(false);
    return false;
  }
  call->setType(method->getReturnType());
  call->setMethod(method);
  // The callee's type is the method itself, while the call takes the return type. The other two
  // binders leave the callee's type alone.
  callee->setType(method);
  return true;
}

void BindExpressionTypesVisitor::bindMethod(const std::shared_ptr<Call>& call) {
  auto receiver = call->getReceiver();
  if (auto callee = receiver->asMemberAccess()) {
    bindMethodOfObject(call, callee);
  } else if (auto name = receiver->asConstant()) {
    bindMethodOfThis(call, name);
  }
}

void BindExpressionTypesVisitor::bindMethodOfObject(const std::shared_ptr<Call>& call,
                                                    const std::shared_ptr<MemberAccess>& callee) {
  auto object = callee->getReceiver();
  // Only the object is visited, not the callee as a whole: visitMemberAccess would look for the
  // method's name as a typed member and report it missing. For a.b.run() that means visiting a.b
  // and then searching its model for run.
  if (object) object->accept(*this);
  if (!object || !object->isValid()) {
    // The object's own diagnostic stands for the call.
    call->setValid(false);
    return;
  }
  auto model = asModel(object->getType());
  // An object of primitive type, such as an Int, ends here, as does one without a type.
  if (!model) {
    reportError(SyntaxError::InvalidExpression, callee->getFirstToken());
    invalidateCallee(call);
    return;
  }
  const Token member = callee->getMemberToken();
  if (auto method = findMethod(model, member.lexeme)) {
    call->setMethod(method);
    call->setType(method->getReturnType());
    return;
  }
  reportError(SemanticError::MemberNotFound, member);
  call->setValid(false);
}

void BindExpressionTypesVisitor::bindMethodOfThis(const std::shared_ptr<Call>& call,
                                                  const std::shared_ptr<Constant>& callee) {
  const Token name = callee->getToken();
  // A constant may also be a literal, so 3() is rejected here before any method lookup.
  if (name.isNot(TokenType::Identifier)) {
    reportError(SyntaxError::InvalidExpression, callee->getFirstToken());
    invalidateCallee(call);
    return;
  }
  auto model = thisModel();
  if (auto method = model ? findMethod(model, name.lexeme) : nullptr) {
    call->setMethod(method);
    call->setType(method->getReturnType());
    return;
  }
  // Outside any model there is no method to call either.
  reportError(SemanticError::VariableNotFound, name);
  call->setValid(false);
}

void BindExpressionTypesVisitor::checkArgumentCount(const std::shared_ptr<Call>& call) {
  const auto& parameters = call->getMethod()->getParameters();
  const auto& arguments = call->getArguments();
  if (arguments.size() > parameters.size()) {
    // Points at the first surplus argument: with two parameters and three arguments that is index
    // 2.
    reportError(SemanticError::WrongNumberOfArguments, arguments[parameters.size()]->getFirstToken());
    call->setValid(false);
  } else if (arguments.size() < parameters.size()) {
    // Just after the last argument, or just after the opening parenthesis.
    const Token last = arguments.empty() ? call->getReceiver()->getLastToken() : arguments.back()->getLastToken();
    // With arguments, a last token x1 at column 10 gives 12. Without any, a callee ending in run
    // at column 5 gives 5 + 3 + 1 = 9, the extra one stepping over the parenthesis.
    const unsigned long column = last.column + last.lexeme.size() + (arguments.empty() ? 1 : 0);
    reportError(SemanticError::WrongNumberOfArguments, last.line, column);
    call->setValid(false);
  }
}

// The loop goes on after a bad argument, so each one gets its own diagnostics, and the call is
// invalidated once at the end.
void BindExpressionTypesVisitor::typeArguments(const std::shared_ptr<Call>& call) {
  auto method = call->getMethod();
  const auto& arguments = call->getArguments();
  bool fine = true;
  for (size_t i = 0; i < arguments.size(); ++i) {
    const auto& argument = arguments[i];
    argument->accept(*this);
    if (method && i < method->getParameters().size() && argument->isValid()) {
      auto declared = method->getParameters()[i]->getType();
      auto type = argument->getType();
      // Types are compared only when both are known, and the test runs from the argument's type to
      // the parameter's, not the other way round.
      if (declared && type && !type->isAssignableTo(declared)) {
        reportError(SemanticError::TypeMismatch, argument->getFirstToken());
        argument->setValid(false);
      }
    }
    fine = fine && argument->isValid();
  }
  if (!fine) call->setValid(false);
}

}  // namespace tavrin
