#pragma once

// Parses sources, runs the analysis passes in the driver's order and renders
// diagnostics as "code@line:col parameter", so tests can compare them as
// text.

#include <memory>
#include <string>
#include <vector>

#include <tavrin/AnalysisContext.h>

namespace tavrin {
class Document;
class ErrorReporter;
class ModelDeclaration;
class Node;
class VarAssignment;
}  // namespace tavrin

namespace tavrin::test {

struct Source {
  std::string text;
  // Namespace segments of the document, joined with ".".
  std::string ns;
  std::string sourceId = "m.tavrin";
};

struct Analysed {
  std::shared_ptr<ErrorReporter> reporter;
  std::shared_ptr<Analysis::AnalysisContext> context;
  std::vector<std::shared_ptr<Document>> documents;

  // Every diagnostic in report order, as "code@line:col parameter".
  std::vector<std::string> diagnostics() const;
  // The same joined with "; ".
  std::string joined() const;
  // The first top-level model of that name in any document, or null.
  std::shared_ptr<ModelDeclaration> model(const std::string& name) const;
};

// Parses the sources (a syntax error fails the test unless allowed) into
// one bundle.
Analysed parse(const std::vector<Source>& sources, bool allowSyntaxErrors = false);
inline Analysed parse(const std::string& text) { return parse(std::vector<Source>{{text, ""}}); }

// Runs the passes, and with a model the symbol tree and the missing-
// assignment check, in the order the load driver runs them.
void runPasses(Analysed& analysed, const std::shared_ptr<ModelDeclaration>& model);

// Parse, then the passes; with a model name also the symbol tree and the
// sort of that model.
Analysed analyse(const std::vector<Source>& sources, const std::string& modelName = "");
inline Analysed analyse(const std::string& text, const std::string& modelName = "") {
  return analyse(std::vector<Source>{{text, ""}}, modelName);
}

// A source, the diagnostics it draws and the members left in one model.
struct MemberCase {
  const char* name;
  const char* source;
  const char* diagnostics;
  const char* model;
  const char* members;
};
void expectMemberCase(const MemberCase& c);

// A source and the diagnostics it draws.
struct DiagnosticCase {
  const char* name;
  const char* source;
  const char* diagnostics;
};

// The member of `model` whose complete target text is `target`, searched
// through nested blocks; null when none.
std::shared_ptr<VarAssignment> findMember(const ModelDeclaration& model, const std::string& target);
// Names of the model's members in order ("x" for an attribute, "f()" for a
// method).
std::string memberNames(const ModelDeclaration& model);
// The model's stored order as symbol strings; invalid paths get a "!".
std::string sortedPaths(const ModelDeclaration& model);

}  // namespace tavrin::test
