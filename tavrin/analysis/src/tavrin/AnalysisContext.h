#pragma once

#include <memory>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <tavrin/DocumentContext.h>
#include <tavrin/Token.h>

namespace tavrin {

class Document;
class ErrorReporter;
class ModelDeclaration;
class Node;
class OperatorOverload;
class PrimitiveType;
class SymbolTree;
class Type;
class VarAssignment;

namespace Analysis {

// BundleLookup is the document contexts of one bundle, in document-context
// order.
struct BundleLookup {
  std::string bundleName;
  std::vector<std::shared_ptr<DocumentContext>> documentContexts;
};

// AnalysisContext is the state that the passes of one analysis share: the
// four primitive types, every parsed document grouped by bundle, the reporter
// and, once built, the symbol tree of the analysed model. It also answers the
// name, type and operator questions of the passes and runs the steps that
// need all documents at once (duplicate removal, lookup caches).
//
// "Document order" below is: bundle lookups in order, their document contexts
// in order, each document's top-level members in order.
struct AnalysisContext {
  std::shared_ptr<PrimitiveType> realType;
  std::shared_ptr<PrimitiveType> stringType;
  std::shared_ptr<PrimitiveType> boolType;
  std::shared_ptr<PrimitiveType> intType;
  std::vector<BundleLookup> bundleLookups;
  std::shared_ptr<ErrorReporter> errorReporter;
  std::shared_ptr<SymbolTree> symbolTree;
  // Top-level declarations removed as duplicates; unbound with the documents.
  std::vector<std::shared_ptr<Node>> removedDeclarations;
  // Documents analysed before this context, for many loads: they are looked
  // up (their declarations are in every lookup index) but never changed
  // here: they keep their own lookup answers, are not grouped for duplicate
  // names and are not unbound with this context.
  std::unordered_set<const Document*> sharedDocuments;
  // The names written after "as" in imports that gave no document, joined
  // with ".". The import's diagnostic says why such a type is missing; a
  // type written as one of them (or ending in one) is not reported again.
  std::vector<std::string> unservedImports;

  // A context with its four primitive types and the reporter; no bundles yet.
  static std::shared_ptr<AnalysisContext> create(std::shared_ptr<ErrorReporter> reporter);

  // Unbinds every document still held, which breaks the reference cycles
  // that binding made between syntax nodes.
  ~AnalysisContext();

  // A primitive type for "Real", "Bool", "String", "Int"; an array type for
  // `Elem [ ]`; else the model that the document's lookup cache names.
  std::shared_ptr<Type> findType(Document& document, std::span<const Token> segments);
  std::shared_ptr<ModelDeclaration> findModelDeclaration(Document& document,
                                                         std::span<const Token> segments);

  // Fills every document's lookup cache, once per namespace group (shared
  // documents keep theirs).
  void cacheNsLookups();
  // The prefixes under which `declaring`'s names are visible from `looking`,
  // shortest first.
  std::vector<std::string> resolveNsPaths(Document& looking, Document& declaring);
  void clearNsLookups();

  // Reports every qualified top-level name declared twice (20006) in the
  // documents that are not shared; the declaration met last in document
  // order stays, the others are removed.
  void invalidateDuplicateSymbols();
  void reportDuplicate(const std::string& name, const std::shared_ptr<Node>& declaration,
                       bool remove);

  std::shared_ptr<OperatorOverload> findBinaryOperator(TokenType kind,
                                                       const std::shared_ptr<Type>& left,
                                                       const std::shared_ptr<Type>& right);
  std::shared_ptr<OperatorOverload> findUnaryOperator(TokenType kind,
                                                      const std::shared_ptr<Type>& operand);

  // Roots of the symbol tree of `model`: const models, the model itself and
  // every top-level assignment, in document order.
  std::vector<std::shared_ptr<Node>> findTopoNodesFor(const std::shared_ptr<ModelDeclaration>& model);
  // Builds the symbol tree from the roots and keeps it.
  void initSymbolTree(const std::vector<std::shared_ptr<Node>>& roots);
  std::shared_ptr<SymbolTree> getSymbolTree() const { return symbolTree; }
  // Lets the symbol tree go once the model's sort holds what it needs of it
  // (its paths), before the model is evaluated.
  void releaseSymbolTree() { symbolTree.reset(); }

  // Whether `segments` name what an import that gave no document would
  // have declared.
  bool namesUnservedImport(std::span<const Token> segments) const;

  // Whether the first `count` segments name a namespace seen from
  // `looking`: some document's namespace begins with them, written whole or
  // after leading segments of the looking document's own namespace.
  bool isNamespace(const Document& looking, std::span<const Token> segments, std::size_t count);

  std::vector<std::shared_ptr<Document>> findAllDocuments();
  bool isShared(const Document& document) const {
    return !sharedDocuments.empty() && sharedDocuments.count(&document) != 0;
  }
  std::vector<std::shared_ptr<Node>> findMembersInAllDocuments(const Token& name, Document& document);
  std::shared_ptr<ModelDeclaration> findModelDeclarationByNameIn(const std::string& name,
                                                                  Document& document);

  Token findFirstMissingType(const std::vector<Token>& tokens, ModelDeclaration& model);
  void findTypeOfWithOffset(const std::vector<Token>& tokens, ModelDeclaration& model,
                            std::vector<std::shared_ptr<VarAssignment>>& out, unsigned long offset);
  std::vector<std::shared_ptr<VarAssignment>> findTypeOf(const std::vector<Token>& tokens,
                                                         ModelDeclaration& model);

  std::vector<BundleLookup> getBundles() const { return bundleLookups; }
  // Drops the references to the document contexts; the documents keep their
  // bindings and caches.
  void release() { bundleLookups.clear(); }
};

// Index of the first token of `tokens`, from `offset` on, that is not a
// declared attribute of a model type along the path through `model`.
unsigned long findFirstMissingTypeWithOffset(const std::vector<Token>& tokens,
                                             ModelDeclaration& model, unsigned long offset);

}  // namespace Analysis
}  // namespace tavrin
