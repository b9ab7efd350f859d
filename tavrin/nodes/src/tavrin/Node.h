#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <tavrin/NodeArena.h>
#include <tavrin/Token.h>

namespace tavrin {

// Kinds of syntax nodes, one per concrete node class. The numbering is part of
// the interface; keep it in step with NodeKinds.def.
enum class NodeType : std::int32_t {
#define TAVRIN_NODE(Name) Name,
#include <tavrin/NodeKinds.def>
};

// The class name of a node kind ("Document", "MemberAccess", ...).
std::string_view nodeTypeName(NodeType type);

class Document;
class ModelDeclaration;
class VarDeclaration;
class VarAssignment;
class MethodDeclaration;
class Parameter;
class Constant;
class BinaryOp;
class Unary;
class Array;
class ArrayType;
class MemberAccess;
class Call;
class PrimitiveType;
class Type;
class Indexing;
class OperatorOverload;
class Annotation;
class Import;
class TraitImpl;
class Initializer;
class InitializerType;
class Deletion;
class Expression;
class NodeVisitor;
class TopologicalPath;

// Base of every syntax-tree node: its kind and a valid flag that analysis
// passes clear on nodes they reject. Nodes are made only by the static
// `create` of their class and are always held by std::shared_ptr; links
// between nodes are strong, and `unbind` breaks the cycles that binding makes.
//
// Kind tests are plain comparisons. The virtual `asX` casts answer a shared
// pointer for the node's own class (through shared_from_this) and null
// otherwise; `isa`, `cast` and `dynCast` below do the same from the kind
// alone, without a virtual call.
class Node {
 public:
  explicit Node(NodeType type) : type_(type) {}
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  NodeType getNodeType() const { return type_; }

#define TAVRIN_NODE(Name) \
  bool is##Name() const { return type_ == NodeType::Name; }
#include <tavrin/NodeKinds.def>

  // True for the kinds that may stand as a declared value type: primitive,
  // model and array types (not initializer or method types).
  bool isType() const {
    return type_ == NodeType::PrimitiveType || type_ == NodeType::ModelDeclaration ||
           type_ == NodeType::ArrayType;
  }

  virtual std::shared_ptr<Document> asDocument();
  virtual std::shared_ptr<ModelDeclaration> asModelDeclaration();
  virtual std::shared_ptr<VarDeclaration> asVarDeclaration();
  virtual std::shared_ptr<VarAssignment> asVarAssignment();
  virtual std::shared_ptr<MethodDeclaration> asMethodDeclaration();
  virtual std::shared_ptr<Parameter> asParameter();
  virtual std::shared_ptr<Constant> asConstant();
  virtual std::shared_ptr<BinaryOp> asBinaryOp();
  virtual std::shared_ptr<Unary> asUnary();
  virtual std::shared_ptr<Array> asArray();
  virtual std::shared_ptr<ArrayType> asArrayType();
  virtual std::shared_ptr<MemberAccess> asMemberAccess();
  virtual std::shared_ptr<Call> asCall();
  virtual std::shared_ptr<PrimitiveType> asPrimitiveType();
  virtual std::shared_ptr<Type> asType();
  virtual std::shared_ptr<Indexing> asIndexing();
  virtual std::shared_ptr<OperatorOverload> asOperatorOverload();
  virtual std::shared_ptr<Annotation> asAnnotation();
  virtual std::shared_ptr<Import> asImport();
  virtual std::shared_ptr<TraitImpl> asTraitImpl();
  virtual std::shared_ptr<Initializer> asInitializer();
  virtual std::shared_ptr<InitializerType> asInitializerType();
  virtual std::shared_ptr<Deletion> asDeletion();

  // Calls the visitor's operation for this node's class with this node; does
  // not descend into children.
  virtual void accept(NodeVisitor& visitor) = 0;

  // Releases the links that can close a reference cycle and passes the call
  // on to the children this node owns.
  virtual void unbind() {}

  virtual ~Node();

  bool isValid() const { return valid_; }
  void setValid(bool valid) { valid_ = valid; }

  // Lexemes joined with ".".
  static std::string segmentsAsString(std::span<const Token> tokens);
  // Every lexeme but the last, joined with ".".
  static std::string segmentsAsStringSkipLast(std::span<const Token> tokens);
  // The first `count` lexemes joined with "."; `count` is clamped to the list.
  static std::string segmentsUpToAsString(std::span<const Token> tokens, std::uint64_t count);

 private:
  NodeType type_;
  bool valid_ = true;
};

// Abstract base of the type nodes: model, method, primitive, array and
// initializer types.
class Type : public Node {
 public:
  explicit Type(NodeType type) : Node(type) {}

  // Display text ("Real", "Math.Vec3", "Real[]").
  virtual std::string toString() const = 0;
  // Identifier text ("Real", "Math_Vec3", "Real_arr").
  virtual std::string toKey() const = 0;
  // Whether a value of this type may stand where `target` is declared.
  virtual bool isAssignableTo(const std::shared_ptr<Type>& target) const = 0;

  static bool classof(const Node* n) {
    switch (n->getNodeType()) {
      case NodeType::ModelDeclaration:
      case NodeType::MethodDeclaration:
      case NodeType::PrimitiveType:
      case NodeType::ArrayType:
      case NodeType::InitializerType:
        return true;
      default:
        return false;
    }
  }
};

// Members every concrete node class declares: its kind test for `isa`, its
// own cast and its visitor hook (defined with TAVRIN_DEFINE_ACCEPT).
#define TAVRIN_NODE_CLASS(Name)                                                         \
  static bool classof(const ::tavrin::Node* n) { return n->getNodeType() == ::tavrin::NodeType::Name; } \
  std::shared_ptr<Name> as##Name() override { return this->shared_from_this(); }     \
  void accept(::tavrin::NodeVisitor& visitor) override

#define TAVRIN_DEFINE_ACCEPT(Name) \
  void Name::accept(NodeVisitor& visitor) { visitor.visit##Name(shared_from_this()); }

// Kind-checked casts in the manner of classof: `T::classof` decides from the
// node kind, so no RTTI is involved.
template <typename T>
bool isa(const Node* n) {
  return n != nullptr && T::classof(n);
}
template <typename T, typename From>
bool isa(const std::shared_ptr<From>& n) {
  return isa<T>(static_cast<const Node*>(n.get()));
}

// The node as T, or null when it is absent or of another kind.
template <typename T, typename From>
std::shared_ptr<T> dynCast(const std::shared_ptr<From>& n) {
  return isa<T>(static_cast<const Node*>(n.get())) ? std::static_pointer_cast<T>(n) : nullptr;
}

// Same as `dynCast` without the check; the caller knows the kind.
template <typename T, typename From>
std::shared_ptr<T> cast(const std::shared_ptr<From>& n) {
  return std::static_pointer_cast<T>(n);
}

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
