#pragma once

// The one place where the signal listeners find the engine objects of a
// mapped model. The mapping names every engine object after its model
// object, so the objects are found by name: in the assembly searched with its
// sub-assemblies, in the power line "TavrinPowerLine", among a copy of the
// power line's connectors, or in the snapshot of the secondary constraints.
//
// Names are shared between copies of one model. So the look-ups search the
// assembly mapped from the model that the looked-up object belongs to (its
// load's scope), never an assembly that the mapping made for another load,
// even one added inside it: a name found there is searched again among the
// scope's own objects. A load that lies in the listener's assembly (the
// assembly itself, or one inside it, at any depth) has its scope made when
// one of its objects is first looked up, whatever the assembly held when the
// listener was made; an object whose load is in no part of the assembly yet
// has no scope and finds nothing, never a namesake of another load, and is
// asked again later, as its load may join. Only an object that no load holds
// (a model never mapped) is searched by name in the assembly whole, passing
// over the loads inside it, unless the assembly is itself a load's.
//
// One model mapped more than once is one scope to a listener of an assembly
// that gathers loads: it serves the copy mapped first among those that lie
// in the assembly now, and none while none does. follow() makes that
// decision again, from the engine's state and the order of the mappings
// alone, when a copy has joined or left the assembly at any depth, so every
// listener of the assembly serves the same copy of a model in every step,
// whichever copies it met first; a copy that has left is let go (served()
// is false) and served again when it joins again. The copy served among
// several is named in the log each time it changes. A listener given a
// load's own assembly serves that load. So a listener makes, keeps and
// refreshes the scopes of the loads it serves, however many others its
// assembly gathers. A gathered load whose every copy the engine has deleted
// is gone for good: its scope, with its model, is forgotten, and its objects
// are told apart from those of a model never mapped (scopeOf), so that they
// find nothing, never a namesake.
//
// Every look-up is made anew when it is asked, through the engine's own
// calls alone (the engine keeps a name index, so a look-up is a hash probe;
// the power line's connectors are taken once a step, with an index of their
// names): nothing found survives from one step to the next, so an object
// added, removed, renamed or replaced between steps is found (or missed) at
// the next.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include <zelk/Constraint.h>
#include <zelk/ElementaryConstraint.h>
#include <zelk/Name.h>
#include <zelk/ObserverFrame.h>
#include <zelk/Referenced.h>
#include <zelk/RigidBody.h>
#include <zelkPowerLine/PowerLine.h>
#include <zelkSDK/Assembly.h>

#include <tavrin/Object.h>
#include <tavrin/ObjectName.h>

#include <zelktavrin/MappedModels.h>
#include <zelktavrin/SignalListenerUtils.h>

namespace zelktavrin {

/// The engine name of a model object, made when the object's name changes
/// and kept while it holds the same text, so that a look-up per step makes
/// no string. One per place that looks an object up.
class EngineName {
 public:
  const zelk::Name& of(const tavrin::Core::Object& object) {
    const tavrin::Core::ObjectName& name = object.getObjectName();
    if (!model_.sharesTextWith(name)) {
      engine_ = zelk::Name(name.str());
      model_ = name;
    }
    return engine_;
  }

 private:
  tavrin::Core::ObjectName model_;
  zelk::Name engine_;
};

class EngineLookup {
 public:
  /// What scopeOf answers for an object of no load in the assembly.
  static constexpr std::size_t kNoScope = static_cast<std::size_t>(-1);
  /// Which load an object asked of scopeOf belongs to: none that was mapped,
  /// one with a copy alive, or one whose every copy the engine has deleted.
  enum class LoadOf : unsigned char { None, Live, Gone };

  /// Observes the assembly; makes its scope at once when it was mapped from
  /// a model. A scope holds its assembly, power line and snapshot of
  /// secondary constraints. A null assembly, or a scope without the power
  /// line, is logged as "<listener> created with ..." and leaves look-ups
  /// that find nothing there. `listener` names the listener in the log, as
  /// "InputSignalListener" or "OutputSignalListener".
  EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener);

