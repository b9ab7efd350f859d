/*
 * Answers questions about names, types and operators across the documents held in bundleLookups,
 * and prepares those documents for such lookups. Nearly everything walks the list from
 * findAllDocuments, whose order decides which operator is found first and which duplicate
 * survives. cacheNsLookups builds one index of qualified names and hands it to the documents,
 * while findType and findModelDeclaration resolve names through the document they are given.
 * invalidateDuplicateSymbols takes clashing declarations out of their documents but keeps them in
 * removedDeclarations until the destructor unbinds them. Shared documents are read but not indexed
 * anew, cleared, pruned or unbound here.
 */
#include <tavrin/AnalysisContext.h>

#include <algorithm>
#include <map>
#include <unordered_map>
#include <unordered_set>

#include <tavrin/SymbolTree.h>
#include <tavrin/TypeNodes.h>
#include <tavrin/analysis/SyntaxTree.h>

namespace tavrin::Analysis {

namespace {

// The name under which a top-level member is entered in lookup caches: a
// model's name, an assignment's first target segment; empty for the rest.
std::string cacheName(const std::shared_ptr<Node>& member) {
  if (auto model = member->asModelDeclaration()) return model->getName();
  if (auto assignment = member->asVarAssignment()) {
    // An assignment to a.b is entered under a, so looking up the first segment finds it.
    const auto& targets = assignment->getTargetSegments();
    return targets.empty() ? std::string() : targets.front().lexeme;
  }
  // cacheNsLookups skips members with an empty name, so other kinds of node never enter the index.
  return {};
}

// Unlike cacheName, this gives the full name with its namespace, the key by which duplicates are
// grouped. An empty result keeps a member out of that check.
std::string qualifiedName(const std::shared_ptr<Node>& member) {
  if (auto model = member->asModelDeclaration()) return model->getNameWithNamespace(".");
  if (auto assignment = member->asVarAssignment()) return assignment->getNameWithNamespace(".");
  return {};
}

std::shared_ptr<Document> owningDocumentOf(const std::shared_ptr<Node>& member) {
  if (auto model = member->asModelDeclaration()) return model->getOwningDocument();
  if (auto assignment = member->asVarAssignment()) return assignment->getOwningDocument();
  return nullptr;
}

// Whether the operator's parameters, in order, accept the operand types.
bool operatorMatches(OperatorOverload& overload, TokenType kind,
                     const std::vector<std::shared_ptr<Type>>& operands) {
  const auto& parameters = overload.getParameters();
  // The count is compared first, which keeps parameters[i] in range below and separates a unary
  // overload from a binary one with the same token.
  if (parameters.size() != operands.size() || overload.getOpToken().type != kind) return false;
  for (size_t i = 0; i < operands.size(); ++i) {
    auto declared = parameters[i]->getType();
    // An unknown type on either side counts as a mismatch, so an operand whose type could not be
    // found selects no overload.
    if (!declared || !operands[i] || !operands[i]->isAssignableTo(declared)) return false;
  }
  return true;
}

}  // namespace

// The primitive types are made once per context, and findType hands out these same objects for the
// built-in names.
std::shared_ptr<AnalysisContext> AnalysisContext::create(std::shared_ptr<ErrorReporter> reporter) {
  auto context = std::make_shared<AnalysisContext>();
  context->realType = PrimitiveType::create(PrimitiveTypeType::Real);
  context->stringType = PrimitiveType::create(PrimitiveTypeType::String);
  context->boolType = PrimitiveType::create(PrimitiveTypeType::Bool);
  context->intType = PrimitiveType::create(PrimitiveTypeType::Int);
  context->errorReporter = std::move(reporter);
  return context;
}

// Tells whether the first count segments name a namespace, or the beginning of one, as seen from
// the looking document. From a.b, the segment c matches a declared a.c.d: with lead 0, c is
// compared to a and fails; with lead 1, the shared a is skipped and c fits. The count must not
// exceed the number of segments.
bool AnalysisContext::isNamespace(const Document& looking, std::span<const Token> segments, std::size_t count) {
  const auto& from = looking.getNamespace();
  for (const auto& document : findAllDocuments()) {
    const auto& declared = document->getNamespace();
    // The second bound keeps both the comparison of the lead and declared[lead + i] inside the
    // declared namespace.
    for (std::size_t lead = 0; lead <= from.size() && lead + count <= declared.size(); ++lead) {
      // Once the leads differ, every longer lead differs too, so the next document is tried.
      if (!std::equal(from.begin(), from.begin() + static_cast<std::ptrdiff_t>(lead), declared.begin())) break;
      bool same = true;
      for (std::size_t i = 0; i < count && same; ++i) same = declared[lead + i] == segments[i].lexeme;
      if (same) return true;
    }
  }
  return false;
}

bool AnalysisContext::namesUnservedImport(std::span<const Token> segments) const {
  if (unservedImports.empty() || segments.empty()) return false;
  std::string written;
  for (const auto& segment : segments) written += (written.empty() ? "" : ".") + segment.lexeme;
  for (const auto& name : unservedImports) {
    if (written == name) return true;
    // Written with the importing document's namespace before it.
    if (written.size() > name.size() && written.ends_with(name) && written[written.size() - name.size() - 1] == '.')
      return true;
  }
  return false;
}

AnalysisContext::~AnalysisContext() {
  for (auto& lookup : bundleLookups) {
    for (auto& documentContext : lookup.documentContexts) {
      if (documentContext && documentContext->document && !isShared(*documentContext->document))
        documentContext->document->unbind();
    }
  }
  // These were taken out of their documents, so unbinding the documents does not cover them.
  for (auto& declaration : removedDeclarations) declaration->unbind();
}

// Returns null when no type is found. The built-in names are tested first, so a model called Real
// cannot be reached by its bare name.
std::shared_ptr<Type> AnalysisContext::findType(Document& document, std::span<const Token> segments) {
  if (segments.size() == 1) {
    const std::string& name = segments.front().lexeme;
    if (name == "Real") return realType;
    if (name == "Bool") return boolType;
    if (name == "String") return stringType;
    if (name == "Int") return intType;
  }
  // Each pass strips one pair of brackets from the end, so Real[][] goes from five tokens to three
  // to one and becomes an array of arrays. Only the closing bracket is tested; the caller must
  // supply the opening one before it.
  if (segments.size() > 2 && segments.back().type == TokenType::RightBracket) {
    auto elementType = findType(document, segments.first(segments.size() - 2));
    if (!elementType) return nullptr;
    return ArrayType::create(elementType);
  }
  return findModelDeclaration(document, segments);
}

// A name that leads to a node of another kind, such as an assignment, gives null just like an
// unsuitable type.
std::shared_ptr<ModelDeclaration> AnalysisContext::findModelDeclaration(Document& document,
                                                                        std::span<const Token> segments) {
  auto node = document.nsLookup(Node::segmentsAsString(segments));
  // Cast by kind: the found pointer is handed on without another reference
  // taken through the node itself.
  if (!isa<ModelDeclaration>(node)) return nullptr;
  return std::static_pointer_cast<ModelDeclaration>(std::move(node));
}

// Lists the prefixes under which names of the declaring document can be written in the looking
// one, shortest first. From x.y to x.z.w one segment is common, which gives z.w and then x.z.w. If
// the declaring namespace is wholly common, the first prefix is empty and the bare name will do.
std::vector<std::string> AnalysisContext::resolveNsPaths(Document& looking, Document& declaring) {
  const auto& a = looking.getNamespace();
  const auto& b = declaring.getNamespace();
  size_t common = 0;
  while (common < a.size() && common < b.size() && a[common] == b[common]) ++common;
  std::vector<std::string> prefixes;
  prefixes.reserve(common + 1);
  // The index is unsigned, so it is tested before it is lowered: the body sees common down to 0
  // and the loop ends without wrapping.
  for (size_t i = common + 1; i-- > 0;) {
    std::string prefix;
    for (size_t k = i; k < b.size(); ++k) {
      if (!prefix.empty()) prefix += '.';
      prefix += b[k];
    }
    prefixes.push_back(std::move(prefix));
  }
  return prefixes;
}

void AnalysisContext::cacheNsLookups() {
  // One index of every declaration by its qualified name, shared by all
  // documents; each namespace group keeps the answers it was asked for. A
  // table of every name under every prefix for every group would cost the
  // declarations times the groups, most of it never read.
  //
  // A run of shared documents indexed together before is not entered again:
  // their index is searched with this one, as a layer. Shared documents do
  // not change, and their index was made from these very members.
  auto index = std::make_shared<Document::NsIndex>();
  auto documents = findAllDocuments();
  // Returns the earlier index if the documents from this position on are exactly the ones it was
  // made from, in the same order. A run must begin at the first document of that index; starting
  // in its middle fails at k = 0 and the document is entered afresh.
  auto indexedBefore = [&](std::size_t at) -> std::shared_ptr<const Document::NsIndex> {
    if (!isShared(*documents[at])) return nullptr;
    const auto& before = documents[at]->nsIndex();
    // An index that has layers itself is refused, so layers are never nested. The size comparison
    // keeps documents[at + k] in range.
    if (!before || !before->layers.empty() || before->documents.empty() ||
        before->documents.size() > documents.size() - at)
      return nullptr;
    for (std::size_t k = 0; k < before->documents.size(); ++k) {
      const Document& document = *documents[at + k];
      // The member count recorded at indexing time must still hold, otherwise the old index could
      // list too many or too few declarations.
      if (before->documents[k].document != &document || before->documents[k].members != document.getMembers().size() ||
          !isShared(document))
        return nullptr;
    }
    return before;
  };
  std::size_t members = 0;
  for (const auto& document : documents)
    if (!isShared(*document)) members += document->getMembers().size();
  index->byQualifiedName.reserve(members);
  // Numbers the declarations across the index and its layers in document order. With three own
  // declarations before a layer of five, the layer starts at 3 and the next own one gets 8.
  std::size_t order = 0;
  for (std::size_t at = 0; at < documents.size();) {
    if (auto before = indexedBefore(at)) {
      index->layers.push_back(Document::NsIndex::Layer{before, order});
      order += before->declarations;
      at += before->documents.size();
      continue;
    }
    const auto& document = documents[at++];
    // The count is recorded for indexedBefore, which compares it when this index is considered as
    // a layer.
    index->documents.push_back(Document::NsIndex::Indexed{document.get(), document->getMembers().size()});
    const std::string prefix = document->joinNamespace(".");
    for (const auto& member : document->getMembers()) {
      std::string name = cacheName(member);
      if (name.empty()) continue;
      std::string qualified = prefix.empty() ? std::move(name) : prefix + "." + name;
      // Declarations with the same qualified name are all kept, in document order.
      index->byQualifiedName[std::move(qualified)].push_back(Document::NsDeclaration{order++, member, document});
    }
  }
  index->declarations = order;
  // Documents of the same namespace resolve names alike, so they share one set of answers.
  std::map<std::string, std::shared_ptr<Document::NsAnswers>> groups;
  for (auto& looking : documents) {
    if (isShared(*looking)) continue;
    auto& answers = groups[looking->joinNamespace(".")];
    if (!answers) {
      answers = std::make_shared<Document::NsAnswers>();
      answers->lookingNamespace = looking->getNamespace();
    }
    looking->useNsIndex(index, answers);
  }
}

// Shared documents are passed over here because cacheNsLookups gives them nothing to clear.
void AnalysisContext::clearNsLookups() {
  for (auto& document : findAllDocuments())
    if (!isShared(*document)) document->clearNsCache();
}

// Of several declarations with one name, the last in document order stays. With three of them, the
// third is reported and kept, then the second and the first are reported and removed.
void AnalysisContext::invalidateDuplicateSymbols() {
  // Groups are reported in byte order of their qualified names, so the
  // diagnostics come out the same on every run. Every declaration is listed
  // once and the list sorted by name (document order kept among equal
  // names): one allocation for the list instead of a tree node per name.
  struct Named {
    std::string name;
    // Points into the member list of a document, so no member may be removed before the reporting
    // loop is done.
    const std::shared_ptr<Node>* declaration;
  };
  std::vector<Named> named;
  const auto documents = findAllDocuments();
  std::size_t members = 0;
  for (const auto& document : documents) members += document->getMembers().size();
  named.reserve(members);
  for (const auto& document : documents) {
    // Clashes with a name in a shared document are therefore not reported here.
    if (isShared(*document)) continue;
    for (const auto& member : document->getMembers()) {
      std::string name = qualifiedName(member);
      if (!name.empty()) named.push_back(Named{std::move(name), &member});
    }
  }
  std::stable_sort(named.begin(), named.end(), [](const Named& a, const Named& b) { return a.name < b.name; });
  // The list may still hold declarations from an earlier call; only those added from here on are
  // to be removed below.
  const size_t removedBefore = removedDeclarations.size();
  for (size_t first = 0, end = 0; first < named.size(); first = end) {
    end = first + 1;
    while (end < named.size() && named[end].name == named[first].name) ++end;
    if (end - first < 2) continue;
    const std::string& name = named[first].name;
    reportDuplicate(name, *named[end - 1].declaration, false);
    // Starts at end - 2, since the condition lowers i before the body runs, and goes down to
    // first.
    for (size_t i = end - 1; i-- > first;) reportDuplicate(name, *named[i].declaration, true);
  }
  // Removed from their documents at once, not one search of the members each.
  std::unordered_map<Document*, std::unordered_set<const Node*>> removed;
  for (size_t i = removedBefore; i < removedDeclarations.size(); ++i) {
    const auto& declaration = removedDeclarations[i];
    if (auto document = owningDocumentOf(declaration)) removed[document.get()].insert(declaration.get());
  }
  // removedDeclarations still holds a reference to each node, so the raw pointers in the sets stay
  // valid during the removal.
  for (auto& [document, nodes] : removed) document->removeMembers(nodes);
}

// With remove set, the declaration is only queued; the caller takes it out of its document.
// Without an owning document the error is still reported, with an empty source id, but nothing is
// queued.
void AnalysisContext::reportDuplicate(const std::string& name, const std::shared_ptr<Node>& declaration,
                                      bool remove) {
  Token position = Token::None();
  if (auto model = declaration->asModelDeclaration()) {
    position = model->getNameToken();
  } else if (auto assignment = declaration->asVarAssignment()) {
    const auto& targets = assignment->getTargetSegments();
    if (!targets.empty()) position = targets.front();
  }
  auto document = owningDocumentOf(declaration);
  std::string sourceId = document ? document->getSourceId() : std::string();
  auto error = SymbolAlreadyDefined::create(position.line, position.column, sourceId, name);
  // A clash in an imported file names the import that brought it.
  if (const ErrorOrigin* imported = document ? document->getImportedBy() : nullptr) error->setOrigin(*imported);
  errorReporter->reportError(std::move(error));
  if (remove && document) removedDeclarations.push_back(declaration);
}

// The first overload that accepts both operands wins, not the closest one: an earlier overload
// with wider parameter types hides a later exact match. Null means that none fits.
std::shared_ptr<OperatorOverload> AnalysisContext::findBinaryOperator(TokenType kind,
                                                                      const std::shared_ptr<Type>& left,
                                                                      const std::shared_ptr<Type>& right) {
  std::vector<std::shared_ptr<Type>> operands{left, right};
  for (auto& document : findAllDocuments()) {
    for (const auto& member : document->getMembers()) {
      auto overload = member->asOperatorOverload();
      if (overload && operatorMatches(*overload, kind, operands)) return overload;
    }
  }
  return nullptr;
}

// Same first-match rule as for two operands. The single entry makes operatorMatches pass over
// binary overloads of the same token.
std::shared_ptr<OperatorOverload> AnalysisContext::findUnaryOperator(TokenType kind,
                                                                     const std::shared_ptr<Type>& operand) {
  std::vector<std::shared_ptr<Type>> operands{operand};
  for (auto& document : findAllDocuments()) {
    for (const auto& member : document->getMembers()) {
      auto overload = member->asOperatorOverload();
      if (overload && operatorMatches(*overload, kind, operands)) return overload;
    }
  }
  return nullptr;
}

// Collects the roots relevant to one model: every const model, the model itself and all top-level
// assignments. Other models are left out. The model is recognised by identity, not by name.
std::vector<std::shared_ptr<Node>> AnalysisContext::findTopoNodesFor(
    const std::shared_ptr<ModelDeclaration>& model) {
  std::vector<std::shared_ptr<Node>> roots;
  for (auto& document : findAllDocuments()) {
    for (const auto& member : document->getMembers()) {
      if (auto declaration = member->asModelDeclaration()) {
        if (declaration->isConst() || declaration == model) roots.push_back(member);
      } else if (member->isVarAssignment()) {
        roots.push_back(member);
      }
    }
  }
  return roots;
}

// A further call replaces the tree built before.
void AnalysisContext::initSymbolTree(const std::vector<std::shared_ptr<Node>>& roots) {
  symbolTree = SymbolTree::fromRootNodes(roots, errorReporter);
}

// Builds a new list on each call, in the order of the lookups and their contexts. Empty contexts
// are dropped, so callers use the pointers without a check.
std::vector<std::shared_ptr<Document>> AnalysisContext::findAllDocuments() {
  std::vector<std::shared_ptr<Document>> documents;
  for (auto& lookup : bundleLookups) {
    for (auto& documentContext : lookup.documentContexts) {
      if (documentContext && documentContext->document) documents.push_back(documentContext->document);
    }
  }
  return documents;
}

// Only documents whose namespace matches that of the given one are searched, and of the token only
// its text counts.
std::vector<std::shared_ptr<Node>> AnalysisContext::findMembersInAllDocuments(const Token& name,
                                                                              Document& document) {
  std::vector<std::shared_ptr<Node>> found;
  for (auto& other : findAllDocuments()) {
    if (!other->compareNamespace(document)) continue;
    auto members = other->findMembers(name.lexeme);
    found.insert(found.end(), members.begin(), members.end());
  }
  return found;
}

// Compares the bare name within this one document, without any namespace, and returns the first
// match.
std::shared_ptr<ModelDeclaration> AnalysisContext::findModelDeclarationByNameIn(const std::string& name,
                                                                                Document& document) {
  for (const auto& member : document.getMembers()) {
    auto model = member->asModelDeclaration();
    if (model && model->getName() == name) return model;
  }
  return nullptr;
}

namespace {

// The declared attribute named by tokens[offset] in `model`, or null.
std::shared_ptr<VarAssignment> declaredAttribute(const std::vector<Token>& tokens, ModelDeclaration& model,
                                                 unsigned long offset) {
  auto member = model.findFirstMemberWithType(tokens[offset].lexeme);
  // A member that is merely assigned to, not declared, does not count as an attribute.
  return member && member->isFormerVarDeclaration() ? member : nullptr;
}

// Null also covers attributes of a type that is no model, such as a primitive, where a path cannot
// go further.
std::shared_ptr<ModelDeclaration> modelTypeOf(const std::shared_ptr<VarAssignment>& attribute) {
  auto type = attribute->getType();
  return type ? type->asModelDeclaration() : nullptr;
}

}  // namespace

// Follows the path until a segment cannot be resolved and returns its index. For a.b.c with a of a
// model type and b of a primitive one, it returns 2, since c has nothing to belong to. A path that
// resolves completely yields its last index, so the result alone does not prove that something is
// missing.
unsigned long findFirstMissingTypeWithOffset(const std::vector<Token>& tokens, ModelDeclaration& model,
                                             unsigned long offset) {
  auto attribute = declaredAttribute(tokens, model, offset);
  if (!attribute || offset + 1 >= tokens.size()) return offset;
  if (auto type = modelTypeOf(attribute)) return findFirstMissingTypeWithOffset(tokens, *type, offset + 1);
  return offset + 1;
}

Token AnalysisContext::findFirstMissingType(const std::vector<Token>& tokens, ModelDeclaration& model) {
  // The path must have at least one token. The index found is then always in range, because offset
  // + 1 is returned only after being checked against the size.
  return tokens[findFirstMissingTypeWithOffset(tokens, model, 0)];
}

// Appends the attribute of each segment in path order. Every step moves one token on, so the
// recursion ends even if a model has an attribute of its own type.
void AnalysisContext::findTypeOfWithOffset(const std::vector<Token>& tokens, ModelDeclaration& model,
                                           std::vector<std::shared_ptr<VarAssignment>>& out,
                                           unsigned long offset) {
  auto attribute = declaredAttribute(tokens, model, offset);
  if (!attribute) {
    // Drops what the outer steps have collected, so that a path broken halfway does not leave a
    // partial result.
    out.clear();
    return;
  }
  if (offset + 1 >= tokens.size()) {
    out.push_back(attribute);
    return;
  }
  auto type = modelTypeOf(attribute);
  // More segments follow, but this attribute has no model to look them up in, so the whole path
  // fails.
  if (!type) {
    out.clear();
    return;
  }
  out.push_back(attribute);
  findTypeOfWithOffset(tokens, *type, out, offset + 1);
}

// Returns either one attribute per token, the last being the one the path names, or an empty list
// if any segment fails. The token list must not be empty.
std::vector<std::shared_ptr<VarAssignment>> AnalysisContext::findTypeOf(const std::vector<Token>& tokens,
                                                                        ModelDeclaration& model) {
  std::vector<std::shared_ptr<VarAssignment>> out;
  findTypeOfWithOffset(tokens, model, out, 0);
  return out;
}

}  // namespace tavrin::Analysis
