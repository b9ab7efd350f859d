/*
 * Decides whether a value of a primitive, array or initializer type fits a slot of another type,
 * and spells these types as text and as keys. In isAssignableTo() the object is the value's type
 * and the argument is the slot's, so the answer can change when the two are swapped. Each check
 * first tests the target's node kind; arrays then go on to their elements, and initializers to a
 * model's attributes.
 */
#include <tavrin/TypeNodes.h>

#include <tavrin/Expression.h>
#include <tavrin/ModelDeclaration.h>
#include <tavrin/NodeVisitor.h>
#include <tavrin/VarAssignment.h>

namespace tavrin {

TAVRIN_DEFINE_ACCEPT(PrimitiveType)
TAVRIN_DEFINE_ACCEPT(ArrayType)
TAVRIN_DEFINE_ACCEPT(InitializerType)

std::shared_ptr<PrimitiveType> PrimitiveType::create(PrimitiveTypeType type) {
  auto node = makeNode<PrimitiveType>();
  node->type_ = type;
  return node;
}

std::string PrimitiveType::toString() const {
  switch (type_) {
    case PrimitiveTypeType::Real:
      return "Real";
    case PrimitiveTypeType::Int:
      return "Int";
    case PrimitiveTypeType::Bool:
      return "Bool";
    case PrimitiveTypeType::String:
      return "String";
  }
  return "<Unknown primitive type>";
}

bool PrimitiveType::isAssignableTo(const std::shared_ptr<Type>& target) const {
  if (!isa<PrimitiveType>(target.get())) return false;
  auto other = static_cast<const PrimitiveType*>(target.get())->type_;
  // Widening goes one way: Int into Real gives true, Real into Int gives false.
  return type_ == other || (type_ == PrimitiveTypeType::Int && other == PrimitiveTypeType::Real);
}

std::shared_ptr<ArrayType> ArrayType::create(std::shared_ptr<Node> element) {
  auto node = makeNode<ArrayType>();
  node->element_ = std::move(element);
  return node;
}

std::shared_ptr<ArrayType> ArrayType::empty() {
  auto node = makeNode<ArrayType>();
  node->empty_ = true;
  return node;
}

std::shared_ptr<Type> ArrayType::getTypeOfArray() const {
  // Only type nodes and initializer types are Types; an array literal is not.
  return element_ && isa<Type>(element_.get()) && !element_->isMethodDeclaration()
             ? std::static_pointer_cast<Type>(element_)
             : nullptr;
}

std::string ArrayType::toString() const {
  if (element_ && element_->isType()) return std::static_pointer_cast<Type>(element_)->toString() + "[]";
  return "<anonymous array - no type known>";
}

std::string ArrayType::toKey() const {
  // Int elements give "Int_arr", and an array of those gives "Int_arr_arr". Arrays without a type
  // node as element share one key, so that key cannot tell them apart.
  if (element_ && element_->isType()) return std::static_pointer_cast<Type>(element_)->toKey() + "_arr";
  return "anon_array";
}

bool ArrayType::isAssignableTo(const std::shared_ptr<Type>& target) const {
  if (!isa<ArrayType>(target.get())) return false;
  auto* to = static_cast<const ArrayType*>(target.get());
  // Only empty() sets this flag. An array type created with a null element is not empty in this
  // sense and fails the next check.
  if (empty_ || to->empty_) return true;
  if (!element_) return false;
  auto targetElement = to->getTypeOfArray();
  if (!targetElement || to->isAnonymousArray()) return false;
  // Elements follow their own rule, so Int[] fits Real[] because Int fits Real. A literal has no
  // single element type, so its elements are tested against the target's instead.
  if (element_->isType()) return std::static_pointer_cast<Type>(element_)->isAssignableTo(targetElement);
  if (element_->isArray()) return static_cast<const Array*>(element_.get())->elementsAssignableTo(targetElement);
  return false;
}

std::shared_ptr<InitializerType> InitializerType::create(std::shared_ptr<Initializer> initializer) {
  auto node = makeNode<InitializerType>();
  node->initializer_ = std::move(initializer);
  return node;
}

bool InitializerType::isAssignableTo(const std::shared_ptr<Type>& target) const {
  if (!initializer_ || !isa<ModelDeclaration>(target.get())) return false;
  auto* model = static_cast<const ModelDeclaration*>(target.get());
  if (!model->getTraits().empty()) return false;
  auto attributes = model->findAttributesInOrder();
  const auto& elements = initializer_->getElements();
  // Names play no part, only count and position: elements typed Int, Real fit attributes typed
  // Real, Real, but not attributes typed Real, Int, where the second pair fails.
  if (attributes.size() != elements.size()) return false;
  for (std::size_t i = 0; i < elements.size(); ++i) {
    auto slot = attributes[i]->getType();
    auto value = elements[i]->getType();
    // A missing type on either side counts as a mismatch, so the types must be set before this is
    // asked.
    if (!slot || !value || !value->isAssignableTo(slot)) return false;
  }
  return true;
}

}  // namespace tavrin
