#pragma once

// Small builders for hand-made syntax trees in tests.
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include <tavrin/Nodes.h>

namespace tavrin::testing {

inline Token tok(TokenType type, std::string lexeme, size_t line = 1, size_t column = 1) {
  return Token(type, std::move(lexeme), line, column);
}
inline Token ident(std::string name, size_t line = 1, size_t column = 1) {
  return tok(TokenType::Identifier, std::move(name), line, column);
}
inline std::vector<Token> idents(std::initializer_list<const char*> names) {
  std::vector<Token> out;
  for (const char* n : names) out.push_back(ident(n));
  return out;
}

inline std::shared_ptr<Constant> number(const std::string& text) { return Constant::create(tok(TokenType::Number, text)); }
inline std::shared_ptr<Constant> name(const std::string& text) { return Constant::create(ident(text)); }
inline std::shared_ptr<Constant> str(const std::string& text) {
  return Constant::create(tok(TokenType::String, "\"" + text + "\""));
}

// An empty document whose source id is "file.tavrin", in namespace `ns`.
inline std::shared_ptr<Document> documentIn(std::initializer_list<const char*> ns) {
  auto doc = Document::create("file.tavrin", {});
  for (const char* s : ns) doc->appendToNamespace(s);
  return doc;
}

inline std::shared_ptr<ModelDeclaration> model(const std::string& modelName,
                                               std::vector<std::shared_ptr<Node>> members = {},
                                               Token qualifier = Token::None()) {
  return ModelDeclaration::create(qualifier, ident(modelName), Token::None(), {}, {}, {}, {}, members);
}

inline std::shared_ptr<ModelDeclaration> traitModel(const std::string& modelName,
                                                    std::vector<std::shared_ptr<Node>> members = {}) {
  return model(modelName, std::move(members), Token::Keyword(TokenType::Trait));
}

// A member line `target is Type [: value]`, owned by `owner` when given.
inline std::shared_ptr<VarAssignment> declare(std::initializer_list<const char*> target, const std::string& type,
                                              std::shared_ptr<Expression> value = nullptr) {
  return VarAssignment::create(idents(target), Token::Keyword(TokenType::Is), {ident(type)}, {}, {}, std::move(value));
}
// A member line `target: value` without a type.
inline std::shared_ptr<VarAssignment> assign(std::initializer_list<const char*> target,
                                             std::shared_ptr<Expression> value = nullptr) {
  return VarAssignment::create(idents(target), Token::None(), {}, {}, {}, std::move(value));
}

inline std::shared_ptr<MethodDeclaration> method(const std::string& methodName) {
  return MethodDeclaration::create(Token::None(), ident(methodName), {}, {});
}

// Appends the member and binds it to the model as the analysis would.
inline void adopt(const std::shared_ptr<ModelDeclaration>& owner, const std::shared_ptr<Node>& member) {
  owner->appendToMembers(member);
  if (auto a = dynCast<VarAssignment>(member)) a->setOwningModel(owner);
  if (auto m = dynCast<MethodDeclaration>(member)) m->setOwningModel(owner);
}

inline std::shared_ptr<TraitImpl> withTrait(const std::shared_ptr<ModelDeclaration>& user,
                                            const std::shared_ptr<ModelDeclaration>& trait) {
  auto ref = TraitImpl::create({trait->getNameToken()});
  ref->setTraitModel(trait);
  ref->setOwningModel(user);
  user->appendToTraits(ref);
  return ref;
}

// Unbinds the given nodes when the test ends, so that the cycles that owner
// links make are released (the sanitizer build checks for leaks).
struct UnbindAtExit {
  std::vector<std::shared_ptr<Node>> nodes;
  UnbindAtExit(std::initializer_list<std::shared_ptr<Node>> list) : nodes(list) {}
  ~UnbindAtExit() {
    for (auto& n : nodes) n->unbind();
  }
};

}  // namespace tavrin::testing
