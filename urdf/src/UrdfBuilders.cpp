// The token and assignment builders of the URDF conversion.

#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/VarAssignment.h>

#include <charconv>
#include <cmath>
#include <iomanip>
#include <locale>
#include <sstream>
#include <string_view>

#include "UrdfPluginImpl.h"

namespace tavrin::Plugins::Urdf {

namespace {

// The identifier tokens of a dotted path appended to `segments`: the pieces
// between dots, empty ones kept (as Internal::split cuts it).
void appendPath(std::vector<Token>& segments, std::string_view path, Place at) {
  for (size_t start = 0;;) {
    const size_t dot = path.find('.', start);
    segments.emplace_back(TokenType::Identifier, std::string(path.substr(start, dot - start)), at.line, at.column);
    if (dot == std::string_view::npos) return;
    start = dot + 1;
  }
}

std::vector<Token> pathSegments(std::string_view path, Place at, size_t extra = 0) {
  std::vector<Token> segments;
  segments.reserve(4 + extra);
  appendPath(segments, path, at);
  return segments;
}

std::shared_ptr<VarAssignment> valueAssignment(const std::vector<Token>& segments, const Token& value) {
  return VarAssignment::create(segments, Token::None(), {}, {}, {}, Constant::create(value));
}

}  // namespace

Token UrdfPluginImpl::identifierToken(const std::string& name) const {
  return Token(TokenType::Identifier, name, at.line, at.column);
}

// Fixed notation as a classic-locale stream prints it, wherever that text
// reads back as the value itself; to_chars gives the same correctly rounded
// digits without a stream per number, and the stream is the fallback for a
// precision too long for the buffer. A value the precision would round
// (a tensor entry of 3e-35, or one that needs more decimals) is written in
// the shortest text that reads back as it, the exponent as the lexer takes
// it: what the file gives is kept whole.
Token UrdfPluginImpl::realToken(double value) const {
  char buffer[128];
  auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, precision);
  std::string text;
  if (error == std::errc()) {
    text.assign(buffer, end);
  } else {
    std::ostringstream stream;
    stream.imbue(std::locale::classic());
    stream << std::fixed << std::setprecision(precision) << value;
    text = stream.str();
  }
  double written = 0;
  std::from_chars(text.data(), text.data() + text.size(), written);
  if (written != value && std::isfinite(value)) {
    text.assign(buffer, std::to_chars(buffer, buffer + sizeof buffer, value).ptr);
    if (const size_t plus = text.find("e+"); plus != std::string::npos) text.erase(plus + 1, 1);
  }
  return Token(TokenType::Number, std::move(text), at.line, at.column);
}

Token UrdfPluginImpl::stringToken(const std::string& text) const {
  if (!text.empty() && (text.front() == '@' || text.front() == '"')) return Token(TokenType::String, text, at.line, at.column);
  std::string quoted;
  quoted.reserve(text.size() + 2);
  quoted += '"';
  quoted += text;
  quoted += '"';
  return Token(TokenType::String, std::move(quoted), at.line, at.column);
}

void UrdfPluginImpl::noteValue(double value, std::string_view path, std::string_view member) {
  if (std::isfinite(value) || !nonFinitePath.empty()) return;
  nonFinitePath = path;
  if (!member.empty()) (nonFinitePath += '.') += member;
}

std::shared_ptr<VarAssignment> UrdfPluginImpl::realAssignment(const std::string& path, double value) {
  noteValue(value, path);
  return valueAssignment(pathSegments(path, at), realToken(value));
}

std::shared_ptr<VarAssignment> UrdfPluginImpl::stringAssignment(const std::string& path, const std::string& value) {
  return valueAssignment(pathSegments(path, at), stringToken(value));
}

std::shared_ptr<VarAssignment> UrdfPluginImpl::memberAssignment(const std::string& owner, const std::string& member,
                                                                double value) {
  noteValue(value, owner, member);
  std::vector<Token> segments{identifierToken(owner)};
  appendPath(segments, member, at);
  return valueAssignment(segments, realToken(value));
}

// The components share the path's segments, split once.
void UrdfPluginImpl::appendComponents(std::string_view path, std::initializer_list<Component> components,
                                      std::vector<std::shared_ptr<VarAssignment>>& out) {
  std::vector<Token> segments = pathSegments(path, at, 1);
  segments.emplace_back();
  for (const Component& component : components) {
    segments.back() = identifierToken(component.name);
    noteValue(component.value, path, component.name);
    out.push_back(valueAssignment(segments, realToken(component.value)));
  }
}

void UrdfPluginImpl::appendComponents(std::string_view path, std::initializer_list<Component> components,
                                      const std::shared_ptr<ModelDeclaration>& declaration) {
  std::vector<std::shared_ptr<VarAssignment>> assignments;
  assignments.reserve(components.size());
  appendComponents(path, components, assignments);
  for (auto& assignment : assignments) declaration->appendToMembers(std::move(assignment));
}

void UrdfPluginImpl::mapVector(const urdf::Vector3& v, const std::string& path,
                               const std::shared_ptr<ModelDeclaration>& declaration) {
  appendComponents(path, {{"x", v.x}, {"y", v.y}, {"z", v.z}}, declaration);
}

void UrdfPluginImpl::mapRotation(const urdf::Rotation& q, const std::string& path,
                                 const std::shared_ptr<ModelDeclaration>& declaration) {
  appendComponents(path, {{"x", q.x}, {"y", q.y}, {"z", q.z}, {"w", q.w}}, declaration);
}

void UrdfPluginImpl::mapPose(const urdf::Pose& pose, const std::string& path,
                             const std::shared_ptr<ModelDeclaration>& declaration) {
  mapVector(pose.position, path + ".position", declaration);
  mapRotation(pose.rotation, path + ".rotation", declaration);
}

}  // namespace tavrin::Plugins::Urdf
