/*
 * Finds engine objects by name for a signal listener, with one scope for each mapped load so that
 * equal names in different loads stay apart. scopeOf() leads from a model object to the index of
 * its scope, by the object's owners first and the mapping record next, and makes the scope when
 * the load is first met. fill() then gathers what the look-ups read: power line, controllers,
 * nested assemblies and refused bodies. follow() and forgetOneGone() adapt the scopes when copies
 * are deleted or mapped again; both can remove scopes and shift the indices, so an index kept
 * elsewhere has to be translated through renumbered_ afterwards.
 */
#include <zelktavrin/EngineLookup.h>

#include <algorithm>
#include <cctype>

#include <spdlog/spdlog.h>

namespace zelktavrin {

EngineLookup::EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener) : listener_(listener) {
  if (!assembly) {
    SPDLOG_ERROR("{} created with null assembly", listener);
    // One scope in which every look-up finds nothing.
    scopes_.emplace_back();
    // whole_ points at the empty scope, so scopeOf() has a valid index to return and each look-up
    // in it comes back empty.
    whole_ = 0;
    return;
  }
  assembly_ = assembly;
  hadAssembly_ = true;
  // The loads an assembly gathers, and what no load holds, have their
  // scopes made as their objects are met, whatever the assembly holds now.
  if (MappedAssembly load = mappedModelAt(*assembly); load.model) {
    // Keeps wholeScope() from adding a second scope over the same assembly, which already belongs
    // to one load.
    ownLoad_ = true;
    addScope(*assembly, std::move(load.model));
  }
}

void EngineLookup::serveEveryLoad() {
  zelkSDK::Assembly* root = assembly_.get();
  if (!root) return;
  for (const auto& load : mappedAssembliesOf(*root)) {
    if (scopeOfModel_.count(load.model.get())) continue;
    // mappedLoadsOf fills the scratch list copies_ and scopeOfCopies reads and clears it, so the
    // two calls belong together with nothing between them that uses the list.
    mappedLoadsOf(*load.model, copies_);
    scopeOfCopies(*root);
  }
}

const EngineLookup::Scope& EngineLookup::noScope() {
  static const Scope none;
  return none;
}

std::size_t EngineLookup::addScope(zelkSDK::Assembly& root, std::shared_ptr<const tavrin::Core::Object> model) {
  const std::size_t added = scopes_.size();
  scopes_.emplace_back();
  if (model) {
    // The key is taken before the move on the next line empties model. The scope then shares
    // ownership of the model, so the raw pointer used as key stays good as long as the scope
    // exists.
    scopeOfModel_.emplace(model.get(), added);
    scopes_[added].model = std::move(model);
  }
  fill(added, &root);
  return added;
}

void EngineLookup::fill(std::size_t scope, zelkSDK::Assembly* searched) {
  // find() and isNested() below search the scope filled.
  const std::size_t previous = current_;
  current_ = scope;
  Scope& filled = scopes_[scope];
  filled.assembly = searched;
  // Everything is reset first, so that a null assembly leaves an empty scope and a refill keeps
  // nothing of the copy served before.
  filled.powerLine = nullptr;
  filled.secondaries.clear();
  filled.refused.clear();
  // Has to run before the controllers are gathered, because the filter given to that step asks
  // isNested(), which reads this list.
  noteNested(filled);
  if (searched) {
    zelkSDK::Assembly* found = find(zelk::Name(kTavrinPowerLineName), &zelkSDK::Assembly::getAssembly);
    if (auto* line = dynamic_cast<zelkPowerLine::PowerLine*>(found)) filled.powerLine = line;
    else if (!found) SPDLOG_ERROR("{} created with invalid assembly missing TavrinPowerLine", listener_);
    // The nested assemblies are another load's: their controllers are not this scope's.
    populateSecondaryConstraintsMap(*searched, filled.secondaries,
                                    [&](const zelkSDK::Assembly& sub) { return isNested(sub); });
    if (filled.model) filled.refused = refusedBodiesOf(*searched);
  }
  // Filling a scope must not change which one the caller has selected.
  current_ = previous;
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
  // "InputSignalListener" is cut at position 5 to "Input" and becomes "input". A name without the
  // marker is kept whole, as find() then returns npos. The cast to unsigned char is needed because
  // tolower is undefined for negative values.
  std::string kind(listener.substr(0, listener.find("SignalListener")));
  if (!kind.empty()) kind[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(kind[0])));
  return kind;
}