  /// Makes the scopes of every load in the assembly now, for a listener that
  /// serves them all: their models then live as long as their loads.
  void serveEveryLoad();

  std::size_t scopes() const { return scopes_.size(); }
  /// The scope of the load a model object belongs to, made when a copy of
  /// that load is first met in the assembly, and kept while a copy lives,
  /// also while none is served (see served()); kNoScope while none has been
  /// in any part of the assembly (one may be added later), and for a load
  /// whose every copy is gone. An object that no load holds is searched in
  /// the assembly whole (one scope, made when first needed), unless the
  /// assembly was mapped from a model: then it has none. With `load`, which
  /// load the object belongs to.
  std::size_t scopeOf(const tavrin::Core::Object& object, LoadOf* load = nullptr);
  /// Whether the scope serves a copy of its load now: false for one whose
  /// copies have all left the assembly (as follow() last found), or were
  /// deleted; its look-ups find nothing then.
  bool served(std::size_t scope) const {
    return scope < scopes_.size() && (!scopes_[scope].follows || scopes_[scope].assembly);
  }
  /// Serves in each scope of a gathered load the copy mapped first among
  /// those in the assembly now, or none, where that changed since the last
  /// call, and forgets the scopes of loads whose every copy is gone; whether
  /// any scope changed its copy or was forgotten, when what callers kept of
  /// the scopes must go, and the scopes they kept by number be renumbered.
  /// A step in which no copy joined or left costs a look at each copy's place.
  bool follow();
  /// Looks at one scope, the next in turn, and forgets it when its load's
  /// every copy is gone; whether it did, as follow() answers. For a step in
  /// which follow() is not asked: so a scope of a load gone is forgotten
  /// within as many steps as there are scopes, at a constant cost per step.
  bool forgetOneGone();
  /// The number that the scope numbered `scope` before the last follow() or
  /// forgetOneGone() has now; kNoScope for one forgotten there.
  std::size_t renumbered(std::size_t scope) const {
    return scope < renumbered_.size() ? renumbered_[scope] : scope;
  }
  /// Whether the last follow() or forgetOneGone() forgot a scope, so that
  /// others may have been renumbered.
  bool forgotAny() const { return !renumbered_.empty(); }
  /// Whether the assembly was mapped from a model (a load's own), not made
  /// by hand to gather loads.
  bool assemblyIsALoad() const { return ownLoad_; }
  /// The model of that load; null for an assembly made by hand.
  std::shared_ptr<const tavrin::Core::Object> ownModel() const { return ownLoad_ ? scopes_.front().model : nullptr; }
  /// Makes the look-ups below search that scope; the first is selected at first.
  void select(std::size_t scope) { current_ = scope < scopes_.size() ? scope : 0; }
  std::size_t selected() const { return current_; }
  /// Notes again which assemblies inside the scopes the mapping made for
  /// other loads; cheap, asked once per step.
  void refresh();

  /// The assembly the look-up was made for, null when missing or deleted.
  zelkSDK::Assembly* assembly() const { return assembly_.get(); }
  /// The selected scope's assembly and power line; null when missing or deleted.
  zelkSDK::Assembly* scopeAssembly() const { return scope().assembly.get(); }
  zelkPowerLine::PowerLine* powerLine() const { return scope().powerLine.get(); }

  /// True once, when the assembly the look-up was made for, or a scope's
  /// assembly, has been deleted since the last call: the scope's snapshot,
  /// which would keep its controllers alive, is dropped then, and what a
  /// caller kept of it must go too.
  bool assemblyDeleted();

  /// The first scope's snapshot (the only one of a listener of one model).
  const SecondaryConstraintsMap& secondaryConstraints() const {
    return scopes_.empty() ? noScope().secondaries : scopes_.front().secondaries;
  }

  /// The named secondary constraint of that name in the selected scope's
  /// snapshot, switched on or off.
  zelk::ElementaryConstraint* secondary(const std::string& name) const {
    return findSecondaryConstraint(scope().secondaries, name);
  }

