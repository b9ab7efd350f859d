/*
 * Builds declaration nodes, cuts their links to the rest of the tree, and folds a list of name
 * tokens into one access expression.
 */
#include <tavrin/VarDeclaration.h>

#include <tavrin/Expression.h>
#include <tavrin/MemberAccess.h>
#include <tavrin/NodeVisitor.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(VarDeclaration)

std::shared_ptr<VarDeclaration> VarDeclaration::create(const Token& name, const Token& typeModifier,
                                                       const Token& typeQualifier,
                                                       const std::vector<Token>& typeSegments,
                                                       std::shared_ptr<Expression> value) {
  auto node = makeNode<VarDeclaration>();
  node->name_ = name;
  node->typeModifier_ = typeModifier;
  node->typeQualifier_ = typeQualifier;
  node->typeSegments_ = typeSegments;
  node->value_ = std::move(value);
  return node;
}

void VarDeclaration::setValue(std::shared_ptr<Expression> value) { value_ = std::move(value); }

// Owners and type are held through shared pointers, so a document that holds this declaration
// would be kept alive by it until they are reset.
void VarDeclaration::unbind() {
  owningDocument_.reset();
  owningModel_.reset();
  type_.reset();
  if (value_) value_->unbind();
}

std::shared_ptr<Expression> NodeBuilder::reference(const std::vector<Token>& segments) {
  if (segments.empty()) return nullptr;
  std::shared_ptr<Expression> result = Constant::create(segments.front());
  // Starts at 1 because the first segment already is the innermost constant; the chain so far
  // moves in as the receiver of the next name.
  for (std::size_t i = 1; i < segments.size(); ++i) result = MemberAccess::create(std::move(result), segments[i]);
  return result;
}

}  // namespace tavrin
