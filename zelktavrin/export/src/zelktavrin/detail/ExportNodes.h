#pragma once

// Small builders of syntax-tree pieces shared by the exporter's units. Every
// token made here sits at line and column 0.

#include <tavrin/Annotation.h>
#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Token.h>
#include <tavrin/VarAssignment.h>

#include <zelk/Math.h>

#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace zelktavrin::detail {

inline tavrin::Token identifier(std::string text) {
  return tavrin::Token(tavrin::TokenType::Identifier, std::move(text), 0, 0);
}

/// One identifier token per segment.
std::vector<tavrin::Token> identifiers(const std::vector<std::string>& segments);
/// One identifier token per "."-separated piece of the path.
std::vector<tavrin::Token> pathTokens(std::string_view path);

/// A string literal token of `text` that the lexer reads back as that text: a
/// plain (or, with `atPath`, an "@") string when it holds no double quote and
/// no line break, else a triple-quoted string when the text allows one, else
/// a plain string with double quotes turned into single quotes and line breaks
/// into blanks (logged).
tavrin::Token stringToken(const std::string& text, bool atPath = false);

inline std::shared_ptr<tavrin::Constant> constant(const tavrin::Token& token) {
  return tavrin::Constant::create(token);
}

/// The components of one computed vector, quaternion or matrix without the
/// rounding noise of its computation: a component within four units in the
/// last place of the largest one (the 2e-16 a turn leaves where the exact
/// result is 0) becomes zero. The whole reads the same at its
/// own accuracy, and the noise is not written as a number of its own.
void dropRoundingNoise(std::initializer_list<double*> components);
inline zelk::Vec3 settled(zelk::Vec3 v) {
  dropRoundingNoise({&v[0], &v[1], &v[2]});
  return v;
}
inline zelk::Quat settled(zelk::Quat q) {
  dropRoundingNoise({&q[0], &q[1], &q[2], &q[3]});
  return q;
}

/// A member `target` with no type modifier, no type and no block.
std::shared_ptr<tavrin::VarAssignment> valueAssignment(std::vector<tavrin::Token> target,
                                                       std::shared_ptr<tavrin::Expression> value);
/// A member `target is|becomes type` holding `members`.
std::shared_ptr<tavrin::VarAssignment> typedMember(
    const std::string& target, tavrin::TokenType modifier, const std::vector<std::string>& type,
    const std::vector<std::shared_ptr<tavrin::VarAssignment>>& members = {});
/// A member `target is type: value`: one the target's model does not
/// declare, declared where it is given, as a modeller writes it.
std::shared_ptr<tavrin::VarAssignment> declaredValue(const std::string& target, const std::vector<std::string>& type,
                                                     std::shared_ptr<tavrin::Expression> value);
/// A block `target` with no type whose lines are `members`.
std::shared_ptr<tavrin::VarAssignment> blockMember(const std::string& target,
                                                   const std::vector<std::shared_ptr<tavrin::VarAssignment>>& members);

/// `receiver.member` on an identifier receiver.
std::shared_ptr<tavrin::MemberAccess> access(const std::string& receiver, const std::string& member);

std::shared_ptr<tavrin::Annotation> annotation(const std::string& name, const tavrin::Token& value);

}  // namespace zelktavrin::detail
