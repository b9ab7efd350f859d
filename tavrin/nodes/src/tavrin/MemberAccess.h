#pragma once

#include <tavrin/detail/PushMacros.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include <tavrin/Expression.h>

namespace tavrin {

// receiver.member. Dotted names a.b.c are chains of accesses whose innermost
// receiver is an identifier constant; such chains are "flat", and their
// segments are the root's token followed by each member token.
class MemberAccess : public Expression, public std::enable_shared_from_this<MemberAccess> {
 public:
  MemberAccess() : Expression(NodeType::MemberAccess) {}
  // First and last token stay default; the builder sets them.
  static std::shared_ptr<MemberAccess> create(std::shared_ptr<Expression> receiver, const Token& member);
  TAVRIN_NODE_CLASS(MemberAccess);

  Token getMemberToken() const { return memberToken_; }
  // The declaration the name resolves to (an assignment or a method).
  std::shared_ptr<Node> getMember() const { return member_; }
  void setMember(std::shared_ptr<Node> member) { member_ = std::move(member); }
  std::shared_ptr<Expression> getReceiver() const { return receiver_; }
  void setReceiver(std::shared_ptr<Expression> receiver) { receiver_ = std::move(receiver); }

  bool isFlat() const;
  // Number of segments of a flat chain (at least 2), 0 otherwise.
  std::size_t flatLength() const;
  // Appends the segments' tokens; a root "this" is left out when skipThis.
  // Appends nothing for a chain that is not flat.
  void flattenTokensInto(std::vector<Token>& tokens, bool skipThis) const;
  // Appends the segments' lexemes (a root "this" included).
  void flattenInto(std::vector<std::string>& names) const;
  // The segments joined with "."; empty for a chain that is not flat.
  std::string toFlatString(bool leaveOutLast, bool skipThis) const;

  // Whether the access reaches a model declared const (needs a bound member).
  bool isConst() const;
  bool isReference() const override;

  // The assignment that `segments` from `offset` on reach through the types
  // along this chain; `offset` is the position just past this member.
  std::shared_ptr<VarAssignment> lookupDeclarationFromSegments(std::span<const Token> segments,
                                                               std::uint64_t offset) const;

  void unbind() override;
  std::shared_ptr<Expression> clone() const override;

 protected:
  const Token* ownSpanToken(bool last) const override { return last ? &memberToken_ : nullptr; }
  const Expression* spanChild(bool last) const override { return last ? nullptr : receiver_.get(); }

 private:
  // The receiver as an identifier constant, or null.
  const Constant* identifierRoot() const;
  const MemberAccess* flatReceiver() const;

  Token memberToken_;
  std::shared_ptr<Node> member_;
  std::shared_ptr<Expression> receiver_;
};

}  // namespace tavrin

#include <tavrin/detail/PopMacros.h>
