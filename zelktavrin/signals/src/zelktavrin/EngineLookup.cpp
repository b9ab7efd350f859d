#include <zelktavrin/EngineLookup.h>

#include <spdlog/spdlog.h>

namespace zelktavrin {

EngineLookup::EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener) {
  if (!assembly) {
    SPDLOG_ERROR("{} created with null assembly", listener);
    return;
  }
  assembly_ = assembly;
  hadAssembly_ = true;
  zelkSDK::Assembly* found = assembly->getAssembly(zelk::Name(kTavrinPowerLineName), true);
  if (!found) SPDLOG_ERROR("{} created with invalid assembly missing TavrinPowerLine", listener);
  else if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) powerLine_ = line;
  secondaries_ = createSecondaryConstraintsMap(*assembly);
}

namespace {

zelk::Constraint* holderIn(const zelkSDK::Assembly& assembly, const zelk::ElementaryConstraint* secondary) {
  for (const auto& constraint : assembly.getConstraints())
    if (constraint)
      for (std::size_t i = 0; i < constraint->getNumSecondaryConstraints(); ++i)
        if (constraint->getSecondaryConstraint(i) == secondary) return constraint.get();
  for (const auto& sub : assembly.getAssemblies())
    if (zelk::Constraint* found = sub ? holderIn(*sub, secondary) : nullptr) return found;
  return nullptr;
}

}  // namespace

zelk::Constraint* EngineLookup::holderOf(const zelk::ElementaryConstraint* secondary) const {
  return assembly_ && secondary ? holderIn(*assembly_, secondary) : nullptr;
}

bool EngineLookup::assemblyDeleted() {
  if (!hadAssembly_ || assembly_) return false;
  hadAssembly_ = false;
  secondaries_.clear();
  return true;
}

}  // namespace zelktavrin
