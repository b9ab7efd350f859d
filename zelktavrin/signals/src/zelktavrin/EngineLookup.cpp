#include <zelktavrin/EngineLookup.h>

#include <cctype>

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
  // The loads an assembly gathers, and what no load holds, have their
  // scopes made as their objects are met, whatever the assembly holds now.
  if (MappedAssembly load = mappedModelAt(*assembly); load.model) {
    ownLoad_ = true;
    addScope(*assembly, std::move(load.model));
  }
}

void EngineLookup::serveEveryLoad() {
  zelkSDK::Assembly* root = assembly_.get();
  if (!root) return;
  for (const auto& load : mappedAssembliesOf(*root)) {
    if (scopeOfModel_.count(load.model.get())) continue;
    mappedLoadsOf(*load.model, copies_);
    scopeOfCopies(*root);
  }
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
bool liesInside(const zelkSDK::Assembly& inner, const zelkSDK::Assembly& outer) {
  for (const zelkSDK::Assembly* at = &inner; at; at = at->getParent())
    if (at == &outer) return true;
  return false;
}

/// "input" for "InputSignalListener", as the listeners' lines name them.
std::string listenerKind(std::string_view listener) {
  std::string kind(listener.substr(0, listener.find("SignalListener")));
  if (!kind.empty()) kind[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(kind[0])));
  return kind;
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
  mappedLoadsOf(object, copies_);
  // Only what no load holds is searched by name; a load's objects are its
  // own, once it lies in the assembly.
  return copies_.empty() ? wholeScope() : scopeOfCopies(*root);
}

std::size_t EngineLookup::scopeOfCopies(zelkSDK::Assembly& root) {
  std::size_t served = copies_.size(), inRoot = 0;
  for (std::size_t i = 0; i < copies_.size(); ++i) {
    if (!liesInside(*copies_[i].assembly, root)) continue;
    if (!inRoot++) served = i;
  }
  std::size_t made = kNoScope;
  if (served < copies_.size()) {
    const MappedAssembly& copy = copies_[served];
    if (inRoot > 1)
      SPDLOG_WARN("The {} signal listener's assembly \"{}\" holds {} loads mapped from one scene, \"{}\", which the "
                  "scene cannot tell apart: it serves the one mapped first (assembly \"{}\"); to serve another, give "
                  "the listener that load's assembly",
                  listenerKind(listener_), root.getName().str(), inRoot, copy.model->getName(),
                  copy.assembly->getName().str());
    made = addScope(*copy.assembly, copy.model);
  }
  // The scratch list keeps no model alive.
  copies_.clear();
  return made;
}

std::size_t EngineLookup::wholeScope() {
  zelkSDK::Assembly* root = assembly_.get();
  if (whole_ == kNoScope && root && !ownLoad_) whole_ = addScope(*root, nullptr);
  return whole_;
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
