/*
 * Holds one attribute line and answers questions about its place among other lines: its full
 * dotted name, its types and its owners. create() stores what was written; owners, types and
 * target types arrive later through setters, and the queries read whatever is set by then.
 * Enclosing lines are reached through the owning declaration and nested ones through the block, a
 * cycle of shared pointers that unbind() breaks. To keep lines small, the block is allocated on
 * demand, owners can be shared and a lone target type is stored in place.
 */
#include <tavrin/VarAssignment.h>

#include <cassert>
#include <new>

#include <tavrin/Annotation.h>
#include <tavrin/Document.h>
#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(VarAssignment)

std::shared_ptr<VarAssignment> VarAssignment::create(TokenRun targetSegments, const Token& typeModifier,
                                                     TokenRun typeSegments,
                                                     std::vector<std::shared_ptr<Annotation>> annotations,
                                                     std::vector<std::shared_ptr<VarAssignment>> members,
                                                     std::shared_ptr<Expression> value) {
  auto node = makeNode<VarAssignment>();
  // The modifier's text is not stored: getTypeModifier() spells it again from the kind, so a token
  // spelled otherwise would come back changed.
  assert(typeModifier.lexeme == tokenSpelling(typeModifier.type));
  node->targetSegments_ = std::move(targetSegments);
  node->modifierType_ = typeModifier.type;
  node->modifierLine_ = typeModifier.line;
  node->modifierColumn_ = typeModifier.column;
  node->typeSegments_ = std::move(typeSegments);
  if (!annotations.empty() || !members.empty()) {
    Block& block = node->block();
    block.annotations = std::move(annotations);
    block.members = std::move(members);
  }
  node->value_ = std::move(value);
  return node;
}

Token VarAssignment::getTypeModifier() const {
  return Token(modifierType_, std::string(tokenSpelling(modifierType_)), modifierLine_, modifierColumn_);
}

// Allocates on first use, so it is for writers; readers test block_ themselves and leave a line
// without a block as it is.
VarAssignment::Block& VarAssignment::block() {
  if (!block_) block_ = makeNode<Block>();
  return *block_;
}

const std::vector<std::shared_ptr<Annotation>>& VarAssignment::getAnnotations() const {
  // The getter returns a reference, so the empty list must outlive the call.
  static const std::vector<std::shared_ptr<Annotation>> none;
  return block_ ? block_->annotations : none;
}

void VarAssignment::appendToAnnotations(std::shared_ptr<Annotation> annotation) {
  block().annotations.push_back(std::move(annotation));
}

const std::vector<std::shared_ptr<VarAssignment>>& VarAssignment::getMembers() const {
  static const std::vector<std::shared_ptr<VarAssignment>> none;
  return block_ ? block_->members : none;
}

void VarAssignment::appendToMembers(std::shared_ptr<VarAssignment> member) {
  block().members.push_back(std::move(member));
}

const VarAssignment::Owners& VarAssignment::owners() const {
  static const Owners none;
  return owners_ ? *owners_ : none;
}

template <typename T>
void VarAssignment::setOwner(std::shared_ptr<T> Owners::*owner, std::shared_ptr<T> value) {
  // The current owners may be shared with other lines, so they are copied and the copy is changed.
  // If two lines share a block and one gets a new declaration, the other still sees the old one.
  auto changed = std::make_shared<Owners>(owners());
  (*changed).*owner = std::move(value);
  owners_ = std::move(changed);
}

void VarAssignment::setOwningDocument(std::shared_ptr<Document> document) {
  setOwner(&Owners::document, std::move(document));
}

void VarAssignment::setOwningModel(std::shared_ptr<ModelDeclaration> model) {
  setOwner(&Owners::model, std::move(model));
}

void VarAssignment::setOwningDeclaration(std::shared_ptr<VarAssignment> declaration) {
  setOwner(&Owners::declaration, std::move(declaration));
}

