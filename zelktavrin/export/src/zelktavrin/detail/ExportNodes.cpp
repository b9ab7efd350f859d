/*
 * Turns plain strings into the tokens and small syntax-tree nodes from which an exported document
 * is put together. Names and paths become identifier tokens, texts become string literals, and the
 * node builders wrap them into assignments, member accesses and annotations. The assignment
 * builders differ in which arguments of VarAssignment::create they leave empty. No state is kept
 * between calls. dropRoundingNoise stands apart: it works in place on the numbers of one vector or
 * quaternion.
 */
#include <spdlog/spdlog.h>
#include <zelktavrin/detail/ExportNodes.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace zelktavrin::detail {

using tavrin::Token;
using tavrin::TokenType;

std::vector<Token> identifiers(const std::vector<std::string>& segments) {
  std::vector<Token> tokens;
  tokens.reserve(segments.size());
  for (const auto& s : segments) tokens.push_back(identifier(s));
  return tokens;
}

std::vector<Token> pathTokens(std::string_view path) {
  std::vector<Token> tokens;
  size_t start = 0;
  while (true) {
    size_t dot = path.find('.', start);
    // At the last piece dot is npos, and npos - start still reaches past the end, so substr cuts
    // it to the rest of the path. "a.b" gives a and b, an empty path gives one empty identifier,
    // and "a." ends with an empty one.
    tokens.push_back(identifier(std::string(path.substr(start, dot - start))));
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  return tokens;
}

Token stringToken(const std::string& text, bool atPath) {
  const bool plain = text.find_first_of("\"\n\r") == std::string::npos;
  if (plain)
    return Token(atPath ? TokenType::AtString : TokenType::String, (atPath ? "@\"" : "\"") + text + "\"", 0, 0);
  // A triple-quoted string ends at the first run of three quotes, so the text
  // may hold neither such a run nor a quote at its very end.
  if (!atPath && text.find("\"\"\"") == std::string::npos && text.back() != '"') {
    return Token(TokenType::MultiLineString, "\"\"\"" + text + "\"\"\"", 0, 0);
  }
  std::string safe = text;
  // One character replaces one character, so the length stays and "\r\n" becomes two blanks.
  for (char& c : safe) {
    if (c == '"') c = '\'';
    if (c == '\n' || c == '\r') c = ' ';
  }
  SPDLOG_WARN("String {} cannot be written as it is; written as {}", text, safe);
  return Token(atPath ? TokenType::AtString : TokenType::String, (atPath ? "@\"" : "\"") + safe + "\"", 0, 0);
}

std::shared_ptr<tavrin::VarAssignment> valueAssignment(std::vector<Token> target,
                                                       std::shared_ptr<tavrin::Expression> value) {
  return tavrin::VarAssignment::create(target, Token::None(), {}, {}, {}, std::move(value));
}

std::shared_ptr<tavrin::VarAssignment> typedMember(const std::string& target, TokenType modifier,
                                                   const std::vector<std::string>& type,
                                                   const std::vector<std::shared_ptr<tavrin::VarAssignment>>& members) {
  return tavrin::VarAssignment::create({identifier(target)}, Token::Keyword(modifier), identifiers(type), {}, members,
                                       nullptr);
}

std::shared_ptr<tavrin::VarAssignment> declaredValue(const std::string& target, const std::vector<std::string>& type,
                                                     std::shared_ptr<tavrin::Expression> value) {
  return tavrin::VarAssignment::create({identifier(target)}, Token::Keyword(TokenType::Is), identifiers(type), {}, {},
                                       std::move(value));
}

std::shared_ptr<tavrin::VarAssignment> blockMember(const std::string& target,
                                                   const std::vector<std::shared_ptr<tavrin::VarAssignment>>& members) {
  return tavrin::VarAssignment::create({identifier(target)}, Token::None(), {}, {}, members, nullptr);
}

std::shared_ptr<tavrin::MemberAccess> access(const std::string& receiver, const std::string& member) {
  return tavrin::MemberAccess::create(constant(identifier(receiver)), identifier(member));
}

std::shared_ptr<tavrin::Annotation> annotation(const std::string& name, const Token& value) {
  return tavrin::Annotation::create(identifier(name), constant(value));
}

void dropRoundingNoise(std::initializer_list<double*> components) {
  double largest = 0;
  // An infinite component is no measure of the others' accuracy.
  for (const double* c : components)
    if (std::isfinite(*c)) largest = std::max(largest, std::abs(*c));
  // The bound follows the largest finite component: for (1, 2e-16, 0) it is about 8.9e-16, so the
  // middle one becomes 0. When that largest is 0 the bound is 0 too, and the loop still turns -0.0
  // into 0.0. Infinities and NaN fail the comparison and stay.
  const double noise = 4 * std::numeric_limits<double>::epsilon() * largest;
  for (double* c : components)
    if (std::abs(*c) <= noise) *c = 0.0;
}

}  // namespace zelktavrin::detail