/// Where `inner` lies in `outer`, from the inside out: "position 2 in
/// \"Deep\", position 1 in \"Both\"", each among its parent's sub-assemblies.
std::string placeIn(const zelkSDK::Assembly& inner, const zelkSDK::Assembly& outer) {
  std::string place;
  for (const zelkSDK::Assembly* at = &inner; at != &outer; at = at->getParent()) {
    const zelkSDK::Assembly* parent = at->getParent();
    if (!parent) break;
    const auto& siblings = parent->getAssemblies();
    const auto found = std::find_if(siblings.begin(), siblings.end(), [&](const auto& sub) { return sub.get() == at; });
    if (!place.empty()) place += ", ";
    place += fmt::format("position {} in \"{}\"", found - siblings.begin() + 1, parent->getName().str());
  }
  return place;
}

}  // namespace

std::size_t EngineLookup::scopeOf(const tavrin::Core::Object& object, LoadOf* load) {
  if (load) *load = LoadOf::None;
  // The loads met already, by the object's owners, before the record.
  if (!scopeOfModel_.empty()) {
    const auto met = [&](auto found) {
      if (load) *load = LoadOf::Live;
      return found->second;
    };
    if (auto found = scopeOfModel_.find(&object); found != scopeOfModel_.end()) return met(found);
    // Walks from the object outwards, so the nearest owner that is a known load wins over one
    // further out.
    for (auto owner = object.getOwner(); owner; owner = owner->getOwner())
      if (auto found = scopeOfModel_.find(owner.get()); found != scopeOfModel_.end()) return met(found);
  }
  zelkSDK::Assembly* root = assembly_.get();
  if (!root) return whole_;  // none, or deleted: nothing is found anywhere
  bool gone = false;
  mappedLoadsOf(object, copies_, &gone);
  if (load) *load = !copies_.empty() ? LoadOf::Live : gone ? LoadOf::Gone : LoadOf::None;
  // Only what no load holds is searched by name; a load's objects are its
  // own, once it lies in the assembly, and a load gone for good has none.
  if (gone) return kNoScope;
  // Live copies do not promise a scope: when none of them lies in this listener's assembly,
  // scopeOfCopies returns kNoScope while the load is still reported as live.
  return copies_.empty() ? wholeScope() : scopeOfCopies(*root);
}

std::size_t EngineLookup::scopeOfCopies(zelkSDK::Assembly& root) {
  std::size_t made = kNoScope;
  const auto inside = std::find_if(copies_.begin(), copies_.end(),
                                   [&](const MappedAssembly& copy) { return liesInside(*copy.assembly, root); });
  if (inside != copies_.end()) {
    made = scopes_.size();
    Scope& added = scopes_.emplace_back();
    added.follows = true;
    added.model = inside->model;
    // Copies outside the assembly are kept as well, so that follow() can turn to one of them if it
    // is put into the assembly later.
    for (const MappedAssembly& copy : copies_) added.copies.emplace_back(copy.assembly);
    scopeOfModel_.emplace(added.model.get(), made);
    serve(made, inside->assembly);
  }
  // The scratch list keeps no model alive.
  copies_.clear();
  return made;
}

// Without a counter the search stops at the first copy found. With one it goes through all copies
// and adds to the caller's number, which therefore has to start at zero. Deleted copies read as
// null and are skipped.
zelkSDK::Assembly* EngineLookup::firstCopyInside(const Scope& scope, std::size_t* inside) const {
  const zelkSDK::Assembly* root = assembly_.get();
  if (!root) return nullptr;
  zelkSDK::Assembly* first = nullptr;
  for (const auto& copy : scope.copies) {
    zelkSDK::Assembly* at = copy.get();
    if (!at || !liesInside(*at, *root)) continue;
    if (!first) first = at;
    if (!inside) break;
    ++*inside;
  }
  return first;
}

void EngineLookup::serve(std::size_t scope, zelkSDK::Assembly* copy) {
  scopes_[scope].copy = copy;
  fill(scope, copy);
  if (!copy) return;
  const Scope& served = scopes_[scope];
  std::size_t inside = 0;
  firstCopyInside(served, &inside);
  if (inside < 2) return;
  // Said at each change, naming the copy as its mapping and its place do.
  std::size_t mapping = 0, mappings = 0;
  // The mapping number counts every live copy, also those outside the assembly. With three live
  // copies of which the first lies outside, the one served is mapping 2 of 3 while the assembly
  // holds 2.
  for (const auto& each : served.copies)
    if (const zelkSDK::Assembly* at = each.get()) {
      ++mappings;
      if (at == copy) mapping = mappings;
    }
  const std::string name = mappingNameOf(*copy);
  const zelkSDK::Assembly& root = *assembly_.get();
  SPDLOG_WARN("The {} signal listener's assembly \"{}\" holds {} loads mapped from one scene, \"{}\", which the scene "
              "cannot tell apart: it serves the one mapped first among them, mapping {} of {}{}, assembly \"{}\" at "
              "{}; to serve another, give the listener that load's assembly",
              listenerKind(listener_), root.getName().str(), inside, served.model->getName(), mapping, mappings,
              name.empty() ? std::string() : fmt::format(" (\"{}\")", name), copy->getName().str(),
              placeIn(*copy, root));
}

