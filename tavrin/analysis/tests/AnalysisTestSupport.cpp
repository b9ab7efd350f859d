/*
 * Turns small source texts into analysed documents and renders what the passes leave behind as
 * plain strings that tests can compare. parse builds the shared state, one bundle with its
 * documents, context and reporter, and runPasses works on that state, so parse has to come first.
 * analyse chains the two and, when given a model name, sorts that model as well. Syntax errors go
 * to a reporter of their own and therefore do not show up in joined().
 */
#include "AnalysisTestSupport.h"

#include <gtest/gtest.h>

#include <tavrin/CodedErrors.h>
#include <tavrin/AnalysisPasses.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Nodes.h>
#include <tavrin/Parser.h>
#include <tavrin/TopologicalPath.h>
#include <tavrin/TopologicalSort.h>

#include "PassRunner.h"

namespace tavrin::test {

std::vector<std::string> Analysed::diagnostics() const {
  std::vector<std::string> out;
  for (const auto& error : *reporter) {
    std::string text = std::to_string(error->getErrorCode()) + "@" + std::to_string(error->getLine()) + ":" +
                       std::to_string(error->getColumn());
    // Only these two error kinds carry extra text. Another error stays at code and position, as in
    // "20005@2:18", while an unknown name reads "20002@4:24 nope".
    if (auto withParameter = std::dynamic_pointer_cast<StringParameterError>(error)) {
      text += " " + withParameter->getStringParameter();
    } else if (auto cycle = std::dynamic_pointer_cast<CycleFoundError>(error)) {
      text += " " + cycle->getModelName() + ": " + cycle->getCyclicNodesAsString();
    }
    out.push_back(std::move(text));
  }
  return out;
}

std::string Analysed::joined() const {
  std::string text;
  // The separator goes in front of a line once there is text before it, so no diagnostics give "",
  // which tests use to expect none.
  for (const auto& line : diagnostics()) text += (text.empty() ? "" : "; ") + line;
  return text;
}

std::shared_ptr<ModelDeclaration> Analysed::model(const std::string& name) const {
  for (const auto& document : documents) {
    if (auto node = document->findFirstMemberOfType(name, NodeType::ModelDeclaration)) {
      return node->asModelDeclaration();
    }
  }
  return nullptr;
}

Analysed parse(const std::vector<Source>& sources, bool allowSyntaxErrors) {
  Analysed analysed;
  analysed.reporter = std::make_shared<ErrorReporter>();
  auto context = makeAnalysisContext(analysed.reporter);
  Analysis::BundleLookup lookup;
  lookup.bundleName = "Test";
  for (const auto& source : sources) {
    // A fresh reporter for each source keeps syntax errors out of the analysis diagnostics. When
    // they are allowed, they are dropped with this reporter at the end of the iteration.
    ErrorReporter syntax;
    auto document = Parser::parseDocument(source.text, source.sourceId, syntax);
    if (!allowSyntaxErrors) {
      EXPECT_EQ(syntax.getErrorCount(), 0u) << "syntax error in:\n" << source.text;
    }
    std::string ns = source.ns;
    // Appends one segment per round: "Physics.Environment" adds "Physics", then "Environment". At
    // the last segment find gives npos, so substr takes the whole rest and ns becomes empty. An
    // empty namespace skips the loop.
    while (!ns.empty()) {
      auto dot = ns.find('.');
      document->appendToNamespace(ns.substr(0, dot));
      ns = dot == std::string::npos ? std::string() : ns.substr(dot + 1);
    }
    auto documentContext = std::make_shared<DocumentContext>();
    documentContext->bundleConfig.name = "Test";
    documentContext->path = source.sourceId;
    documentContext->sourceText = source.text;
    documentContext->document = document;
    lookup.documentContexts.push_back(documentContext);
    analysed.documents.push_back(document);
  }
  // Moved in only after the loop, when the lookup holds every document; it must not be used
  // afterwards.
  context->bundleLookups.push_back(std::move(lookup));
  analysed.context = context;
  return analysed;
}

void runPasses(Analysed& analysed, const std::shared_ptr<ModelDeclaration>& model) {
  Analysis::runPasses(analysed.context, analysed.documents, model);
}

Analysed analyse(const std::vector<Source>& sources, const std::string& modelName) {
  Analysed analysed = parse(sources);
  auto model = modelName.empty() ? nullptr : analysed.model(modelName);
  if (!modelName.empty()) {
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. A
    // missing model fails the test, and the passes still run as if no model had been asked for.
    EXPECT_TRUE(model) << "no model " << modelName;
  }
  runPasses(analysed, model);
  if (model) {
    // Must follow runPasses, which builds the symbol tree that is read here.
    TopologicalSort::sortForModelDeclaration(model, analysed.context->getSymbolTree(),
                                             analysed.context->errorReporter);
  }
  return analysed;
}

namespace {

std::shared_ptr<VarAssignment> findIn(const std::vector<std::shared_ptr<VarAssignment>>& members,
                                      const std::string& target) {
  // Depth first, with a line tested before its nested block. When two lines have the same complete
  // target, the first one is returned, so a later assignment to it has to be reached by index.
  for (const auto& member : members) {
    if (member->completeTargetSegmentsAsString() == target) return member;
    if (auto found = findIn(member->getMembers(), target)) return found;
  }
  return nullptr;
}

}  // namespace

std::shared_ptr<VarAssignment> findMember(const ModelDeclaration& model, const std::string& target) {
  std::vector<std::shared_ptr<VarAssignment>> members;
  for (const auto& member : model.getMembers()) {
    if (auto assignment = member->asVarAssignment()) members.push_back(assignment);
  }
  return findIn(members, target);
}

std::string memberNames(const ModelDeclaration& model) {
  std::string text;
  for (const auto& member : model.getMembers()) {
    if (!text.empty()) text += " ";
    if (auto assignment = member->asVarAssignment()) text += assignment->targetSegmentsAsString();
    if (auto method = member->asMethodDeclaration()) text += method->getName() + "()";
  }
  return text;
}

void expectMemberCase(const MemberCase& c) {
  // No model name is passed, so neither the symbol tree nor the sort runs and a case sees only the
  // diagnostics of the passes before them.
  Analysed a = analyse(c.source);
  EXPECT_EQ(a.joined(), c.diagnostics) << c.name;
  auto model = a.model(c.model);
  // Leaves only this helper, before the null model is dereferenced; a caller looping over a table
  // goes on with its next case.
  ASSERT_TRUE(model) << c.name;
  EXPECT_EQ(memberNames(*model), c.members) << c.name;
}

std::string sortedPaths(const ModelDeclaration& model) {
  std::string text;
  for (const auto& path : model.getTopologicalSort()) {
    if (!text.empty()) text += " ";
    text += path->toSymbolString();
    if (!path->isValid()) text += "!";
  }
  return text;
}

}  // namespace tavrin::test
