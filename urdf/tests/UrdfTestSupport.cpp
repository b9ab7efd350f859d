/*
 * Builds small URDF texts, runs them through the plugin and turns the resulting document into
 * strings that tests can compare. The text builders nest by plain concatenation: link and joint
 * elements become the body of a robot element, which importUrdf parses into an Imported. From
 * there a model is flattened to one line per type or value, or the whole document is printed and
 * parsed again to look for syntax errors. Log capture works beside this by swapping spdlog's
 * default logger, which the whole process shares.
 */
#include "UrdfTestSupport.h"

#include <gtest/gtest.h>
#include <spdlog/sinks/ostream_sink.h>
#include <tavrin/ErrorFormatter.h>
#include <tavrin/ErrorReporter.h>
#include <tavrin/Expression.h>
#include <tavrin/NodeToStringVisitor.h>
#include <tavrin/Parser.h>
#include <tavrin/VarAssignment.h>

namespace tavrin::Plugins::Urdf::testing {

namespace {

std::string segmentsText(std::span<const Token> segments) {
  std::string text;
  for (const auto& segment : segments) {
    if (!text.empty()) text += '.';
    text += NodeToStringVisitor::tokenToString(segment);
  }
  return text;
}

// Writes an assignment before its nested members and passes its own path down as their prefix, so
// path inside contact_geometry becomes a line starting "contact_geometry.path = ". An assignment
// with both a type and a value gives two lines, one with neither gives none of its own.
void flattenInto(const std::shared_ptr<VarAssignment>& assignment, const std::string& prefix,
                 std::vector<std::string>& lines) {
  const std::string path = prefix + segmentsText(assignment->getTargetSegments());
  if (assignment->hasType())
    lines.push_back(path + " " + assignment->getTypeModifier().lexeme + " " +
                    segmentsText(assignment->getTypeSegments()));
  if (auto value = assignment->getValue()) {
    NodeToStringVisitor writer;
    value->accept(writer);
    lines.push_back(path + " = " + writer.str());
  }
  for (const auto& member : assignment->getMembers()) flattenInto(member, path + ".", lines);
}

}  // namespace

// Returns the first match when names repeat. A missing name fails the test but still yields an
// empty declaration, so callers can dereference the result.
std::shared_ptr<ModelDeclaration> Imported::model(const std::string& name) const {
  for (const auto& member : document_->getMembers())
    if (auto model = member->asModelDeclaration(); model && model->getName() == name) return model;
  ADD_FAILURE() << "no model " << name;
  return ModelDeclaration::create(Token::None(), Token(TokenType::Identifier, name, 0, 0), Token::None(), {}, {}, {},
                                  {}, {});
}

std::vector<std::string> Imported::modelNames() const {
  std::vector<std::string> names;
  for (const auto& member : document_->getMembers())
    if (auto model = member->asModelDeclaration()) names.push_back(model->getName());
  return names;
}

std::string Imported::source() const {
  NodeToStringVisitor writer;
  document_->accept(writer);
  return writer.str();
}

// Name and body go in unescaped, so callers write entities such as &#10; themselves and can pass
// malformed XML on purpose.
std::string robot(const std::string& body, const std::string& name) {
  return "<robot name=\"" + name + "\">" + body + "</robot>";
}

std::string link(const std::string& name, const std::string& body) {
  return "<link name=\"" + name + "\">" + body + "</link>";
}

std::string unitInertial() {
  return "<inertial><mass value=\"1\"/><inertia ixx=\"1\" ixy=\"0\" ixz=\"0\" iyy=\"1\" iyz=\"0\" izz=\"1\"/>"
         "</inertial>";
}

std::string joint(const std::string& name, const std::string& type, const std::string& parent, const std::string& child,
                  const std::string& extra) {
  return "<joint name=\"" + name + "\" type=\"" + type + "\"><parent link=\"" + parent + "\"/><child link=\"" + child +
         "\"/>" + extra + "</joint>";
}

std::string limit(double lower, double upper, double effort) {
  std::ostringstream text;
  text << "<limit lower=\"" << lower << "\" upper=\"" << upper << "\" effort=\"" << effort << "\" velocity=\"1\"/>";
  return text.str();
}

// The path token keeps its quotes, as a string literal has them in source.
std::shared_ptr<Import> importOf(const std::string& path, const std::vector<std::string>& as) {
  std::vector<Token> segments;
  for (const auto& name : as) segments.emplace_back(TokenType::Identifier, name, 0, 0);
  return Import::create(Token(TokenType::String, "\"" + path + "\"", 0, 0), segments, {});
}

Imported importUrdf(const std::string& text, const std::shared_ptr<Import>& import) {
  UrdfPlugin plugin;
  return importUrdf(plugin, text, import);
}

// A document that comes with diagnostics, such as one for a missing mesh file, fails the check
// here; such a test has to call parse with its own reporter.
Imported importUrdf(UrdfPlugin& plugin, const std::string& text, const std::shared_ptr<Import>& import) {
  ErrorReporter reporter;
  Imported imported(plugin.parse(text, import, reporter));
  // A refused import is one diagnostic at the import; a document none.
  EXPECT_EQ(reporter.getErrorCount(), !imported && import ? 1u : 0u);
  return imported;
}

std::vector<std::string> flatten(const std::shared_ptr<ModelDeclaration>& model) {
  std::vector<std::string> lines;
  for (const auto& member : model->getMembers())
    if (auto assignment = member->asVarAssignment()) flattenInto(assignment, "", lines);
  return lines;
}

// Compares plain text, not path segments: "contact_geometry" also selects lines of
// "contact_geometry_2", while a trailing dot keeps them apart.
std::vector<std::string> withPrefix(const std::vector<std::string>& lines, const std::string& prefix) {
  std::vector<std::string> selected;
  for (const auto& line : lines)
    if (line.rfind(prefix, 0) == 0) selected.push_back(line);
  return selected;
}

std::vector<std::string> concat(std::initializer_list<std::vector<std::string>> parts) {
  std::vector<std::string> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

std::vector<std::string> syntaxErrors(const std::string& source) {
  ErrorReporter reporter;
  Parser::parseDocument(source, "printed", reporter);
  std::vector<std::string> errors;
  ErrorFormatter formatter;
  for (const auto& error : reporter.getErrors()) errors.push_back(formatter.format(*error));
  return errors;
}

// The pattern puts the level first, giving lines like "error: Could not import ...". Messages
// below info are dropped.
LogCapture::LogCapture() : previous_(spdlog::default_logger()) {
  auto logger =
      std::make_shared<spdlog::logger>("urdf-test", std::make_shared<spdlog::sinks::ostream_sink_mt>(stream_));
  logger->set_pattern("%l: %v");
  logger->set_level(spdlog::level::info);
  spdlog::set_default_logger(logger);
}

// Captures that overlap must end in reverse order, or a logger writing to a destroyed stream
// becomes the default again.
LogCapture::~LogCapture() { spdlog::set_default_logger(previous_); }

}  // namespace tavrin::Plugins::Urdf::testing
