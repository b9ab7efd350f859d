/*
 * Turns node kinds into their names, gives the `asX` casts their null answer and joins token
 * lexemes into dotted text. A concrete class overrides the cast that carries its name, so a cast
 * it does not override ends in the null given here. The join functions come down to
 * segmentsUpToAsString, which does the clamping.
 */
#include <tavrin/Node.h>

#include <algorithm>
#include <array>

namespace tavrin {

namespace {
// Built from the same list as the NodeType enum, so a kind's value is its index here.
constexpr std::array kNodeTypeNames = {
#define TAVRIN_NODE(Name) std::string_view(#Name),
#include <tavrin/NodeKinds.def>
};
}  // namespace

// A negative value becomes a huge index in the cast, so one comparison catches values on both
// sides of the range.
std::string_view nodeTypeName(NodeType type) {
  auto i = static_cast<std::size_t>(type);
  return i < kNodeTypeNames.size() ? kNodeTypeNames[i] : std::string_view("<unknown node>");
}

Node::~Node() = default;

std::shared_ptr<Document> Node::asDocument() { return nullptr; }
std::shared_ptr<ModelDeclaration> Node::asModelDeclaration() { return nullptr; }
std::shared_ptr<VarDeclaration> Node::asVarDeclaration() { return nullptr; }
std::shared_ptr<VarAssignment> Node::asVarAssignment() { return nullptr; }
std::shared_ptr<MethodDeclaration> Node::asMethodDeclaration() { return nullptr; }
std::shared_ptr<Parameter> Node::asParameter() { return nullptr; }
std::shared_ptr<Constant> Node::asConstant() { return nullptr; }
std::shared_ptr<BinaryOp> Node::asBinaryOp() { return nullptr; }
std::shared_ptr<Unary> Node::asUnary() { return nullptr; }
std::shared_ptr<Array> Node::asArray() { return nullptr; }
std::shared_ptr<ArrayType> Node::asArrayType() { return nullptr; }
std::shared_ptr<MemberAccess> Node::asMemberAccess() { return nullptr; }
std::shared_ptr<Call> Node::asCall() { return nullptr; }
std::shared_ptr<PrimitiveType> Node::asPrimitiveType() { return nullptr; }
std::shared_ptr<Type> Node::asType() { return nullptr; }
std::shared_ptr<Indexing> Node::asIndexing() { return nullptr; }
std::shared_ptr<OperatorOverload> Node::asOperatorOverload() { return nullptr; }
std::shared_ptr<Annotation> Node::asAnnotation() { return nullptr; }
std::shared_ptr<Import> Node::asImport() { return nullptr; }
std::shared_ptr<TraitImpl> Node::asTraitImpl() { return nullptr; }
std::shared_ptr<Initializer> Node::asInitializer() { return nullptr; }
std::shared_ptr<InitializerType> Node::asInitializerType() { return nullptr; }
std::shared_ptr<Deletion> Node::asDeletion() { return nullptr; }

// Measures first, then fills, so the text is not regrown while it is joined. Tokens `a` and `bc`
// with count 9 give n = 2 and length = 1 + 1 + 2 = 4, for "a.bc".
std::string Node::segmentsUpToAsString(std::span<const Token> tokens, std::uint64_t count) {
  auto n = static_cast<std::size_t>(std::min<std::uint64_t>(count, tokens.size()));
  // With no tokens, n - 1 below would wrap round to a huge length.
  if (n == 0) return {};
  std::size_t length = n - 1;
  for (std::size_t i = 0; i < n; ++i) length += tokens[i].lexeme.size();
  std::string out;
  out.reserve(length);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += '.';
    out += tokens[i].lexeme;
  }
  return out;
}

std::string Node::segmentsAsString(std::span<const Token> tokens) {
  return segmentsUpToAsString(tokens, tokens.size());
}

// A single token gives an empty string, as nothing stands before it.
std::string Node::segmentsAsStringSkipLast(std::span<const Token> tokens) {
  return tokens.empty() ? std::string() : segmentsUpToAsString(tokens, tokens.size() - 1);
}

}  // namespace tavrin