  /// The body that the selected scope's load refused with a diagnostic and
  /// that `object` is, stands on or joins; null for none.
  const tavrin::Core::Object* refusedBody(const tavrin::Core::Object& object) const {
    return refusedBodyOf(object, scope().refused);
  }

  /// The joint of the selected scope whose secondary constraints hold
  /// `secondary`; null when none does. It walks every joint: callers keep
  /// what it found.
  zelk::Constraint* holderOf(const zelk::ElementaryConstraint* secondary) const;

  /// The joint, body, observer frame or sub-assembly of that name in the
  /// selected scope, as a T; null when there is none or it is of another class.
  template <typename T = zelk::Constraint>
  T* constraint(const zelk::Name& name) const {
    return ofClass<T>(find(name, &zelkSDK::Assembly::getConstraint));
  }
  zelk::RigidBody* body(const zelk::Name& name) const { return find(name, &zelkSDK::Assembly::getRigidBody); }
  zelk::ObserverFrame* observerFrame(const zelk::Name& name) const {
    return find(name, &zelkSDK::Assembly::getObserverFrame);
  }
  template <typename T = zelkSDK::Assembly>
  T* subAssembly(const zelk::Name& name) const {
    return ofClass<T>(find(name, &zelkSDK::Assembly::getAssembly));
  }

  /// The selected scope's power line's unit of that name, as a T.
  template <typename T = zelkPowerLine::Unit>
  T* unit(const zelk::Name& name) const {
    zelkPowerLine::PowerLine* line = powerLine();
    return ofClass<T>(line ? line->getUnit(name) : nullptr);
  }

  /// Takes into `into` the selected scope's power line's connectors now, in
  /// its order; none without one. Taken once for the look-ups of a step.
  void connectors(DriveTrainConnectors& into) const { into.assign(powerLine()); }

  /// The first of `connectors` named exactly `name`, as a T (null when that
  /// one is of another class); null when none has the name. With
  /// `otherClassesHide` false, the first of class T with that name.
  template <typename T = zelkPowerLine::Connector>
  static T* connector(const DriveTrainConnectors& connectors, std::string_view name, bool otherClassesHide = true) {
    T* found = nullptr;
    connectors.findNamed(name, [&](zelkPowerLine::Connector* named) {
      found = ofClass<T>(named);
      return found || otherClassesHide;
    });
    return found;
  }

 private:
  struct Scope {
    /// The assembly searched: the copy served; null for none.
    zelk::observer_ptr<zelkSDK::Assembly> assembly;
    zelk::observer_ptr<zelkPowerLine::PowerLine> powerLine;
    SecondaryConstraintsMap secondaries;
    /// The bodies its load's mapping refused, which made no engine objects.
    RefusedBodies refused;
    /// The assemblies inside it that the mapping made for other loads, as
    /// refresh() last found them.
    std::vector<zelk::observer_ptr<const zelkSDK::Assembly>> nested;
    /// The model of its load, kept alive as long as the scope; null for the
    /// assembly searched whole.
    std::shared_ptr<const tavrin::Core::Object> model;
    /// For a gathered load (follows): its copies in the order mapped, as the
    /// records gave them at copiesRevision (none yet: 0, as a record may have
    /// come since they were asked), and the copy served (null for none), kept
    /// only to tell when it changes.
    bool follows = false;
    std::vector<zelk::observer_ptr<zelkSDK::Assembly>> copies;
    unsigned long copiesRevision = 0;
    const zelkSDK::Assembly* copy = nullptr;
  };
  template <typename T>
  using Find = T* (zelkSDK::Assembly::*)(const zelk::Name&, bool) const;

