#include <zelktavrin/EngineLookup.h>

#include <spdlog/spdlog.h>

#include <zelktavrin/MappedModels.h>

namespace zelktavrin {

EngineLookup::EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener) {
  if (!assembly) {
    SPDLOG_ERROR("{} created with null assembly", listener);
    scopes_.emplace_back();
    return;
  }
  assembly_ = assembly;
  hadAssembly_ = true;
  std::vector<zelkSDK::Assembly*> roots;
  for (auto& mapped : mappedAssembliesOf(*assembly)) {
    models_.push_back(std::move(mapped.model));
    roots.push_back(mapped.assembly);
  }
  if (roots.empty()) roots.push_back(assembly);
  bool missing = false;
  for (zelkSDK::Assembly* root : roots) {
    Scope& added = scopes_.emplace_back();
    added.assembly = root;
    noteNested(added);
    current_ = scopes_.size() - 1;
    zelkSDK::Assembly* found = find(zelk::Name(kTavrinPowerLineName), &zelkSDK::Assembly::getAssembly);
    if (!found) missing = true;
    else if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) added.powerLine = line;
    // The nested assemblies are another load's: their controllers are not this scope's.
    populateSecondaryConstraintsMap(*root, added.secondaries, [&](const zelkSDK::Assembly& sub) { return isNested(sub); });
  }
  current_ = 0;
  if (missing) SPDLOG_ERROR("{} created with invalid assembly missing TavrinPowerLine", listener);
}

std::size_t EngineLookup::scopeOf(const tavrin::Core::Object& object) const {
  if (scopes_.size() < 2) return 0;
  const int at = owningModel(object, models_);
  return at < 0 ? 0 : static_cast<std::size_t>(at);
}

void EngineLookup::noteNested(Scope& noted) {
  const zelkSDK::Assembly* root = noted.assembly.get();
  if (!root) {
    noted.nested.clear();
    return;
  }
  nestedMappedAssemblies(*root, nestedNow_);
  bool same = nestedNow_.size() == noted.nested.size();
  for (std::size_t i = 0; same && i < nestedNow_.size(); ++i) same = noted.nested[i].get() == nestedNow_[i];
  if (same) return;
  noted.nested.assign(nestedNow_.begin(), nestedNow_.end());
}

void EngineLookup::refresh() {
  for (Scope& each : scopes_) noteNested(each);
}

bool EngineLookup::isNested(const zelkSDK::Assembly& assembly) const {
  for (const auto& nested : scope().nested)
    if (nested.get() == &assembly) return true;
  return false;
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
  const zelkSDK::Assembly* root = scopeAssembly();
  return root && secondary ? holderIn(*root, secondary) : nullptr;
}

bool EngineLookup::assemblyDeleted() {
  bool dropped = false;
  for (Scope& each : scopes_) {
    if (each.assembly || each.secondaries.empty()) continue;
    each.secondaries.clear();
    dropped = true;
  }
  if (hadAssembly_ && !assembly_) {
    hadAssembly_ = false;
    dropped = true;
  }
  return dropped;
}

}  // namespace zelktavrin