void EngineLookup::refreshCopies(Scope& scope, unsigned long revision) {
  if (scope.copiesRevision == revision) return;
  // A model mapped again since: its copies asked anew, in their order.
  scope.copiesRevision = revision;
  mappedLoadsOf(*scope.model, copies_);
  scope.copies.clear();
  for (const MappedAssembly& copy : copies_)
    if (copy.model == scope.model) scope.copies.emplace_back(copy.assembly);
  copies_.clear();
}

bool EngineLookup::gone(const Scope& scope) {
  // A scope that does not follow copies is never gone. One that does is gone when its list is
  // empty too, since none_of holds for an empty range.
  return scope.follows && std::none_of(scope.copies.begin(), scope.copies.end(),
                                       [](const auto& copy) { return copy.get() != nullptr; });
}

bool EngineLookup::follow() {
  // Left empty, this tells that no index has moved.
  renumbered_.clear();
  bool changed = false, revisionAsked = false, anyGone = false;
  unsigned long revision = 0;
  for (std::size_t i = 0; i < scopes_.size(); ++i) {
    Scope& each = scopes_[i];
    if (!each.follows) continue;
    if (!revisionAsked) {
      revision = mappedModelsRevision();
      revisionAsked = true;
    }
    refreshCopies(each, revision);
    if (gone(each)) {
      // Gone scopes are only marked here and removed after the loop, because removing one at once
      // would shift the indices still being visited.
      if (!anyGone) marks_.assign(scopes_.size(), 0);
      marks_[i] = 1;
      anyGone = true;
      continue;
    }
    zelkSDK::Assembly* first = firstCopyInside(each);
    // The same copy, still alive, or still none.
    if (first == each.copy && (!first || each.assembly)) continue;
    // Also reached when the address is unchanged but the scope's assembly reads null: the old copy
    // was deleted and a new one was made at the same address, so everything gathered is stale.
    serve(i, first);
    changed = true;
  }
  if (anyGone) forget(marks_);
  return changed || anyGone;
}

// Looks at one scope per call, in turn, which spreads the search for dead loads over many calls.
// After a removal nextLook_ stays where it is, as the next scope has moved into that place.
bool EngineLookup::forgetOneGone() {
  renumbered_.clear();
  if (scopes_.empty()) return false;
  if (nextLook_ >= scopes_.size()) nextLook_ = 0;
  Scope& looked = scopes_[nextLook_];
  if (looked.follows) refreshCopies(looked, mappedModelsRevision());
  if (!gone(looked)) {
    ++nextLook_;
    return false;
  }
  marks_.assign(scopes_.size(), 0);
  marks_[nextLook_] = 1;
  forget(marks_);
  return true;
}

// With four scopes of which the second is gone, renumbered_ becomes 0, kNoScope, 1, 2. The same
// table then corrects the model map, whole_ and current_, which falls back to 0 if its own scope
// was removed.
void EngineLookup::forget(const std::vector<char>& gone) {
  // The scopes kept move up in their order; a forgotten one lets its model go.
  renumbered_.assign(scopes_.size(), kNoScope);
  std::size_t kept = 0;
  for (std::size_t i = 0; i < scopes_.size(); ++i) {
    if (gone[i]) continue;
    renumbered_[i] = kept;
    if (kept != i) scopes_[kept] = std::move(scopes_[i]);
    ++kept;
  }
  scopes_.resize(kept);
  for (auto entry = scopeOfModel_.begin(); entry != scopeOfModel_.end();) {
    const std::size_t now = renumbered_[entry->second];
    if (now == kNoScope) {
      entry = scopeOfModel_.erase(entry);
    } else {
      entry->second = now;
      ++entry;
    }
  }
  whole_ = renumbered(whole_);
  current_ = renumbered(current_) == kNoScope ? 0 : renumbered(current_);
}

std::size_t EngineLookup::wholeScope() {
  zelkSDK::Assembly* root = assembly_.get();
  // Made only when first needed, and without a model, so it gets no entry in the model map and no
  // refused bodies.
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
  // A nested assembly deleted since reads as null here and so counts as a difference, which gets
  // the list written again. An unchanged list is left alone.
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

// Searches depth first, an assembly's own constraints before its sub-assemblies. The secondary is
// only compared by address and never dereferenced.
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
  // The whole tree below the scope's assembly is searched, nested loads included, unlike the
  // gathering of controllers in fill().
  const zelkSDK::Assembly* root = scopeAssembly();
  return root && secondary ? holderIn(*root, secondary) : nullptr;
}

// Reports each loss once: the controllers of a deleted assembly are cleared and hadAssembly_ is
// reset, so the next call returns false unless something else has gone. The clearing also keeps
// pointers into the deleted assembly from being handed out.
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
