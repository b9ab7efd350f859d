/*
 * Handles member accesses and the dotted names built from them, where the outermost node holds the
 * last segment and each receiver the part before it. The flattening methods therefore recurse to
 * the root first and append their own member on the way back. Constness and declaration lookup
 * walk the same chain but depend on members and types set by binding, so they find nothing through
 * links that are unbound.
 */
#include <tavrin/MemberAccess.h>

#include <spdlog/spdlog.h>

#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(MemberAccess)

namespace {
constexpr std::string_view kThis = "this";
}  // namespace

std::shared_ptr<MemberAccess> MemberAccess::create(std::shared_ptr<Expression> receiver, const Token& member) {
  auto node = makeNode<MemberAccess>();
  node->receiver_ = std::move(receiver);
  node->memberToken_ = member;
  return node;
}

const Constant* MemberAccess::identifierRoot() const {
  if (!isa<Constant>(receiver_.get())) return nullptr;
  auto* c = static_cast<const Constant*>(receiver_.get());
  return c->getToken().is(TokenType::Identifier) ? c : nullptr;
}

// Checks the whole remaining chain, not just the next link, so callers that get a non-null result
// can recurse without meeting a non-flat part halfway.
const MemberAccess* MemberAccess::flatReceiver() const {
  if (!isa<MemberAccess>(receiver_.get())) return nullptr;
  auto* m = static_cast<const MemberAccess*>(receiver_.get());
  return m->isFlat() ? m : nullptr;
}

bool MemberAccess::isFlat() const {
  // Iterative: chains can be long and recursion buys nothing here.
  const MemberAccess* access = this;
  while (true) {
    const Expression* r = access->receiver_.get();
    if (isa<Constant>(r)) return static_cast<const Constant*>(r)->getToken().is(TokenType::Identifier);
    if (!isa<MemberAccess>(r)) return false;
    access = static_cast<const MemberAccess*>(r);
  }
}

// For a.b.c the outer access finds a.b as flat receiver, which counts 2 for its root and member,
// giving 3.
std::size_t MemberAccess::flatLength() const {
  if (identifierRoot()) return 2;
  if (auto* m = flatReceiver()) return m->flatLength() + 1;
  return 0;
}

void MemberAccess::flattenTokensInto(std::vector<Token>& tokens, bool skipThis) const {
  if (auto* root = identifierRoot()) {
    Token t = root->getToken();
    if (!(skipThis && t.lexeme == kThis)) tokens.push_back(std::move(t));
  } else if (auto* m = flatReceiver()) {
    m->flattenTokensInto(tokens, skipThis);
  } else {
    // Leaves before the push below, so a chain that is not flat adds no stray member token.
    return;
  }
  tokens.push_back(memberToken_);
}

void MemberAccess::flattenInto(std::vector<std::string>& names) const {
  if (auto* root = identifierRoot()) {
    names.push_back(root->getToken().lexeme);
  } else if (auto* m = flatReceiver()) {
    m->flattenInto(names);
  } else {
    return;
  }
  names.push_back(memberToken_.lexeme);
}

std::string MemberAccess::toFlatString(bool leaveOutLast, bool skipThis) const {
  if (!receiver_) return {};
  std::string text;
  if (isa<Constant>(receiver_.get())) {
    auto* root = identifierRoot();
    if (!root) return {};
    bool skip = skipThis && root->getToken().lexeme == kThis;
    if (!skip) text = root->getToken().lexeme;
  } else if (isa<MemberAccess>(receiver_.get())) {
    auto* m = flatReceiver();
    if (!m) return {};
    // Passes false because only the outermost member may be left out: a.b.c with leaveOutLast
    // gives "a.b".
    text = m->toFlatString(false, skipThis);
  } else {
    return {};
  }
  if (leaveOutLast) return text;
  // The text is empty when a root "this" was skipped; this.a.b then becomes "a.b" without a
  // leading dot.
  if (!text.empty()) text += '.';
  text += memberToken_.lexeme;
  return text;
}

bool MemberAccess::isConst() const {
  // An unbound member ends the walk with false, even if a receiver further in is const.
  if (!member_) return false;
  if (isa<ModelDeclaration>(member_.get()) && static_cast<const ModelDeclaration*>(member_.get())->isConst())
    return true;
  if (!receiver_) return false;
  if (isa<MemberAccess>(receiver_.get())) return static_cast<const MemberAccess*>(receiver_.get())->isConst();
  if (isa<Constant>(receiver_.get())) {
    auto bound = static_cast<const Constant*>(receiver_.get())->getBoundNode();
    return isa<ModelDeclaration>(bound.get()) && static_cast<const ModelDeclaration*>(bound.get())->isConst();
  }
  return false;
}

bool MemberAccess::isReference() const {
  auto type = getType();
  return type && type->isModelDeclaration() && isFlat();
}

// Tries the innermost receivers first, each with an offset one lower, then the receiver's type,
// then this access's own type. For segments a.b.c.d and the access a.b.c at offset 3, a.b is asked
// with offset 2 before the type of a.b is searched from segment 2 and that of a.b.c from segment
// 3.
std::shared_ptr<VarAssignment> MemberAccess::lookupDeclarationFromSegments(std::span<const Token> segments,
                                                                          std::uint64_t offset) const {
  if (segments.empty()) return nullptr;
  const std::uint64_t last = segments.size() - 1;
  if (isa<MemberAccess>(receiver_.get())) {
    // The offset is unsigned, so subtracting 1 from 0 would wrap to a huge index.
    if (offset == 0) {
      SPDLOG_ERROR("Invalid offset");
      return nullptr;
    }
    auto* receiver = static_cast<const MemberAccess*>(receiver_.get());
    if (auto found = receiver->lookupDeclarationFromSegments(segments, offset - 1)) return found;
  }
  if (offset != 0 && receiver_) {
    if (auto model = dynCast<ModelDeclaration>(receiver_->getType())) {
      if (auto found = model->lookupDeclarationFromSegments(segments, offset - 1, last)) return found;
    }
  }
  if (auto model = dynCast<ModelDeclaration>(getType())) {
    return model->lookupDeclarationFromSegments(segments, offset, last);
  }
  return nullptr;
}

void MemberAccess::unbind() {
  member_.reset();
  if (receiver_) receiver_->unbind();
  // This override replaces the base version, so the base has to be called for its own state to be
  // unbound too.
  Expression::unbind();
}

std::shared_ptr<Expression> MemberAccess::clone() const {
  // Needs a non-null receiver. The member is not passed on, so the copy has to be bound anew.
  auto copy = create(receiver_->clone(), memberToken_);
  copySpanTo(*copy);
  return copy;
}

}  // namespace tavrin
