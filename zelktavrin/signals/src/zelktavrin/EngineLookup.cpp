#include <zelktavrin/EngineLookup.h>

#include <spdlog/spdlog.h>

namespace zelktavrin {

EngineLookup::EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener) : listener_(listener) {
  if (!assembly) {
    SPDLOG_ERROR("{} created with null assembly", listener);
    // One scope in which every look-up finds nothing.
    scopes_.emplace_back();
    whole_ = 0;
    return;
  }
  assembly_ = assembly;
  hadAssembly_ = true;
  // An assembly that gathers loads has their scopes made as their objects
  // are met.
  if (MappedAssembly load = mappedModelAt(*assembly); load.model) addScope(*assembly, std::move(load.model));
  else if (!holdsMappedAssembly(*assembly)) whole_ = addScope(*assembly, nullptr);
}

void EngineLookup::serveEveryLoad() {
  zelkSDK::Assembly* root = assembly_.get();
  if (!root) return;
  for (auto& load : mappedAssembliesOf(*root))
    if (!scopeOfModel_.count(load.model.get())) addScope(*load.assembly, std::move(load.model));
}

const EngineLookup::Scope& EngineLookup::noScope() {
  static const Scope none;
  return none;
}

std::size_t EngineLookup::addScope(zelkSDK::Assembly& root, std::shared_ptr<const tavrin::Core::Object> model) {
  const std::size_t previous = current_;
  current_ = scopes_.size();
  Scope& added = scopes_.emplace_back();
  added.assembly = &root;
  noteNested(added);
  zelkSDK::Assembly* found = find(zelk::Name(kTavrinPowerLineName), &zelkSDK::Assembly::getAssembly);
  if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) added.powerLine = line;
  else if (!found) SPDLOG_ERROR("{} created with invalid assembly missing TavrinPowerLine", listener_);
  // The nested assemblies are another load's: their controllers are not this scope's.
  populateSecondaryConstraintsMap(root, added.secondaries, [&](const zelkSDK::Assembly& sub) { return isNested(sub); });
  if (model) {
    added.refused = refusedBodiesOf(root);
    scopeOfModel_.emplace(model.get(), current_);
    models_.push_back(std::move(model));
  }
  // find() and isNested() above searched the new scope.
  current_ = previous;
  return scopes_.size() - 1;
}

namespace {

/// Whether `inner` is `outer` or lies inside it, at any depth.
bool inside(const zelkSDK::Assembly& inner, const zelkSDK::Assembly& outer) {
  for (const zelkSDK::Assembly* at = &inner; at; at = at->getParent())
    if (at == &outer) return true;
  return false;
}

}  // namespace

std::size_t EngineLookup::scopeOf(const tavrin::Core::Object& object) {
  // The loads met already, by the object's owners, before the record.
  if (!scopeOfModel_.empty()) {
    if (auto found = scopeOfModel_.find(&object); found != scopeOfModel_.end()) return found->second;
    for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
      if (auto found = scopeOfModel_.find(owner.get()); found != scopeOfModel_.end()) return found->second;
  }
  zelkSDK::Assembly* root = assembly_.get();
  if (!root) return whole_;  // none, or deleted: nothing is found anywhere
  // An assembly made by hand, which holds no load, serves every object by
  // name; one that holds loads, only theirs.
  MappedAssembly load = mappedLoadOf(object);
  if (!load.model || !inside(*load.assembly, *root)) return whole_;
  return addScope(*load.assembly, std::move(load.model));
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
