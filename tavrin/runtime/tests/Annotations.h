#pragma once

#include <memory>
#include <string>

#include <tavrin/Annotation.h>
#include <tavrin/Expression.h>

namespace tavrin::testing {

// Annotations as the parser makes them: `.name: value` with a literal value.
inline std::shared_ptr<Annotation> annotation(const std::string& name, std::shared_ptr<Expression> value) {
  return Annotation::create(Token(TokenType::Identifier, name, 1, 2), std::move(value));
}

inline std::shared_ptr<Annotation> stringAnnotation(const std::string& name, const std::string& text) {
  return annotation(name, Constant::create(Token(TokenType::String, "\"" + text + "\"", 1, 10)));
}

// A number literal; a leading minus becomes a unary minus over the number.
inline std::shared_ptr<Annotation> numberAnnotation(const std::string& name, const std::string& literal) {
  if (literal.starts_with("-")) {
    auto number = Constant::create(Token(TokenType::Number, literal.substr(1), 1, 11));
    return annotation(name, Unary::create(Token(TokenType::Minus, "-", 1, 10), number));
  }
  return annotation(name, Constant::create(Token(TokenType::Number, literal, 1, 10)));
}

inline std::shared_ptr<Annotation> boolAnnotation(const std::string& name, bool value) {
  return annotation(name, Constant::create(value ? Token(TokenType::True, "true", 1, 10)
                                                 : Token(TokenType::False, "false", 1, 10)));
}

// A value of no accepted kind: a name.
inline std::shared_ptr<Annotation> nameAnnotation(const std::string& name, const std::string& other) {
  return annotation(name, Constant::create(Token(TokenType::Identifier, other, 1, 10)));
}

}  // namespace tavrin::testing