void VarAssignment::setTargetTypes(std::vector<std::shared_ptr<VarAssignment>> types) {
  // Ends the life of the current union member before another takes its place. After this the
  // pointer is null and the count 0, which is already the right state for an empty list.
  clearTargetTypes();
  if (types.size() == 1) {
    ::new (&targetType_) std::shared_ptr<VarAssignment>(std::move(types.front()));
  } else if (types.size() > 1) {
    targetTypes_ = new std::shared_ptr<VarAssignment>[types.size()];
    std::move(types.begin(), types.end(), targetTypes_);
  }
  // Set last, because the count says which union member is alive. If the array allocation throws,
  // the count is still 0 and the destructor finds a null pointer.
  targetTypeCount_ = static_cast<std::uint32_t>(types.size());
}

void VarAssignment::clearTargetTypes() noexcept {
  // A count of 1 means the pointer stored in place; with any other count the array pointer is
  // alive, and deleting it is harmless when null. The reset below lets unbind() be followed by the
  // destructor.
  if (targetTypeCount_ == 1)
    targetType_.~shared_ptr();
  else
    delete[] targetTypes_;
  targetTypes_ = nullptr;
  targetTypeCount_ = 0;
}

void VarAssignment::setValue(std::shared_ptr<Expression> value) { value_ = std::move(value); }

const std::shared_ptr<Type>& VarAssignment::getSegmentType(std::size_t index) const {
  static const std::shared_ptr<Type> none;
  // The line's own type wins whatever the index is, even one past the last segment.
  if (type_) return type_;
  const auto targets = getTargetTypes();
  return index < targets.size() && targets[index] ? targets[index]->getType() : none;
}

std::shared_ptr<Type> VarAssignment::getResolvedType() const {
  if (type_) return type_;
  const auto targetTypes = getTargetTypes();
  return targetTypes.empty() ? nullptr : targetTypes.back()->getType();
}

std::string sourceIdOfOwners(const Document* document, const ModelDeclaration* model,
                             const VarAssignment* declaration) {
  if (document) return document->getSourceId();
  if (model) return model->getSourceIdOrDefault();
  if (declaration) return declaration->getSourceIdOrDefault();
  return {};
}

std::string VarAssignment::getSourceIdOrDefault() const {
  const Owners& o = owners();
  return sourceIdOfOwners(o.document.get(), o.model.get(), o.declaration.get());
}

bool VarAssignment::isFormerVarDeclaration() const {
  return owners().model && !owners().declaration && targetSegments_.size() == 1 && !typeSegments_.empty();
}

bool VarAssignment::isNestedDeclaration() const {
  // `a.b is Real` counts even without an enclosing line, while `a.b: 3` does not, having neither
  // modifier nor type.
  return (owners().declaration || targetSegments_.size() >= 2) &&
         (modifierType_ != TokenType::None || !typeSegments_.empty());
}

bool VarAssignment::hasNestedDeclarations() const {
  for (const auto& m : getMembers())
    if (m->isNestedDeclaration() || m->hasNestedDeclarations()) return true;
  return false;
}

std::shared_ptr<VarAssignment> VarAssignment::followFirstType() const {
  // Iterative, remembering the lines passed, so that a `becomes` chain the
  // analysis bound in a circle ends with null.
  std::vector<const VarAssignment*> passed;
  const VarAssignment* line = this;
  while (true) {
    if (line->modifierType_ == TokenType::Is)
      return std::const_pointer_cast<VarAssignment>(line->shared_from_this());
    // The count test also guards the read of targetType_ below, which is the live union member
    // only when the count is 1.
    if (line->modifierType_ != TokenType::Becomes || line->targetTypeCount_ != 1) return nullptr;
    passed.push_back(line);
    line = line->targetType_.get();
    // If A becomes B and B becomes A, the walk passes A, then B, then meets A again and returns
    // null.
    for (auto* p : passed)
      if (p == line) return nullptr;
  }
}

void VarAssignment::collectCompleteTargetSegments(std::vector<Token>& out) const {
  // Climbing before adding its own segments puts the outermost line first: `c.d` inside `b` inside
  // `a` gives a, b, c, d.
  if (const auto& declaration = owners().declaration) declaration->collectCompleteTargetSegments(out);
  const std::span<const Token> own = targetSegments_;
  out.insert(out.end(), own.begin(), own.end());
}

