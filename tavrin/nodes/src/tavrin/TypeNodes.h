#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <memory>
#include <string>

#include <tavrin/Node.h>

namespace tavrin {

enum class PrimitiveTypeType : std::int32_t { Real = 0, Int = 1, Bool = 2, String = 3 };

// One of the four built-in types. Primitive types compare by kind, never by
// identity.
class PrimitiveType : public Type, public std::enable_shared_from_this<PrimitiveType> {
 public:
  PrimitiveType() : Type(NodeType::PrimitiveType) {}
  static std::shared_ptr<PrimitiveType> create(PrimitiveTypeType type);
  TAVRIN_NODE_CLASS(PrimitiveType);
  std::shared_ptr<Type> asType() override { return shared_from_this(); }

  PrimitiveTypeType getTypeType() const { return type_; }

  std::string toString() const override;
  std::string toKey() const override { return toString(); }
  // Same kind, or Int into Real.
  bool isAssignableTo(const std::shared_ptr<Type>& target) const override;

 private:
  PrimitiveTypeType type_ = PrimitiveTypeType::Real;
};

// An array type. Its element node is a type node (a declared element type),
// an array literal (an anonymous array: only the literal's elements are
// known), or nothing (the type of the empty literal).
class ArrayType : public Type, public std::enable_shared_from_this<ArrayType> {
 public:
  ArrayType() : Type(NodeType::ArrayType) {}
  static std::shared_ptr<ArrayType> create(std::shared_ptr<Node> element);
  // The type of the empty array literal, assignable to every array type.
  static std::shared_ptr<ArrayType> empty();
  TAVRIN_NODE_CLASS(ArrayType);
  std::shared_ptr<Type> asType() override { return shared_from_this(); }

  bool isEmpty() const { return empty_; }
  bool isAnonymousArray() const { return !element_ || element_->isArray(); }
  // The element type, or null for anonymous and empty array types.
  std::shared_ptr<Type> getTypeOfArray() const;
  const std::shared_ptr<Node>& getElementNode() const { return element_; }

  std::string toString() const override;
  std::string toKey() const override;
  bool isAssignableTo(const std::shared_ptr<Type>& target) const override;
  void unbind() override { element_.reset(); }

 private:
  std::shared_ptr<Node> element_;
  bool empty_ = false;
};

// The type of an initializer expression {a, b}: assignable to a model without
// traits whose attributes match the elements by position.
class InitializerType : public Type, public std::enable_shared_from_this<InitializerType> {
 public:
  InitializerType() : Type(NodeType::InitializerType) {}
  static std::shared_ptr<InitializerType> create(std::shared_ptr<Initializer> initializer);
  TAVRIN_NODE_CLASS(InitializerType);
  std::shared_ptr<Type> asType() override { return shared_from_this(); }

  const std::shared_ptr<Initializer>& getInitializer() const { return initializer_; }

  std::string toString() const override { return "{ ... }"; }
  std::string toKey() const override { return "initializer_type"; }
  bool isAssignableTo(const std::shared_ptr<Type>& target) const override;
  void unbind() override { initializer_.reset(); }

 private:
  std::shared_ptr<Initializer> initializer_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
