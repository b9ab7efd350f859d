#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include <tavrin/Node.h>
#include <tavrin/TokenRun.h>

namespace tavrin {

// One attribute line: target [is|becomes Type] [: value], with annotations
// and an indented block of further lines. Serves as declaration (with a type)
// and as assignment (without one).
class VarAssignment : public Node, public std::enable_shared_from_this<VarAssignment> {
 public:
  VarAssignment() : Node(NodeType::VarAssignment), targetTypes_(nullptr) {}
  ~VarAssignment() override { clearTargetTypes(); }
  // The lists are taken by value: a caller that hands them over with
  // std::move (as the parser does) costs no copy. The type modifier is the
  // none token or an `is` or `becomes` keyword spelled as such.
  static std::shared_ptr<VarAssignment> create(TokenRun targetSegments, const Token& typeModifier,
                                               TokenRun typeSegments,
                                               std::vector<std::shared_ptr<Annotation>> annotations,
                                               std::vector<std::shared_ptr<VarAssignment>> members,
                                               std::shared_ptr<Expression> value);
  TAVRIN_NODE_CLASS(VarAssignment);

  std::span<const Token> getTargetSegments() const { return targetSegments_; }
  // The `is` or `becomes` keyword, or the none token.
  Token getTypeModifier() const;
  // Its kind alone (Is, Becomes or None), for the many checks that need no
  // spelling or position.
  TokenType getTypeModifierKind() const { return modifierType_; }
  std::span<const Token> getTypeSegments() const { return typeSegments_; }
  bool hasType() const { return !typeSegments_.empty(); }
  // The assignments the target resolves to, in target order.
  std::span<const std::shared_ptr<VarAssignment>> getTargetTypes() const {
    return {targetTypeCount_ == 1 ? &targetType_ : targetTypes_, targetTypeCount_};
  }
  void setTargetTypes(std::vector<std::shared_ptr<VarAssignment>> types);
  const std::shared_ptr<Type>& getType() const { return type_; }
  void setType(std::shared_ptr<Type> type) { type_ = std::move(type); }
  const std::vector<std::shared_ptr<Annotation>>& getAnnotations() const;
  void appendToAnnotations(std::shared_ptr<Annotation> annotation);
  const std::vector<std::shared_ptr<VarAssignment>>& getMembers() const;
  // Whether the line has a nested block of assignments, asked in place.
  bool hasMembers() const;
  void appendToMembers(std::shared_ptr<VarAssignment> member);
  const std::shared_ptr<Expression>& getValue() const { return value_; }
  void setValue(std::shared_ptr<Expression> value);

  // The document, model and declaration that own a line, in one block that
  // lines with the same owners may share. Setting one owner gives the line a
  // block of its own.
  struct Owners {
    std::shared_ptr<Document> document;
    std::shared_ptr<ModelDeclaration> model;
    std::shared_ptr<VarAssignment> declaration;
    bool operator==(const Owners&) const = default;
  };
  // Null while no owner was set.
  const std::shared_ptr<const Owners>& getOwners() const { return owners_; }
  void setOwners(std::shared_ptr<const Owners> owners) { owners_ = std::move(owners); }
  std::shared_ptr<Document> getOwningDocument() const { return owners().document; }
  void setOwningDocument(std::shared_ptr<Document> document);
  std::shared_ptr<ModelDeclaration> getOwningModel() const { return owners().model; }
  void setOwningModel(std::shared_ptr<ModelDeclaration> model);
  std::shared_ptr<VarAssignment> getOwningDeclaration() const { return owners().declaration; }
  void setOwningDeclaration(std::shared_ptr<VarAssignment> declaration);

  std::string targetSegmentsAsString() const { return segmentsAsString(targetSegments_); }
  std::string targetSegmentsAsStringSkipLast() const { return segmentsAsStringSkipLast(targetSegments_); }
  std::string targetSegmentsUpToAsString(std::uint64_t count) const {
    return segmentsUpToAsString(targetSegments_, count);
  }
  std::string typeSegmentsAsString() const { return segmentsAsString(typeSegments_); }

  // The own type, else the type stored in the last target type.
  std::shared_ptr<Type> getResolvedType() const;
  // The own type, else the type stored in the target type of segment
  // `index`; null when there is neither.
  const std::shared_ptr<Type>& getSegmentType(std::size_t index) const;
  std::string getSourceIdOrDefault() const;

  // Not inside any model.
  bool isRootVarDeclaration() const { return !owners().model; }
  // A typed one-segment line directly in a model body.
  bool isFormerVarDeclaration() const;
  // A typed (or is/becomes) line in a block, or with a dotted target.
  bool isNestedDeclaration() const;
  bool hasNestedDeclarations() const;
  // Follows `becomes` to the `is` line that declared the attribute; null when
  // there is none or the chain is ambiguous.
  std::shared_ptr<VarAssignment> followFirstType() const;

  // Target segments of the enclosing lines, outermost first, then its own.
  void collectCompleteTargetSegments(std::vector<Token>& out) const;
  std::vector<Token> getCompleteTargetSegments() const;
  void collectCompleteTargetTypes(std::vector<std::shared_ptr<VarAssignment>>& out) const;
  std::vector<std::shared_ptr<VarAssignment>> getCompleteTargetTypes() const;
  std::string completeTargetSegmentsAsString() const;
  std::string completeTargetSegmentsAsStringSkipLast() const;

  // Namespace-qualified name of a one-segment document-level line, else "".
  std::string getNameWithNamespace(const std::string& separator) const;
  // Whether the owning model's base chain re-assigns this line's target.
  bool isExtended() const;

  // A copy of the written line with its block, annotations and value copied;
  // the type and owners are shared, target types and the owning declaration
  // stay empty.
  std::shared_ptr<VarAssignment> clone() const;

  void unbind() override;

 private:
  // What only lines with an indented block have; most lines have none.
  struct Block {
    std::vector<std::shared_ptr<Annotation>> annotations;
    std::vector<std::shared_ptr<VarAssignment>> members;
  };

  Block& block();
  void clearTargetTypes() noexcept;
  const Owners& owners() const;
  // A block of its own with the member `owner` of Owners set to `value`.
  template <typename T>
  void setOwner(std::shared_ptr<T> Owners::*owner, std::shared_ptr<T> value);

  TokenRun targetSegments_;
  TokenRun typeSegments_;
  // The type modifier, kept as its kind and position: its text is the
  // keyword's spelling.
  TokenType modifierType_ = TokenType::None;
  Token::Position modifierLine_ = 0;
  Token::Position modifierColumn_ = 0;
  std::uint32_t targetTypeCount_ = 0;
  // The assignments the target resolves to: the one that most lines have is
  // kept here, more than one in an array of their own.
  union {
    std::shared_ptr<VarAssignment> targetType_;
    std::shared_ptr<VarAssignment>* targetTypes_;
  };
  std::shared_ptr<Type> type_;
  std::shared_ptr<Block> block_;
  std::shared_ptr<Expression> value_;
  std::shared_ptr<const Owners> owners_;
};

inline bool VarAssignment::hasMembers() const { return block_ && !block_->members.empty(); }

// The source id of the first owner that is set, document before model before
// declaration; empty when none is. Shared by the nodes with these owners.
std::string sourceIdOfOwners(const Document* document, const ModelDeclaration* model,
                             const VarAssignment* declaration);

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
