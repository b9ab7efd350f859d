/*
 * Resolves each target segment by trying a series of scopes: the current model with the complete
 * path, then the types of the enclosing blocks, then the types of the target's own earlier
 * segments. The resulting list holds one declaring assignment per segment. It is stored on the
 * assignment before its block is visited, because lookups for nested members read the lists of the
 * assignments on the declaration stack. A `becomes` is checked between those two steps. Failures
 * are reported and mark the assignment invalid, and the walk goes on with the next one.
 */
#include <tavrin/BindLhsTypesVisitor.h>

#include <tavrin/analysis/QuotedNames.h>
#include <tavrin/analysis/SyntaxTree.h>
#include <tavrin/analysis/Tokens.h>

namespace tavrin {

namespace {

std::shared_ptr<ModelDeclaration> declaredModel(const std::shared_ptr<Type>& type) {
  return type ? type->asModelDeclaration() : nullptr;
}

// The declaring assignment of tokens[first..last] in `model`; null for an
// empty range.
std::shared_ptr<VarAssignment> lookup(const std::shared_ptr<ModelDeclaration>& model, std::span<const Token> tokens,
                                      unsigned long first, unsigned long last) {
  // A null model simply finds nothing, so callers pass a base or a segment's type without testing
  // it first.
  if (!model || first > last || last >= tokens.size()) return nullptr;
  return model->lookupDeclarationFromSegments(tokens, first, last);
}

}  // namespace

void BindLhsTypesVisitor::bind(const std::shared_ptr<Document>& document) { document->accept(*this); }

void BindLhsTypesVisitor::visitDocument(const std::shared_ptr<Document>& document) {
  for (const auto& member : document->getMembers()) member->accept(*this);
}

void BindLhsTypesVisitor::visitModelDeclaration(const std::shared_ptr<ModelDeclaration>& model) {
  // A trait's members are resolved where they are copied into a model.
  if (model->isTrait()) return;
  currentModel = model;
  for (const auto& trait : model->getTraits()) trait->accept(*this);
  for (const auto& member : model->getMembers()) member->accept(*this);
  currentModel.reset();
}

// The current model stays the one that refers to the trait, so the copied members are resolved
// against that model. The parent's members come first, then the trait's own.
void BindLhsTypesVisitor::visitTraitImpl(const std::shared_ptr<TraitImpl>& trait) {
  if (auto parent = trait->getParent()) parent->accept(*this);
  for (const auto& member : trait->getMembers()) member->accept(*this);
}

void BindLhsTypesVisitor::visitNested(const std::shared_ptr<VarAssignment>& assignment) {
  declarationStack.push_back(assignment);
  for (const auto& member : assignment->getMembers()) member->accept(*this);
  declarationStack.pop_back();
}

void BindLhsTypesVisitor::visitVarAssignment(const std::shared_ptr<VarAssignment>& assignment) {
  if (!assignment->isValid()) return;
  if (assignment->isRootVarDeclaration()) {
    visitNested(assignment);
    return;
  }
  std::vector<std::shared_ptr<VarAssignment>> types;
  if (!resolveTargets(assignment, types)) return;
  const bool becomes = assignment->getTypeModifierKind() == TokenType::Becomes;
  if (!becomes) {
    assignment->setTargetTypes(std::move(types));
  } else {
    // The list is copied here, not moved, because the check below still reads its last entry.
    assignment->setTargetTypes(types);
    if (!checkBecomes(assignment, types)) return;
  }
  visitNested(assignment);
}

bool BindLhsTypesVisitor::resolveTargets(const std::shared_ptr<VarAssignment>& assignment,
                                         std::vector<std::shared_ptr<VarAssignment>>& types) {
  const auto& own = assignment->getTargetSegments();
  const unsigned long n = own.size();
  const TokenType modifier = assignment->getTypeModifierKind();
  // A plain declaration (`a is T`) is its own type: nothing to look up.
  if (n == 1 && modifier == TokenType::Is) {
    types.push_back(assignment);
    return true;
  }
  // The complete path is spelt out into the storage the last one used.
  struct Segments {
    std::vector<Token>& spare;
    std::vector<Token> list;
    explicit Segments(std::vector<Token>& spare) : spare(spare), list(std::move(spare)) { list.clear(); }
    ~Segments() { spare = std::move(list); }
  } segments{spareSegments};
  assignment->collectCompleteTargetSegments(segments.list);
  const std::vector<Token>& complete = segments.list;
  // Number of leading segments that come from enclosing blocks, so own[i] is complete[outer + i].
  // For `c.d` inside the block of `a.b`, the complete path is a.b.c.d and outer is 2, which puts
  // `d` at index 3.
  const unsigned long outer = complete.size() - n;
  // `in` is the model the segment was looked for in, when there is one.
  auto notFound = [&](unsigned long i, const std::shared_ptr<ModelDeclaration>& in) {
    std::string path = assignment->targetSegmentsUpToAsString(i + 1);
    // The quoted spelling is searched for only while the reporter still has room; an empty result
    // falls back to the plain error.
    if (std::string held = errorReporter->isFull() ? std::string() : Analysis::quotedSpelling(in, own[i].lexeme);
        !held.empty())
      errorReporter->reportError(NotFoundQuoted::create(SemanticError::VariableNotFound,
                                                        ErrorSpan::at(own[i].line, own[i].column),
                                                        assignment->getSourceIdOrDefault(), std::move(path),
                                                        std::move(held)));
    else
      errorReporter->reportError(
          VariableNotFound::create(own[i].line, own[i].column, assignment->getSourceIdOrDefault(), std::move(path)));
    assignment->setValid(false);
    return false;
  };
  auto model = currentModel;
  for (unsigned long i = 0; i < n; ++i) {
    const bool last = i + 1 == n;
    if (last && modifier == TokenType::Is) {
      types.push_back(assignment);
      break;
    }
    // Null here means that the previous segment's type is not a model, or that no model is being
    // visited at all. The second case must stop at i = 0, because findBecomesTarget dereferences
    // currentModel.
    if (!model) return notFound(i, nullptr);
    const unsigned long idx = outer + i;
    // Only the last segment of a `becomes` skips the current model; the segments before it are
    // looked up in the ordinary way, from the start of the complete path.
    std::shared_ptr<VarAssignment> declaring = last && modifier == TokenType::Becomes
                                                   ? findBecomesTarget(assignment, complete, idx)
                                                   : lookup(currentModel, complete, 0, idx);
    if (!declaring) declaring = findInEnclosing(complete, idx);
    // The types of the earlier segments, for a path through an attribute.
    for (unsigned long m = 0; !declaring && m < i; ++m) {
      // For `a.b.c` at i = 2, this looks for b.c in the type of `a`, then for c in the type of
      // `b`, and stops at the first hit.
      declaring = lookup(declaredModel(types[m]->getType()), own, m + 1, i);
    }
    if (!declaring) return notFound(i, model);
    types.push_back(declaring);
    model = declaredModel(declaring->getType());
  }
  return true;
}

std::shared_ptr<VarAssignment> BindLhsTypesVisitor::findBecomesTarget(const std::shared_ptr<VarAssignment>& assignment,
                                                                      const std::vector<Token>& complete,
                                                                      unsigned long last) {
  // The model being visited is never searched: `becomes` redeclares what a
  // base or a trait declared.
  std::shared_ptr<VarAssignment> found = lookup(currentModel->getExtends(), complete, 0, last);
  // The base wins over the traits, and among the traits the first one that declares the path wins.
  for (const auto& trait : currentModel->getTraits()) {
    if (found) break;
    found = lookup(trait->getTraitModel(), complete, 0, last);
  }
  auto owner = assignment->getOwningModel();
  // A member whose owner is a trait other than the current model may redeclare something from that
  // trait's base, which is tried last.
  if (!found && owner && owner != currentModel && owner->isTrait()) {
    found = lookup(owner->getExtends(), complete, 0, last);
  }
  return found;
}

std::shared_ptr<VarAssignment> BindLhsTypesVisitor::findInEnclosing(const std::vector<Token>& complete,
                                                                    unsigned long last) {
  std::shared_ptr<VarAssignment> found;
  unsigned long offset = 0;
  // The offset counts the path segments covered by the entries already passed. For an entry `a.b`
  // at offset 0 and the path a.b.c, j = 1 looks for b.c in the type of `a` and j = 2 for c in the
  // type of `b`. The outermost entry that yields a result ends the search.
  for (const auto& enclosing : declarationStack) {
    const auto& enclosingTypes = enclosing->getTargetTypes();
    const unsigned long k = enclosingTypes.size();
    for (unsigned long j = 1; j <= k; ++j) {
      // The entry's last segment uses the type written on the entry itself when there is one, so
      // members inside a `becomes` block see the new type and not the earlier one.
      auto candidate = j == k && enclosing->hasType() ? enclosing->getType() : enclosingTypes[j - 1]->getType();
      // The last model-typed candidate of an entry decides, even when it
      // finds nothing.
      if (auto model = declaredModel(candidate)) found = lookup(model, complete, offset + j, last);
    }
    if (found) break;
    offset += k;
  }
  return found;
}

bool BindLhsTypesVisitor::checkBecomes(const std::shared_ptr<VarAssignment>& assignment,
                                       const std::vector<std::shared_ptr<VarAssignment>>& types) {
  const auto& typeSegments = assignment->getTypeSegments();
  const Token at = typeSegments.empty() ? Analysis::lastOf(assignment->getTargetSegments()) : typeSegments.front();
  if (assignment->isExtended()) {
    errorReporter->reportError(
        Error::create(SemanticError::TypeMismatch, at.line, at.column, assignment->getSourceIdOrDefault()));
    assignment->setValid(false);
    return false;
  }
  auto type = assignment->getType();
  auto previous = types.empty() ? nullptr : types.back()->getType();
  // The last entry of the list is the earlier declaration, whose type the new one must be
  // assignable to. A mismatch invalidates the assignment but still returns true, so the nested
  // members are resolved and report their own errors.
  if (type && previous && !type->isAssignableTo(previous)) {
    errorReporter->reportError(
        Error::create(SemanticError::TypeMismatch, at.line, at.column, currentModel->getSourceIdOrDefault()));
    assignment->setValid(false);
  }
  return true;
}

}  // namespace tavrin
