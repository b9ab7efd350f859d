/*
 * Applies the semantic passes to a list of documents, one after another, and finishes with the
 * symbol tree when a model is given. The passes hand nothing to each other directly: each leaves
 * its results on the syntax nodes or in the shared context, where the next one reads them. Their
 * order is therefore part of the contract. Diagnostics go to the context's reporter, not to the
 * return value.
 */
#include <tavrin/AnalysisPasses.h>

#include <spdlog/spdlog.h>

#include <tavrin/AnalysisContext.h>
#include <tavrin/BindExpressionTypesVisitor.h>
#include <tavrin/BindExtendedSymbolsVisitor.h>
#include <tavrin/BindImplicitRhsVisitor.h>
#include <tavrin/BindLhsTypesVisitor.h>
#include <tavrin/BindOwningModelAndDocumentVisitor.h>
#include <tavrin/BindTraitsVisitor.h>
#include <tavrin/Document.h>
#include <tavrin/InvalidateGlobalDuplicateSymbolsVisitor.h>
#include <tavrin/InvalidateLocalDuplicateSymbolsVisitor.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Pass1Visitor.h>
#include <tavrin/Pass2Visitor.h>
#include <tavrin/SymbolTree.h>
#include <tavrin/ValidateTraitsVisitor.h>

namespace tavrin::Analysis {

bool runPasses(const std::shared_ptr<AnalysisContext>& context,
               const std::vector<std::shared_ptr<Document>>& documents,
               const std::shared_ptr<ModelDeclaration>& model) {
  // This refers to the context's own field rather than copying it, so each visitor built below
  // gets the reporter that the context holds at that moment.
  const auto& reporter = context->errorReporter;
  // New symbols, bases and trait models change up to the trait binding;
  // from there on the declarations found along base chains are remembered.
  ModelDeclaration::LookupMemo changing(false);
  BindOwningModelAndDocumentVisitor owners;
  for (const auto& document : documents) {
    // The loops further down use the documents without a test, so this check has to stay ahead of
    // them.
    if (!document) {
      SPDLOG_ERROR("Corrupt TavRIN context");
      return false;
    }
    owners.bind(document);
  }
  context->invalidateDuplicateSymbols();
  // Each pass's visitor goes with its pass: what it kept (names seen,
  // answers remembered) is not held while the later passes and the symbol
  // tree grow.
  {
    InvalidateLocalDuplicateSymbolsVisitor localDuplicates(reporter);
    for (const auto& document : documents) localDuplicates.validate(document);
  }
  // Filled only after duplicates are removed, so that a name cannot resolve to a removed
  // declaration. Expression typing resolves its names through these caches.
  context->cacheNsLookups();
  {
    Pass1Visitor pass1(context.get());
    for (const auto& document : documents) document->accept(pass1);
  }
  {
    BindExtendedSymbolsVisitor extended;
    for (const auto& document : documents) extended.bind(document);
  }
  {
    BindImplicitRhsVisitor implicitValues;
    for (const auto& document : documents) implicitValues.bind(document);
  }
  {
    ValidateTraitsVisitor validateTraits(reporter);
    for (const auto& document : documents) validateTraits.validate(document);
  }
  {
    BindTraitsVisitor bindTraits(reporter);
    for (const auto& document : documents) bindTraits.bind(document);
  }
  // Declared outside the blocks, it lasts until the function returns and so covers the symbol tree
  // too.
  ModelDeclaration::LookupMemo settled;
  {
    Pass2Visitor pass2(context.get());
    for (const auto& document : documents) document->accept(pass2);
  }
  {
    BindLhsTypesVisitor lhsTypes(reporter);
    for (const auto& document : documents) lhsTypes.bind(document);
  }
  {
    InvalidateGlobalDuplicateSymbolsVisitor globalDuplicates(reporter);
    for (const auto& document : documents) globalDuplicates.validate(document);
  }
  {
    // Values are compared with the declared types of their assignments, so those types must be
    // bound first.
    BindExpressionTypesVisitor expressionTypes(context, reporter);
    for (const auto& document : documents) expressionTypes.bind(document);
  }
  if (model) {
    context->initSymbolTree(context->findTopoNodesFor(model));
    if (auto tree = context->getSymbolTree()) tree->invalidatePathsAndReportErrors();
  }
  // True means that the passes ran, even if they reported errors.
  return true;
}

}  // namespace tavrin::Analysis
