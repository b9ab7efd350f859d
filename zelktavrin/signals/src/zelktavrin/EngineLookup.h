#pragma once

// The one place where the signal listeners find the engine objects of a
// mapped model. The mapping names every engine object after its model
// object, so the objects are found by name: in the assembly searched with its
// sub-assemblies, in the power line "TavrinPowerLine", among a copy of the
// power line's connectors, or in the snapshot of the secondary constraints.
//
// Every look-up is made anew when it is asked, through the engine's own
// calls alone (the engine keeps a name index, so a look-up is a hash probe):
// nothing found survives from one step to the next, so an object added,
// removed, renamed or replaced between steps is found (or missed) at the next.

#include <string>
#include <string_view>
#include <type_traits>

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
  /// Observes the assembly and its power line and takes the snapshot of its
  /// secondary constraints. A null assembly, or one without the power line,
  /// is logged as "<listener> created with ..." and leaves look-ups that
  /// find nothing there.
  EngineLookup(zelkSDK::Assembly* assembly, std::string_view listener);

  /// The assembly and the power line; null when missing or deleted.
  zelkSDK::Assembly* assembly() const { return assembly_.get(); }
  zelkPowerLine::PowerLine* powerLine() const { return powerLine_.get(); }

  /// True once, when the assembly the look-up was made for has been deleted
  /// since the last call: the snapshot, which would keep its controllers
  /// alive, is dropped then.
  bool assemblyDeleted();

  const SecondaryConstraintsMap& secondaryConstraints() const { return secondaries_; }

  /// The named secondary constraint of that name in the snapshot, switched
  /// on or off.
  zelk::ElementaryConstraint* secondary(const std::string& name) const {
    return findSecondaryConstraint(secondaries_, name);
  }

  /// The joint of the assembly or its sub-assemblies whose secondary
  /// constraints hold `secondary`; null when none does. It walks every
  /// joint: callers keep what it found.
  zelk::Constraint* holderOf(const zelk::ElementaryConstraint* secondary) const;

  /// The joint, body, observer frame or sub-assembly of that name in the
  /// assembly or its sub-assemblies, as a T; null when there is none or it
  /// is of another class.
  template <typename T = zelk::Constraint>
  T* constraint(const zelk::Name& name) const {
    return ofClass<T>(assembly_ ? assembly_->getConstraint(name, true) : nullptr);
  }
  zelk::RigidBody* body(const zelk::Name& name) const {
    return assembly_ ? assembly_->getRigidBody(name, true) : nullptr;
  }
  zelk::ObserverFrame* observerFrame(const zelk::Name& name) const {
    return assembly_ ? assembly_->getObserverFrame(name, true) : nullptr;
  }
  template <typename T = zelkSDK::Assembly>
  T* subAssembly(const zelk::Name& name) const {
    return ofClass<T>(assembly_ ? assembly_->getAssembly(name, true) : nullptr);
  }

  /// The power line's unit of that name, as a T.
  template <typename T = zelkPowerLine::Unit>
  T* unit(const zelk::Name& name) const {
    return ofClass<T>(powerLine_ ? powerLine_->getUnit(name) : nullptr);
  }

  /// The power line's connectors now, in its order; none without one.
  DriveTrainConnectors connectors() const { return powerLine_ ? powerLine_->getConnectors() : DriveTrainConnectors(); }

  /// The first of `connectors` named exactly `name`, as a T (null when that
  /// one is of another class); null when none has the name. With
  /// `otherClassesHide` false, the first of class T with that name.
  template <typename T = zelkPowerLine::Connector>
  static T* connector(const DriveTrainConnectors& connectors, std::string_view name, bool otherClassesHide = true) {
    for (const auto& connector : connectors) {
      if (!connector || connector->getName().str() != name) continue;
      T* found = ofClass<T>(connector.get());
      if (found || otherClassesHide) return found;
    }
    return nullptr;
  }

 private:
  /// What was found as a T: itself for a base class, else its class tested.
  template <typename T, typename Found>
  static T* ofClass(Found* found) {
    if constexpr (std::is_base_of_v<T, Found>) return found;
    else return dynamic_cast<T*>(found);
  }

  zelk::observer_ptr<zelkSDK::Assembly> assembly_;
  zelk::observer_ptr<zelkPowerLine::PowerLine> powerLine_;
  SecondaryConstraintsMap secondaries_;
  bool hadAssembly_ = false;
};

}  // namespace zelktavrin
