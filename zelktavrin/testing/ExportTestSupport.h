#pragma once

// Helpers of the exporter tests: a document flattened into one line per
// member path, and a check that written text parses back.

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Parser.h>
#include <tavrin/TraitImpl.h>
#include <tavrin/VarAssignment.h>

#include <algorithm>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace zelktavrin::testing {

/// The document, unbound when the last holder lets go of it, as a language
/// context releases the documents it holds: members link back to their
/// models, so a document that is merely dropped would never be freed.
inline std::shared_ptr<tavrin::Document> owned(std::shared_ptr<tavrin::Document> document) {
  struct Holder {
    std::shared_ptr<tavrin::Document> document;
    ~Holder() {
      if (document) document->unbind();
    }
  };
  auto holder = std::make_shared<Holder>(Holder{std::move(document)});
  return std::shared_ptr<tavrin::Document>(holder, holder->document.get());
}

inline std::string expressionText(const std::shared_ptr<tavrin::Expression>& expression) {
  tavrin::NodeToStringVisitor writer;
  expression->accept(writer);
  return writer.str();
}

inline std::string segments(std::span<const tavrin::Token> tokens) { return tavrin::Node::segmentsAsString(tokens); }

inline void flattenMember(const std::string& prefix, const tavrin::VarAssignment& member,
                          std::vector<std::string>& out) {
  const std::string path = prefix + "." + segments(member.getTargetSegments());
  if (member.hasType()) {
    out.push_back(path + " " + member.getTypeModifier().lexeme + " " + segments(member.getTypeSegments()));
  }
  for (const auto& annotation : member.getAnnotations()) {
    out.push_back(path + " @" + annotation->getIdentifier().lexeme + " = " + expressionText(annotation->getValue()));
  }
  if (member.getValue()) out.push_back(path + " = " + expressionText(member.getValue()));
  for (const auto& nested : member.getMembers()) flattenMember(path, *nested, out);
}

/// One line per model ("Name is Base"), annotation ("Name @ann = value"),
/// trait ("Name with Trait") and member path ("Name.a.b = value" or
/// "Name.a is Type"), in document order.
inline std::vector<std::string> flatten(const tavrin::Document& document) {
  std::vector<std::string> out;
  for (const auto& node : document.getMembers()) {
    auto model = tavrin::dynCast<tavrin::ModelDeclaration>(node);
    if (!model) continue;
    const std::string& name = model->getName();
    out.push_back((model->isConst() ? "const " : "") + name + " is " + model->extendsSegmentsAsString());
    for (const auto& trait : model->getTraits()) out.push_back(name + " with " + segments(trait->getTraitSegments()));
    for (const auto& annotation : model->getAnnotations()) {
      out.push_back(name + " @" + annotation->getIdentifier().lexeme + " = " + expressionText(annotation->getValue()));
    }
    for (const auto& member : model->getMembers()) {
      if (auto assignment = tavrin::dynCast<tavrin::VarAssignment>(member)) flattenMember(name, *assignment, out);
    }
  }
  return out;
}

/// The names of the document's top-level models, in order.
inline std::vector<std::string> topLevelNames(const tavrin::Document& document) {
  std::vector<std::string> names;
  for (const auto& node : document.getMembers()) {
    if (auto model = tavrin::dynCast<tavrin::ModelDeclaration>(node)) names.push_back(model->getName());
  }
  return names;
}

/// The lines of `lines` that start with `prefix`.
inline std::vector<std::string> linesStartingWith(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> out;
  for (const auto& line : lines) {
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  }
  return out;
}

inline bool contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

/// Diagnostics of parsing `text`, formatted, plus a mismatch note when the
/// parsed document is not written back as the same text.
inline std::vector<std::string> reparseProblems(const std::string& text) {
  tavrin::ErrorReporter reporter;
  auto document = owned(tavrin::Parser::parseDocument(text, "tavrin_from_zelk", reporter));
  std::vector<std::string> problems;
  tavrin::ErrorFormatter formatter;
  for (const auto& error : reporter) problems.push_back(formatter.format(*error));
  std::ostringstream again;
  tavrin::NodeToStringVisitor writer(again, "    ", false);
  document->accept(writer);
  if (again.str() != text) problems.push_back("written again differently:\n" + again.str());
  return problems;
}

}  // namespace zelktavrin::testing

namespace zelktavrin::testing {

inline std::vector<tavrin::Token> segmentsTokens(const std::vector<std::string>& names) {
  std::vector<tavrin::Token> tokens;
  for (const auto& n : names) tokens.emplace_back(tavrin::TokenType::Identifier, n, 0, 0);
  return tokens;
}

}  // namespace zelktavrin::testing