std::vector<Token> VarAssignment::getCompleteTargetSegments() const {
  std::vector<Token> out;
  collectCompleteTargetSegments(out);
  return out;
}

void VarAssignment::collectCompleteTargetTypes(std::vector<std::shared_ptr<VarAssignment>>& out) const {
  // Lines without target types add nothing, so positions in this list need not match those of the
  // complete segments.
  if (const auto& declaration = owners().declaration) declaration->collectCompleteTargetTypes(out);
  const auto targetTypes = getTargetTypes();
  out.insert(out.end(), targetTypes.begin(), targetTypes.end());
}

std::vector<std::shared_ptr<VarAssignment>> VarAssignment::getCompleteTargetTypes() const {
  std::vector<std::shared_ptr<VarAssignment>> out;
  collectCompleteTargetTypes(out);
  return out;
}

std::string VarAssignment::completeTargetSegmentsAsString() const {
  const auto& declaration = owners().declaration;
  if (!declaration) {
    // Most attributes name one segment: its text as it is.
    if (targetSegments_.size() == 1) return targetSegments_.tokens().front().lexeme;
    return targetSegmentsAsString();
  }
  return declaration->completeTargetSegmentsAsString() + "." + targetSegmentsAsString();
}

std::string VarAssignment::completeTargetSegmentsAsStringSkipLast() const {
  const auto& declaration = owners().declaration;
  if (!declaration) return targetSegmentsAsStringSkipLast();
  std::string out = declaration->completeTargetSegmentsAsString();
  // A one-segment line has nothing left after the skip, so no dot is added: within `a.b`, the line
  // `c` gives "a.b" and `c.d` gives "a.b.c".
  if (targetSegments_.size() >= 2) {
    out += '.';
    out += targetSegmentsAsStringSkipLast();
  }
  return out;
}

std::string VarAssignment::getNameWithNamespace(const std::string& separator) const {
  const Owners& o = owners();
  if (o.model || !o.document || targetSegments_.size() != 1) return {};
  const std::string& name = targetSegments_.tokens().front().lexeme;
  // Joining with an empty namespace would put a separator in front of the name.
  if (o.document->getNamespace().empty()) return name;
  return o.document->joinNamespace(separator) + separator + name;
}

bool VarAssignment::isExtended() const {
  const auto& model = owners().model;
  if (!model) return false;
  auto base = model->getExtends();
  // Most chains extend no symbol: then no name need be spelt to ask.
  return base && !base->extendsNoSymbol() && base->isExtendedSymbol(completeTargetSegmentsAsString());
}

std::shared_ptr<VarAssignment> VarAssignment::clone() const {
  // Block and value are left out here and copied below, since the members need the finished copy
  // as their owner.
  auto copy = create(targetSegments_, getTypeModifier(), typeSegments_, {}, {}, nullptr);
  if (block_) {
    Block& block = copy->block();
    block.annotations.reserve(block_->annotations.size());
    for (const auto& a : block_->annotations) block.annotations.push_back(a->clone());
    block.members.reserve(block_->members.size());
    for (const auto& m : block_->members) {
      auto member = m->clone();
      // Points the nested copy at the new line rather than the original. The two then hold each
      // other, so a clone with members needs unbind() before it can be freed.
      member->setOwningDeclaration(copy);
      block.members.push_back(std::move(member));
    }
  }
  copy->type_ = type_;
  // The copy does not yet stand in any block, so the declaration is dropped and whoever inserts it
  // sets the new one. Without a declaration the owners can be shared as they are.
  if (owners().declaration)
    copy->owners_ = std::make_shared<const Owners>(Owners{owners().document, owners().model, nullptr});
  else
    copy->owners_ = owners_;
  if (value_) copy->value_ = value_->clone();
  return copy;
}

void VarAssignment::unbind() {
  // Nested lines hold their enclosing line through these owners while its block holds them, so
  // dropping them breaks the cycle. Segments, block and value stay, and the line can still be read
  // as written.
  owners_.reset();
  clearTargetTypes();
  type_.reset();
  if (block_) {
    for (auto& a : block_->annotations) a->unbind();
    for (auto& m : block_->members) m->unbind();
  }
  if (value_) value_->unbind();
}

}  // namespace tavrin
