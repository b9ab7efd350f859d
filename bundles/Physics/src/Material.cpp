// The material natives: a material without a name takes the dotted name of
// its model, and the bundle's own plain material with its density left at
// the default stands for the engine's default material.
#include <memory>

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
//
// Every geometry without a material of its own holds a material of the same
// model, so the thread keeps the last model asked about (weakly: a model
// gone answers nothing) and whether it is the bundle's plain material,
// rather than spelling out the model's name for each.
bool Material::is_default_material() const {
  const std::shared_ptr<ModelDeclaration>& model = type;
  if (!model || !isDefault("density")) return false;
  thread_local std::weak_ptr<ModelDeclaration> lastModel;
  thread_local const ModelDeclaration* lastAddress = nullptr;
  thread_local bool lastIsPlain = false;
  // The model is alive, so a kept model that is alive too at the same
  // address is that model.
  if (lastAddress != model.get() || lastModel.expired()) {
    lastIsPlain = model->getNameWithNamespace(".") == "Physics.Charges.Material";
    lastModel = model;
    lastAddress = model.get();
  }
  return lastIsPlain;
}

}  // namespace tavrin::Physics::Charges