  const Scope& scope() const { return scopes_.empty() ? noScope() : scopes_[current_]; }
  static const Scope& noScope();
  /// Makes the scope of the assembly mapped from `model` (none: searched
  /// whole); its number.
  std::size_t addScope(zelkSDK::Assembly& root, std::shared_ptr<const tavrin::Core::Object> model);
  /// Makes the scope search `searched` (none: finds nothing): its power line,
  /// nested assemblies, snapshot and refused bodies taken anew.
  void fill(std::size_t scope, zelkSDK::Assembly* searched);
  /// The scope of the load among copies_ (one model's) that lies in `root`,
  /// made now, serving the copy mapped first there; kNoScope when none does.
  std::size_t scopeOfCopies(zelkSDK::Assembly& root);
  /// The first of the scope's copies that lies in the assembly, null for
  /// none; `inside` counts those that do when asked.
  zelkSDK::Assembly* firstCopyInside(const Scope& scope, std::size_t* inside = nullptr) const;
  /// Asks the records for the copies of the scope's load anew when a model
  /// was mapped since they were last asked.
  void refreshCopies(Scope& scope, unsigned long revision);
  /// Whether the scope is of a gathered load whose every copy is gone.
  static bool gone(const Scope& scope);
  /// Forgets the scopes marked in `gone`, numbering the others anew
  /// (renumbered()) in their order.
  void forget(const std::vector<char>& gone);
  /// Makes the scope serve `copy` (null: none), saying which when several
  /// copies lie in the assembly.
  void serve(std::size_t scope, zelkSDK::Assembly* copy);
  /// The scope searched whole, made when first asked; kNoScope for an
  /// assembly mapped from a model.
  std::size_t wholeScope();
  /// Notes the scope's nested assemblies anew.
  void noteNested(Scope& noted);
  /// The object of that name in the selected scope: the engine's search of
  /// its assembly, unless what it found lies in a nested assembly, when the
  /// scope's own assemblies are searched level by level in the same order.
  template <typename T>
  T* find(const zelk::Name& name, Find<T> get) const;
  template <typename T>
  T* findOwn(const zelkSDK::Assembly& assembly, const zelk::Name& name, Find<T> get) const;
  bool isNested(const zelkSDK::Assembly& assembly) const;

  /// What was found as a T: itself for a base class, else its class tested.
  template <typename T, typename Found>
  static T* ofClass(Found* found) {
    if constexpr (std::is_base_of_v<T, Found>) return found;
    else return dynamic_cast<T*>(found);
  }

  zelk::observer_ptr<zelkSDK::Assembly> assembly_;
  std::string listener_;
  std::vector<Scope> scopes_;
  /// The scope of each model the scopes hold, by the model.
  std::unordered_map<const tavrin::Core::Object*, std::size_t> scopeOfModel_;
  /// renumbered()'s table, the scopes to forget, and the scope
  /// forgetOneGone() looks at next.
  std::vector<std::size_t> renumbered_;
  std::vector<char> marks_;
  std::size_t nextLook_ = 0;
  /// The scope of the objects that no load holds, searched whole; kNoScope
  /// until one is met.
  std::size_t whole_ = kNoScope;
  std::size_t current_ = 0;
  bool hadAssembly_ = false;
  bool ownLoad_ = false;
  /// refresh()'s scratch list.
  std::vector<const zelkSDK::Assembly*> nestedNow_;
  /// scopeOf()'s scratch list: the copies of the load of the object asked.
  std::vector<MappedAssembly> copies_;
};

template <typename T>
T* EngineLookup::find(const zelk::Name& name, Find<T> get) const {
  const Scope& s = scope();
  const zelkSDK::Assembly* root = s.assembly.get();
  if (!root) return nullptr;
  T* found = (root->*get)(name, true);
  if (!found || s.nested.empty()) return found;
  for (const auto& nested : s.nested)
    if (const zelkSDK::Assembly* other = nested.get();
        other && (static_cast<const void*>(other) == found || (other->*get)(name, true) == found))
      return findOwn(*root, name, get);
  return found;
}

template <typename T>
T* EngineLookup::findOwn(const zelkSDK::Assembly& assembly, const zelk::Name& name, Find<T> get) const {
  if (T* found = (assembly.*get)(name, false)) return found;
  for (const auto& sub : assembly.getAssemblies())
    if (sub && !isNested(*sub))
      if (T* found = findOwn(*sub, name, get)) return found;
  return nullptr;
}

}  // namespace zelktavrin
