// The material natives: a material without a name takes the dotted name of
// its model, and the bundle's own plain material with its density left at
// the default stands for the engine's default material.
#include <tavrin/ModelDeclaration.h>
#include <tavrin/Physics/Charges/Material.h>
#include <tavrin/RuntimeContext.h>

namespace tavrin::Physics::Charges {

// A material made natively, outside evaluation, has no model and keeps the
// name it has.
void Material::on_init(const tavrin::RuntimeContext&) {
  if (!unique_name_.empty()) return;
  if (auto model = getType()) unique_name_ = model->getNameWithNamespace(".");
}

// The model's name decides, not the class: a model that extends the bundle's
// material, or a linear elastic one, is never the default material.
bool Material::is_default_material() const {
  auto model = getType();
  return model && isDefault("density") && model->getNameWithNamespace(".") == "Physics.Charges.Material";
}

}  // namespace tavrin::Physics::Charges
