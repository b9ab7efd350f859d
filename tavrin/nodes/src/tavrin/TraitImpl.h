#pragma once

#include <tavrin/detail/PushMacros.h>

#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/Node.h>
#include <tavrin/TokenRun.h>

namespace tavrin {

// One `with` clause of a model: a trait model named by its dotted name.
class TraitImpl : public Node, public std::enable_shared_from_this<TraitImpl> {
 public:
  TraitImpl() : Node(NodeType::TraitImpl) {}
  static std::shared_ptr<TraitImpl> create(TokenRun segments);
  TAVRIN_NODE_CLASS(TraitImpl);

  std::span<const Token> getTraitSegments() const { return segments_; }
  std::shared_ptr<ModelDeclaration> getTraitModel() const { return traitModel_; }
  void setTraitModel(std::shared_ptr<ModelDeclaration> model) { traitModel_ = std::move(model); }
  // The reference made for the base model of this reference's trait model.
  std::shared_ptr<TraitImpl> getParent() const { return parent_; }
  void setParent(std::shared_ptr<TraitImpl> parent) { parent_ = std::move(parent); }
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = std::move(model); }
  std::string getSourceIdOrDefault() const;

  // Copies of the trait model's member assignments and annotations.
  const std::vector<std::shared_ptr<Node>>& getMembers() const { return members_; }
  void appendToMembers(std::shared_ptr<Node> member) { members_.push_back(std::move(member)); }
  const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const { return annotations_; }
  void appendToAnnotations(std::shared_ptr<Annotation> annotation);

  // Drops the trait model, the owning model and the parent (unbinding the
  // parent chain and the copied members and annotations), so that a bound
  // model and its references can be freed.
  void unbind() override;

 private:
  TokenRun segments_;
  std::shared_ptr<ModelDeclaration> traitModel_;
  std::shared_ptr<TraitImpl> parent_;
  std::vector<std::shared_ptr<Annotation>> annotations_;
  std::vector<std::shared_ptr<Node>> members_;
  std::shared_ptr<ModelDeclaration> owningModel_;
};

// One `delete` clause of a model, naming an inherited member.
class Deletion : public Node, public std::enable_shared_from_this<Deletion> {
 public:
  Deletion() : Node(NodeType::Deletion) {}
  static std::shared_ptr<Deletion> create(TokenRun segments);
  TAVRIN_NODE_CLASS(Deletion);

  std::span<const Token> getTargetSegments() const { return segments_; }
  std::string targetSegmentsAsString() const { return segmentsAsString(segments_); }
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owningModel_; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model) { owningModel_ = std::move(model); }
  std::string getSourceIdOrDefault() const;

  void unbind() override { owningModel_.reset(); }

 private:
  TokenRun segments_;
  std::shared_ptr<ModelDeclaration> owningModel_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
