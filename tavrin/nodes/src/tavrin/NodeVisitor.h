/*
 * Lets a pass act on the concrete class of a node it holds only as a Node. The node's `accept`, as
 * TAVRIN_DEFINE_ACCEPT writes it, calls the visit that carries its class name and passes a shared
 * pointer to itself. Type has no visit here because it is abstract; the concrete type classes have
 * theirs.
 */
#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>

#include <tavrin/Node.h>

namespace tavrin {

// Visitor over syntax nodes. Every visit does nothing by default and no visit
// descends by itself: a pass overrides the kinds it cares about and calls
// `accept` on the children it wants.
class NodeVisitor {
 public:
  // The names must match the node classes, since the macro pastes `visit` and the class name
  // together. The reference is to a temporary pointer made by `accept`, so an override that keeps
  // the node after it returns must copy the pointer.
  virtual void visitDocument(const std::shared_ptr<Document>&) {}
  virtual void visitModelDeclaration(const std::shared_ptr<ModelDeclaration>&) {}
  virtual void visitVarDeclaration(const std::shared_ptr<VarDeclaration>&) {}
  virtual void visitVarAssignment(const std::shared_ptr<VarAssignment>&) {}
  virtual void visitMethodDeclaration(const std::shared_ptr<MethodDeclaration>&) {}
  virtual void visitConstant(const std::shared_ptr<Constant>&) {}
  virtual void visitCall(const std::shared_ptr<Call>&) {}
  virtual void visitMemberAccess(const std::shared_ptr<MemberAccess>&) {}
  virtual void visitArray(const std::shared_ptr<Array>&) {}
  virtual void visitUnary(const std::shared_ptr<Unary>&) {}
  virtual void visitBinaryOp(const std::shared_ptr<BinaryOp>&) {}
  virtual void visitPrimitiveType(const std::shared_ptr<PrimitiveType>&) {}
  virtual void visitArrayType(const std::shared_ptr<ArrayType>&) {}
  virtual void visitParameter(const std::shared_ptr<Parameter>&) {}
  virtual void visitIndexing(const std::shared_ptr<Indexing>&) {}
  virtual void visitOperatorOverload(const std::shared_ptr<OperatorOverload>&) {}
  virtual void visitAnnotation(const std::shared_ptr<Annotation>&) {}
  virtual void visitImport(const std::shared_ptr<Import>&) {}
  virtual void visitTraitImpl(const std::shared_ptr<TraitImpl>&) {}
  virtual void visitInitializer(const std::shared_ptr<Initializer>&) {}
  virtual void visitInitializerType(const std::shared_ptr<InitializerType>&) {}
  virtual void visitDeletion(const std::shared_ptr<Deletion>&) {}
  virtual ~NodeVisitor() = default;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
